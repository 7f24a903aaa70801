#pragma once

#include <cstdint>

#include "mean_filter.h"

// Shows how far a long filter run has come: with many passes a run takes
// seconds to minutes with nothing else on the screen. Once a run has
// lasted a second, one line of standard error tells the passes done and
// the share of the work, a few times a second, and is erased completely
// before the next console text, so the screen ends exactly as without it.
// Only when standard error is a terminal: pipes, files and tests get
// nothing at all.

struct Progress {
  bool watched;                   // standard error is a terminal
  std::int64_t next_show_ns;      // not shown again before this
  std::int64_t work_since_check;  // samples times passes since the clock was read
  std::int64_t samples;
  std::int32_t passes_reported;
  int shown_length;  // characters of the line now on the screen, 0 for none
};

// Starts watching a filter run over `samples` samples.
void start_progress(Progress& progress, std::int64_t samples);

// What the filter tells of the passes done.
PassesDone progress_listener(Progress& progress);

// Erases the line, if one is shown.
void end_progress(Progress& progress);
