#include "loading_notes.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "console.h"
#include "platform.h"
#include "safe_text.h"

namespace {

// The usual step is the median of this many steps spread over the record:
// exact enough to tell a jump from jitter, without sorting every step.
constexpr int STEPS_SAMPLED = 1001;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool begins_with(const LoadReport& report, const char* prefix) {
  const std::size_t length = std::strlen(prefix);
  return static_cast<std::size_t>(report.stop_text_length) >= length &&
         std::memcmp(report.stop_text, prefix, length) == 0;
}

// What usually causes a stop, and what to do about it.
void tell_likely_cause(const LoadReport& report, std::int32_t loaded) {
  if (report.stop_line == 1 && loaded == 0 && begins_with(report, "\xEF\xBB\xBF")) {
    tell("The file begins with a byte-order mark: save it as plain text without one.");
  } else if (report.stop_line == 1 && loaded == 0 && is_letter(report.stop_text[0])) {
    tell(
        "The first line looks like column titles. Drop it, and turn commas or semicolons"
        " into blanks: sed '1d; s/[,;]/ /g' data.csv > data.txt");
  } else if (report.stop_text[0] == ',' || report.stop_text[0] == ';') {
    tell(
        "The numbers are separated by commas or semicolons, or have a decimal comma. Turn"
        " the separators into blanks: sed 's/[;,]/ /g' data.csv > data.txt (with a decimal"
        " comma and semicolons: tr ',;' '. ' < data.csv > data.txt)");
  }
}

}  // namespace

void tell_what_loading_left(const LoadReport& report, const TimeHistory& history) {
  if (report.stopped_at_text) {
    const ShownText shown =
        shown_safely(report.stop_text, static_cast<std::size_t>(report.stop_text_length));
    tell("Loading stopped at line %lld, at \"%s\", which is not a number; samples loaded: %d.",
         static_cast<long long>(report.stop_line), shown.text,
         static_cast<int>(history.sample_count));
    tell_likely_cause(report, history.sample_count);
  }
  if (report.more_than_fits)
    tell("Only the first %d samples were loaded: the input holds more, which is left out.",
         static_cast<int>(MAX_SAMPLES));
  if (report.last_amplitude_missing && history.last >= 0)
    tell("The last time, %.9g, had no amplitude: it was taken as 0.", history.time[history.last]);
}

void tell_about_time_steps(const TimeHistory& history) {
  const std::int32_t steps = history.last;
  if (steps < 2) return;
  static double sampled[STEPS_SAMPLED];
  const std::int32_t count = std::min<std::int32_t>(steps, STEPS_SAMPLED);
  for (std::int32_t j = 0; j < count; ++j) {
    const std::int32_t i =
        1 + static_cast<std::int32_t>(static_cast<std::int64_t>(j) * steps / count);
    sampled[j] = history.time[i] - history.time[i - 1];
  }
  std::nth_element(sampled, sampled + count / 2, sampled + count);
  const double usual = sampled[count / 2];
  // Two steps at a time, without a branch, so that the pass costs little
  // beside loading: each comparison gives -1 in the lanes it holds for.
  const double jump = usual > 0 ? 2 * usual : std::numeric_limits<double>::infinity();
  typedef double Steps __attribute__((vector_size(16)));
  typedef long long Counts __attribute__((vector_size(16)));
  const Steps zero = {}, jump_limit = zero + jump;
  Counts back_lanes = {}, repeated_lanes = {}, jump_lanes = {};
  std::int32_t i = 1;
  for (; i < history.last; i += 2) {
    Steps now, before;
    std::memcpy(&now, &history.time[i], sizeof now);
    std::memcpy(&before, &history.time[i - 1], sizeof before);
    const Steps step = now - before;
    back_lanes -= step < zero;
    repeated_lanes -= step == zero;
    jump_lanes -= step > jump_limit;
  }
  std::int64_t back = back_lanes[0] + back_lanes[1];
  std::int64_t repeated = repeated_lanes[0] + repeated_lanes[1];
  std::int64_t jumps = jump_lanes[0] + jump_lanes[1];
  for (; i <= history.last; ++i) {
    const double step = history.time[i] - history.time[i - 1];
    back += step < 0;
    repeated += step == 0;
    jumps += step > jump;
  }
  if (back + repeated + jumps == 0) return;
  std::int32_t first = 1;
  while (first < history.last) {
    const double step = history.time[first] - history.time[first - 1];
    if (step <= 0 || step > jump) break;
    ++first;
  }
  tell(
      "The times are not evenly spaced: %lld go back, %lld repeat, %lld jump by more than"
      " twice the usual step (the first at sample %d, time %.9g). The window counts samples,"
      " not seconds.",
      static_cast<long long>(back), static_cast<long long>(repeated), static_cast<long long>(jumps),
      static_cast<int>(first), history.time[first]);
}

void tell_read_failure(const char* name, int error) {
  char reason[256];
  describe_system_error(error, reason, sizeof reason);
  tell("%s: %s.", shown_safely(name).text, reason);
}
