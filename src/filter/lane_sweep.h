#pragma once

// The filter's passes carried in the lanes of vectors, for the widths whose
// instructions do several additions at once. Lane j of a vector works on
// pass p + j, k + 1 samples behind lane j - 1, so the value that enters its
// window on the right is the one lane j - 1 finished a step before. Each
// lane adds its window from 0.0 in ascending order and divides by its own
// count, as the plain loop does, so every bit of the result is the plain
// loop's; a sample outside the data adds +0.0, which changes no bit of a
// sum that starts at +0.0. One vector of lanes is bound by the latency of
// its chain of additions and its division; several vectors ("groups") in
// one sweep, group g + 1 carrying the passes after group g's, keep the
// adders busy.

#include <cstdint>

#include "filter_listeners.h"
#include "filter_width.h"

// The most groups of lanes one sweep carries at the width: as many as keep
// each group's sum and latest result in registers. AVX-512 has 32 vector
// registers; SSE2 and AVX2 have 16, and with eight groups they spill.
constexpr int most_lane_groups(FilterWidth width) { return width == FilterWidth::avx512 ? 8 : 6; }

// The most passes one sweep carries at the width.
constexpr int most_passes_in_lanes(FilterWidth width) {
  return lanes_in(width) * most_lane_groups(width);
}

// Runs `passes` passes (1 to most_passes_in_lanes(width)) of the mean over
// 2k + 1 samples (k from 0 to 15) in one sweep over amplitude[0..last], in
// the lanes of `width`, which must be a vector width that runs here, and
// hands every sample to `finished` (when given) as soon as the last of the
// passes is done with it.
void sweep_in_lanes(FilterWidth width, double* amplitude, std::int32_t last, std::int32_t k,
                    std::int32_t passes, SampleFinished finished);
