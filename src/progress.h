#pragma once

#include <atomic>
#include <cstdint>

#include "filter_listeners.h"

// Shows how far a long filter run has come: with many passes a run takes
// seconds to minutes with nothing else on the screen. Once a run has
// lasted a second, one line of standard error tells the passes done and
// the share of the work, a few times a second, in as much of it as the
// terminal's width holds (measured anew each time, as the window may be
// resized), and is erased completely before the next console text, so the
// screen ends exactly as without it. Only when standard error is a
// terminal: pipes, files and tests get nothing at all.

struct Progress {
  bool watched;                   // standard error is a terminal
  std::int64_t next_show_ns;      // not shown again before this
  std::int64_t work_since_check;  // samples times passes since the clock was read
  std::int64_t samples;
  std::int32_t passes_reported;
  // Characters of the line now on the screen, 0 for none; read by an
  // interruption's repair.
  std::atomic<int> shown_length;
};

// Starts watching a filter run over `samples` samples.
void start_progress(Progress& progress, std::int64_t samples);

// What the filter tells of the passes done.
PassesDone progress_listener(Progress& progress);

// Erases the line, if one is shown.
void end_progress(Progress& progress);

// The same, safe in an interruption's repair, before it says what became
// of the files.
void erase_progress_now(const Progress& progress);
