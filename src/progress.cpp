/*
 * Turns the filter's pass counts either into one self-erasing line on standard error or into
 * records a batch reads. start_progress sets the pacing state, and progress_listener hands
 * passes_done to the filter only when someone watches. Each call goes through progress_due and
 * then writes a record or redraws the line. shown_length is shared with erase_progress_now, which
 * an interruption can run at any moment. end_progress erases the last line.
 */
#include "progress.h"

#include <cstdio>
#include <cstring>

#include "platform.h"

namespace {

// The leading '\r' makes each line overwrite the one before it in place; the buffer holds it plus
// up to LONGEST_PROGRESS_LINE characters.
void show_on_output(Progress& progress, std::int32_t done, std::int32_t total) {
  char line[LONGEST_PROGRESS_LINE + 2];
  line[0] = '\r';
  // The width is read on every call; a length of 0 still erases an older line above and then
  // writes nothing.
  const int length = progress_text(line + 1, done, total, standard_error_width());
  // A longer line before it is blanked out first: the terminal may have
  // been narrowed, and counts grow.
  if (length < progress.shown_length.load()) erase_progress_now(progress);
  // Known before it is written: an interruption that comes as the write
  // returns must find it to erase.
  progress.shown_length.store(length);
  if (length > 0) write_to_error(line, static_cast<std::size_t>(length + 1));
}

void report_to_batch(std::int32_t done, std::int32_t total) {
  // Leaves room for the prefix, two int32 values, a space and the newline.
  char record[sizeof BATCH_PROGRESS_RECORD + 32];
  const int length = std::snprintf(record, sizeof record, "%s%d %d\n", BATCH_PROGRESS_RECORD,
                                   static_cast<int>(done), static_cast<int>(total));
  write_to_error(record, static_cast<std::size_t>(length));
}

void passes_done(void* context, std::int32_t done, std::int32_t total) {
  Progress& progress = *static_cast<Progress*>(context);
  if (!progress_due(progress, done, total)) return;
  if (progress.to_batch) {
    report_to_batch(done, total);
  } else {
    show_on_output(progress, done, total);
  }
}

}  // namespace

void start_progress(Progress& progress, std::int64_t samples, ProgressClock now_ns,
                    std::int64_t quiet_start_ns) {
  // When neither holds, progress_listener gives the filter no listener at all.
  progress.watched = progress.to_batch || standard_error_is_terminal();
  progress.now_ns = now_ns;
  // The batch has a quiet start of its own.
  progress.next_show_ns = now_ns() + (progress.to_batch ? 0 : quiet_start_ns);
  progress.work_since_check = 0;
  progress.samples = samples;
  progress.passes_reported = 0;
  // Zero means no line is on screen, so an early erase writes nothing.
  progress.shown_length.store(0);
}

PassesDone progress_listener(Progress& progress) {
  if (!progress.watched) return NOBODY_WATCHING;
  return {passes_done, &progress};
}

void end_progress(Progress& progress) {
  erase_progress_now(progress);
  progress.shown_length.store(0);
}

void erase_progress_now(const Progress& progress) {
  const int shown = progress.shown_length.load();
  if (shown <= 0) return;
  // Made on the stack: a handler allocates nothing.
  char blanks[LONGEST_PROGRESS_LINE + ERASED_BEYOND + 2];
  // For example, a 28-character line becomes 30 spaces between two carriage returns, 32 bytes;
  // shown never exceeds LONGEST_PROGRESS_LINE, so this fits the buffer.
  const int erased = shown + ERASED_BEYOND;
  blanks[0] = '\r';
  std::memset(blanks + 1, ' ', static_cast<std::size_t>(erased));
  blanks[erased + 1] = '\r';
  write_to_error(blanks, static_cast<std::size_t>(erased + 2));
}

bool progress_due(Progress& progress, std::int32_t done, std::int32_t total) {
  // Counts every pass since the last call; with samples at a quarter of the threshold, the fourth
  // pass reaches it.
  progress.work_since_check += progress.samples * (done - progress.passes_reported);
  progress.passes_reported = done;
  // Neither exit reads the clock, and the last pass leaves the work count as it is.
  if (progress.work_since_check < PROGRESS_WORK_BETWEEN_CHECKS || done == total) return false;
  // The count restarts at every reading, whether shown or not.
  progress.work_since_check = 0;
  const std::int64_t now = progress.now_ns();
  if (now < progress.next_show_ns) return false;
  progress.next_show_ns = now + PROGRESS_SHOW_EVERY_NS;
  return true;
}

namespace {

// Writes the longest of `forms` that fits a terminal of `width` columns.
int longest_that_fits(char* line, const char (*forms)[LONGEST_PROGRESS_LINE], int count,
                      int width) {
  // Keeps ERASED_BEYOND columns and the last column free: width 31 gives a room of 28, while width
  // 0 or a wide terminal gives LONGEST_PROGRESS_LINE.
  const int room = width > 0 && width - ERASED_BEYOND - 1 < LONGEST_PROGRESS_LINE
                       ? width - ERASED_BEYOND - 1
                       : LONGEST_PROGRESS_LINE;
  // The forms run longest first; at width 7 the room is 4, too small even for " 50% ", so 0 is
  // returned.
  for (int i = 0; i < count; ++i) {
    const int length = static_cast<int>(std::strlen(forms[i]));
    if (length > room) continue;
    // No terminator is copied; callers use the returned length.
    std::memcpy(line, forms[i], static_cast<std::size_t>(length));
    return length;
  }
  return 0;
}

}  // namespace

int progress_text(char* line, std::int32_t done, std::int32_t total, int width) {
  // Computed in 64 bits because done*100 can exceed int32; integer division rounds down, so
  // 1999999999 of 2000000000 gives 99%.
  const int percent = static_cast<int>(static_cast<std::int64_t>(done) * 100 / total);
  char forms[3][LONGEST_PROGRESS_LINE];
  std::snprintf(forms[0], sizeof forms[0], " passes done: %d of %d (%d%%) ", static_cast<int>(done),
                static_cast<int>(total), percent);
  std::snprintf(forms[1], sizeof forms[1], " %d/%d (%d%%) ", static_cast<int>(done),
                static_cast<int>(total), percent);
  std::snprintf(forms[2], sizeof forms[2], " %d%% ", percent);
  return longest_that_fits(line, forms, 3, width);
}

int batch_progress_text(char* line, int done, int inputs, int percent, int width) {
  char forms[3][LONGEST_PROGRESS_LINE];
  std::snprintf(forms[0], sizeof forms[0], " inputs done: %d of %d, samples: %d%% ", done, inputs,
                percent);
  std::snprintf(forms[1], sizeof forms[1], " %d/%d (%d%%) ", done, inputs, percent);
  std::snprintf(forms[2], sizeof forms[2], " %d%% ", percent);
  return longest_that_fits(line, forms, 3, width);
}
