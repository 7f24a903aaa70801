#pragma once

#include <cstdint>

#include "filter_listeners.h"
#include "filter_width.h"
#include "filter_window.h"

// The tool's calculation: a centred sliding-window mean, applied in place.
// Each new value replaces the old one at once, so later windows of the same
// pass already see it; windows are cut at both ends of the data and every
// window is summed afresh from zero in ascending index order. These rules
// fix every bit of the result.

// Runs `pass_count` passes (none when it is below 1) of the mean over
// 2k + 1 samples (k from 0 to 15) on amplitude[0..last], hands every sample
// to `finished` (when given) once its last pass is done with it, and tells
// `progress` (when given) of the passes done as it goes.
void apply_mean_filter(double* amplitude, std::int32_t last, std::int32_t k,
                       std::int32_t pass_count, SampleFinished finished = NOBODY_TOLD,
                       PassesDone progress = NOBODY_WATCHING);

// The same passes as the plain loop, one whole pass after the other: the
// reference that the fast sweep is checked and measured against.
void apply_mean_filter_pass_by_pass(double* amplitude, std::int32_t last, std::int32_t k,
                                    std::int32_t pass_count);

// apply_mean_filter with `widest` (which must run here) as the widest
// width it uses, instead of the widest one that runs here: what
// apply_mean_filter runs, and what the tests, the fuzzing harness and the
// benchmarks call to check and measure every width the processor has.
// Sweeps of few passes, or on little data, use a narrower width, or none,
// where that is faster.
void apply_mean_filter_at_width(FilterWidth widest, double* amplitude, std::int32_t last,
                                std::int32_t k, std::int32_t pass_count,
                                SampleFinished finished = NOBODY_TOLD,
                                PassesDone progress = NOBODY_WATCHING);
