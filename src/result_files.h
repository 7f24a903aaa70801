#pragma once

#include <csignal>
#include <cstdint>

#include "mean_filter.h"
#include "platform.h"
#include "time_history.h"

// Writes the filtered series and the residual, one line per sample:
// time, blank-tab-blank, value, blank, carriage return and line feed.

inline constexpr int OUTPUT_BUFFER_SIZE = 1 << 20;

// One result file and the bytes not yet handed to it.
struct ResultBuffer {
  File file;
  int length;
  bool failed;
  // Bytes the file has taken, always whole lines; read by an interruption
  // handler, hence the type. The largest result file fits it easily.
  volatile std::sig_atomic_t written;
  char bytes[OUTPUT_BUFFER_SIZE];
};

// The writer's state between begin_results and end_results. Large: the
// tool keeps its one writer in static storage.
struct ResultWriter {
  const TimeHistory* history;
  ResultBuffer filtered;
  ResultBuffer residual;
};

// Which files could not take every line: a full disk is never taken for
// success. A file that failed holds the whole lines it took before.
struct ResultWrite {
  bool filtered_failed;
  bool residual_failed;
};

// Writes every sample to both files (filtered line first, then the residual
// line) over whatever they held, hands every byte to the system, and cuts
// a file on a disk to the length of its new content; leaves both open.
// When one file fails, the other is still written whole.
ResultWrite write_results(ResultWriter& writer, const TimeHistory& history, File filtered_file,
                          File residual_file);

// The same in steps, so that each line can be written as soon as the filter
// has finished its sample: begin_results, then write_result_line for every
// sample in ascending order (result_line_writer hands it to the filter),
// then end_results, which hands every byte to the system, sets the lengths
// and reports as above.
void begin_results(ResultWriter& writer, const TimeHistory& history, File filtered_file,
                   File residual_file);
void write_result_line(ResultWriter& writer, std::int32_t i);
SampleFinished result_line_writer(ResultWriter& writer);
ResultWrite end_results(ResultWriter& writer);
