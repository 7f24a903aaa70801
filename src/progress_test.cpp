#include "progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A clock the test sets, which counts how often it is read.
std::int64_t test_time_ns;
int clock_readings;

std::int64_t test_clock() {
  ++clock_readings;
  return test_time_ns;
}

constexpr std::int64_t MS = 1'000'000;
// Samples such that every 4 passes are just the work between two readings.
constexpr std::int64_t SAMPLES = PROGRESS_WORK_BETWEEN_CHECKS / 4;
constexpr std::int32_t TOTAL = 100;

struct Call {
  std::int32_t done;
  std::int64_t at_ms;
  bool clock_read;
  bool due;
};

struct PaceCase {
  const char* name;
  std::int64_t quiet_start_ms;
  std::vector<Call> calls;
};

void PrintTo(const PaceCase& c, std::ostream* out) { *out << c.name; }

class PaceTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(PaceTest, ShowsOnlyWhenDue) {
  Progress progress;
  test_time_ns = 0;
  start_progress(progress, SAMPLES, test_clock, GetParam().quiet_start_ms * MS);
  for (const Call& call : GetParam().calls) {
    test_time_ns = call.at_ms * MS;
    clock_readings = 0;
    const std::string where =
        "done " + std::to_string(call.done) + " at " + std::to_string(call.at_ms) + " ms";
    EXPECT_EQ(call.due, progress_due(progress, call.done, TOTAL)) << where;
    EXPECT_EQ(call.clock_read ? 1 : 0, clock_readings) << where;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PaceTest,
    ::testing::Values(
        // Nothing before the quiet start; then at once, and then no more
        // often than every 250 ms.
        PaceCase{"QuietStartThenThrottled",
                 1000,
                 {{4, 500, true, false},
                  {8, 1000, true, true},
                  {12, 1249, true, false},
                  {16, 1250, true, true},
                  {20, 1300, true, false}}},
        // The clock is read only once the work since the last reading is
        // whole, however many calls it takes to get there.
        PaceCase{"ClockReadOnlyAfterEnoughWork",
                 0,
                 {{1, 10, false, false},
                  {2, 20, false, false},
                  {3, 30, false, false},
                  {4, 40, true, true},
                  {7, 500, false, false},
                  {9, 600, true, true}}},
        // A reading starts the count of work anew, shown or not.
        PaceCase{"WorkCountedFromTheLastReading",
                 1000,
                 {{5, 10, true, false}, {8, 1500, false, false}, {9, 1600, true, true}}},
        // With no quiet start, the first reading shows the line.
        PaceCase{"NoQuietStart", 0, {{4, 0, true, true}}},
        // All passes done: the run is about to end, and the line would
        // only be erased again.
        PaceCase{"NeverOnceAllAreDone", 0, {{TOTAL, 5000, false, false}}}),
    [](const ::testing::TestParamInfo<PaceCase>& c) { return std::string(c.param.name); });

struct TextCase {
  std::int32_t done;
  std::int32_t total;
  const char* shown;        // "" for nothing
  std::vector<int> widths;  // the terminal's, 0 when unknown
};

TEST(ProgressText, LongestFormThatStaysOffTheLastColumn) {
  const TextCase cases[] = {
      // 28 characters: a terminal of 31 columns keeps two for a "^C" after
      // them and its last one free.
      {5, 10, " passes done: 5 of 10 (50%) ", {0, 200, 31}},
      {5, 10, " 5/10 (50%) ", {30, 15}},
      {5, 10, " 50% ", {14, 8}},
      {5, 10, "", {7, 1}},
      {0, 7, " passes done: 0 of 7 (0%) ", {0}},
      // The share is rounded down: 100% only when all are done.
      {1999999999, 2000000000, " 99% ", {29}},
      {2147483647, 2147483647, " passes done: 2147483647 of 2147483647 (100%) ", {0}},
  };
  for (const TextCase& c : cases) {
    for (const int width : c.widths) {
      char line[LONGEST_PROGRESS_LINE];
      const int length = progress_text(line, c.done, c.total, width);
      EXPECT_EQ(c.shown, std::string(line, static_cast<std::size_t>(length)))
          << c.done << " of " << c.total << " in " << width << " columns";
    }
  }
}

TEST(ProgressText, BatchLineInTheLongestFormThatFits) {
  const struct {
    int done;
    int inputs;
    int percent;
    const char* shown;
    std::vector<int> widths;
  } cases[] = {
      // 36 characters, and three columns more.
      {3, 16, 42, " inputs done: 3 of 16, samples: 42% ", {0, 39}},
      {3, 16, 42, " 3/16 (42%) ", {38, 15}},
      {3, 16, 42, " 42% ", {14, 8}},
      {3, 16, 42, "", {7}},
  };
  for (const auto& c : cases) {
    for (const int width : c.widths) {
      char line[LONGEST_PROGRESS_LINE];
      const int length = batch_progress_text(line, c.done, c.inputs, c.percent, width);
      EXPECT_EQ(c.shown, std::string(line, static_cast<std::size_t>(length))) << width;
    }
  }
}

}  // namespace
