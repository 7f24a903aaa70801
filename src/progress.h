#pragma once

#include <atomic>
#include <cstdint>

#include "filter_listeners.h"

// Shows how far a long filter run has come: with many passes a run takes
// seconds to minutes with nothing else on the screen. Once a run has
// lasted a while (the quiet start, a second in the tool), one line of
// standard error tells the passes done and the share of the work, a few
// times a second, in as much of it as the terminal's width holds (measured
// anew each time, as the window may be resized), and is erased completely
// before the next console text, so the screen ends exactly as without it.
// Only when standard error is a terminal: pipes, files and tests get
// nothing at all.
//
// The clock and the quiet start come from the caller, and the rules of
// when the line shows and what it says are plain functions, so that tests
// decide the time instead of racing it.

// Nanoseconds from any fixed start, never going back.
using ProgressClock = std::int64_t (*)();

// How long the tool lets a run go before the line first shows: short runs
// show nothing.
inline constexpr std::int64_t PROGRESS_QUIET_START_NS = 1'000'000'000;
// Not shown more often than this.
inline constexpr std::int64_t PROGRESS_SHOW_EVERY_NS = 250'000'000;
// Reading the clock after every sweep would cost a run of many passes over
// a few samples measurably; this much work (samples times passes) takes a
// few milliseconds.
inline constexpr std::int64_t PROGRESS_WORK_BETWEEN_CHECKS = 1 << 22;
// The longest line shown; a wider terminal shows it whole.
inline constexpr int LONGEST_PROGRESS_LINE = 80;
// Columns blanked beyond the line when it is erased: a terminal echoes
// Ctrl+C as "^C" after it, which must go too.
inline constexpr int ERASED_BEYOND = 2;

// For a tool working on one input of a batch: instead of a line of its
// own, a record on standard error (which the batch reads) of the passes
// done, "tarnvale-progress: DONE TOTAL", at the line's pace and with no
// quiet start; the batch shows one line for all its inputs.
inline constexpr char BATCH_PROGRESS_RECORD[] = "tarnvale-progress: ";

struct Progress {
  bool to_batch = false;  // records for the batch instead of a line
  bool watched;           // standard error is a terminal, or a batch reads the records
  ProgressClock now_ns;
  std::int64_t next_show_ns;      // not shown again before this
  std::int64_t work_since_check;  // samples times passes since the clock was read
  std::int64_t samples;
  std::int32_t passes_reported;
  // Characters of the line now on the screen, 0 for none; read by an
  // interruption's repair.
  std::atomic<int> shown_length;
};

// Starts watching a filter run over `samples` samples, timed by `now_ns`:
// the line may first show `quiet_start_ns` after now. `to_batch` is kept
// from before.
void start_progress(Progress& progress, std::int64_t samples, ProgressClock now_ns,
                    std::int64_t quiet_start_ns);

// What the filter tells of the passes done.
PassesDone progress_listener(Progress& progress);

// Erases the line, if one is shown.
void end_progress(Progress& progress);

// The same, safe in an interruption's repair, before it says what became
// of the files.
void erase_progress_now(const Progress& progress);

// The pace: whether the line is due now that `done` of `total` passes are
// done. Never once all are done (the run is about to end), never before
// the quiet start, and at most once every PROGRESS_SHOW_EVERY_NS; the clock
// is read only after PROGRESS_WORK_BETWEEN_CHECKS of work since the last
// reading.
bool progress_due(Progress& progress, std::int32_t done, std::int32_t total);

// Writes the line for `done` of `total` passes into `line` (room for
// LONGEST_PROGRESS_LINE characters): the longest of its forms that fits a
// terminal of `width` columns (0: unknown) with the ERASED_BEYOND columns
// after it, and without reaching the last column, where some terminals
// wrap, for erasing it must never take more than one line. Returns its
// length; 0 when not even the share fits.
int progress_text(char* line, std::int32_t done, std::int32_t total, int width);

// The line of a batch: `done` of `inputs` inputs finished and `percent`
// of all their samples' passes, in the longest form that fits as above.
int batch_progress_text(char* line, int done, int inputs, int percent, int width);
