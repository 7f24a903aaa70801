#pragma once

#include <csignal>
#include <cstdint>

#include "mean_filter.h"
#include "platform.h"
#include "time_history.h"

// Writes the filtered series and the residual, one line per sample:
// time, blank-tab-blank, value, blank, carriage return and line feed.

inline constexpr int OUTPUT_BUFFER_SIZE = 1 << 20;

// How far a result file has come, as an interruption handler must know it.
inline constexpr std::sig_atomic_t RESULT_UNTOUCHED = 0;  // holds what it held before
inline constexpr std::sig_atomic_t RESULT_WRITING = 1;    // takes new lines from the start
inline constexpr std::sig_atomic_t RESULT_FINAL = 2;      // complete, or cut after a failure

// One result file and the bytes not yet handed to it.
struct ResultBuffer {
  File file;
  bool on_disk;             // a regular file, with a length to set
  std::int64_t old_length;  // what it held before, in bytes
  int length;
  bool failed;
  // Read by an interruption handler, hence the type: the stage, and the
  // bytes the file has taken, always whole lines (the largest result file
  // fits a sig_atomic_t easily).
  volatile std::sig_atomic_t stage;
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
