#include "progress.h"

#include <chrono>
#include <cstdio>

#include "platform.h"

namespace {

constexpr std::int64_t QUIET_START_NS = 1'000'000'000;  // short runs show nothing
constexpr std::int64_t SHOW_EVERY_NS = 250'000'000;
// Reading the clock after every sweep would cost a run of many passes over
// a few samples measurably; this much work takes a few milliseconds.
constexpr std::int64_t WORK_BETWEEN_CHECKS = 1 << 22;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void erase(Progress& progress) {
  if (progress.shown_length == 0) return;
  char blanks[128];
  const int length = progress.shown_length < 120 ? progress.shown_length : 120;
  blanks[0] = '\r';
  for (int i = 1; i <= length; ++i) blanks[i] = ' ';
  blanks[length + 1] = '\r';
  std::fwrite(blanks, 1, static_cast<std::size_t>(length + 2), stderr);
  std::fflush(stderr);
  progress.shown_length = 0;
}

void show(Progress& progress, std::int32_t done, std::int32_t total) {
  char line[96];
  const int percent = static_cast<int>(static_cast<std::int64_t>(done) * 100 / total);
  const int length = std::snprintf(line, sizeof line, "\r passes done: %d of %d (%d%%) ",
                                   static_cast<int>(done), static_cast<int>(total), percent);
  if (length <= 0) return;
  std::fwrite(line, 1, static_cast<std::size_t>(length), stderr);
  std::fflush(stderr);
  // A longer line before it is overwritten in full: counts only grow.
  progress.shown_length = length - 1;
}

void passes_done(void* context, std::int32_t done, std::int32_t total) {
  Progress& progress = *static_cast<Progress*>(context);
  progress.work_since_check += progress.samples * (done - progress.passes_reported);
  progress.passes_reported = done;
  if (progress.work_since_check < WORK_BETWEEN_CHECKS || done == total) return;
  progress.work_since_check = 0;
  const std::int64_t now = now_ns();
  if (now < progress.next_show_ns) return;
  progress.next_show_ns = now + SHOW_EVERY_NS;
  show(progress, done, total);
}

}  // namespace

void start_progress(Progress& progress, std::int64_t samples) {
  progress.watched = standard_error_is_terminal();
  progress.next_show_ns = now_ns() + QUIET_START_NS;
  progress.work_since_check = 0;
  progress.samples = samples;
  progress.passes_reported = 0;
  progress.shown_length = 0;
}

PassesDone progress_listener(Progress& progress) {
  if (!progress.watched) return NOBODY_WATCHING;
  return {passes_done, &progress};
}

void end_progress(Progress& progress) { erase(progress); }
