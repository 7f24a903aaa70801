#pragma once

#include <cstdint>

#include "mean_filter.h"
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

// The writer's state between begin_results and end_results. Large: the
// tool keeps its one writer in static storage.
struct ResultWriter {
  const TimeHistory* history;
  ResultBuffer filtered;
  ResultBuffer residual;
};

// Writes every sample to both files (filtered line first, then the residual
// line) and hands every byte over. When one file fails, the other is still
// written whole; the files' own `failed` tell which did.
void write_results(ResultWriter& writer, const TimeHistory& history, ResultFile& filtered,
                   ResultFile& residual);

// The same in steps, so that each line can be written as soon as the filter
// has finished its sample: begin_results, then write_result_line for every
// sample in ascending order (result_line_writer hands it to the filter),
// then end_results, which hands the last bytes over.
void begin_results(ResultWriter& writer, const TimeHistory& history, ResultFile& filtered,
                   ResultFile& residual);
void write_result_line(ResultWriter& writer, std::int32_t i);
SampleFinished result_line_writer(ResultWriter& writer);
void end_results(ResultWriter& writer);
