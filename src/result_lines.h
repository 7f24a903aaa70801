#pragma once

#include <cstdint>

#include "filter_listeners.h"
#include "result_files.h"
#include "time_history.h"

// Writes the filtered series and the residual, one line per sample:
// time, blank-tab-blank, value, blank, carriage return and line feed. The
// lines are gathered into large blocks and handed to the result files,
// which decide where the bytes go.

inline constexpr int OUTPUT_BUFFER_SIZE = 1 << 20;

// The bytes of one result file not yet handed to it.
struct ResultBuffer {
  ResultFile* file;
  int length;
  char bytes[OUTPUT_BUFFER_SIZE];
};

// The writer's state between write_results and end_results. Large: the
// tool keeps its one writer in static storage.
struct ResultLines {
  const TimeHistory* history;
  ResultBuffer filtered;
  ResultBuffer residual;
};

// Writes both result files as the filter finishes each sample, so that
// formatting overlaps the filter's chains of additions: returns the
// listener to hand to apply_mean_filter, which writes a sample's filtered
// line, then its residual line, as soon as its value is final. Every sample
// must be heard of, in ascending order; end_results then hands the last
// bytes over. When one file fails, the other is still written whole; the
// files' own `failed` tell which did.
SampleFinished write_results(ResultLines& writer, const TimeHistory& history, ResultFile& filtered,
                             ResultFile& residual);
void end_results(ResultLines& writer);
