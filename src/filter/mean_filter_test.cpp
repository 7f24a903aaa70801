#include "mean_filter.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_support_filter.h"

namespace {

std::vector<double> filtered(std::vector<double> amplitude, int k, int passes) {
  apply_mean_filter(amplitude.data(), static_cast<std::int32_t>(amplitude.size()) - 1, k, passes);
  return amplitude;
}

// The expected values follow the in-place rule by hand: each window sees
// the new values to its left and the old ones from its own sample on.
TEST(MeanFilter, OnePassUsesValuesAlreadyReplaced) {
  const double a0 = (1.0 + 2.0) / 2.0;
  const double a1 = (a0 + 2.0 + 3.0) / 3.0;
  const double a2 = (a1 + 3.0 + 4.0) / 3.0;
  const double a3 = (a2 + 4.0 + 5.0) / 3.0;
  const double a4 = (a3 + 5.0) / 2.0;
  EXPECT_EQ((std::vector<double>{a0, a1, a2, a3, a4}), filtered({1, 2, 3, 4, 5}, 1, 1));
  // and these are the fractions the in-place rule gives, not a moving average
  const std::vector<double> fractions = {3.0 / 2, 13.0 / 6, 55.0 / 18, 217.0 / 54, 487.0 / 108};
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(fractions[i], filtered({1, 2, 3, 4, 5}, 1, 1)[i]);
}

TEST(MeanFilter, SecondPassStartsFromTheFirstPassResult) {
  const std::vector<double> once = filtered({1, 2, 3, 4, 5}, 1, 1);
  EXPECT_EQ(filtered(once, 1, 1), filtered({1, 2, 3, 4, 5}, 1, 2));
  const std::vector<double> fractions = {11.0 / 6, 127.0 / 54, 509.0 / 162, 3781.0 / 972,
                                         2041.0 / 486};
  const std::vector<double> twice = filtered({1, 2, 3, 4, 5}, 1, 2);
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(fractions[i], twice[i]);
}

TEST(MeanFilter, WorkedExamplesGiveExactDoubles) {
  EXPECT_EQ((std::vector<double>{0.0, 3.0, 4.0, 4.0 / 3.0, (4.0 / 3.0 + 0.0) / 2.0}),
            filtered({0, 0, 9, 0, 0}, 1, 1));
  EXPECT_EQ(2.0 / 3.0, filtered({0, 0, 9, 0, 0}, 1, 1)[4]);
  EXPECT_EQ((std::vector<double>{1.5, 1.75}), filtered({1, 2}, 2, 1));
  const std::vector<double> seven = filtered({1, 2, 3, 4, 5, 6, 7}, 3, 1);
  const std::vector<double> fractions = {5.0 / 2,       33.0 / 10,   119.0 / 30, 953.0 / 210,
                                         6259.0 / 1260, 953.0 / 180, 109.0 / 20};
  for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(fractions[i], seven[i]) << i;
}

TEST(MeanFilter, WindowsAreSummedAfreshInAscendingOrder) {
  // 1e16 + 1 + 1 rounds differently from 1 + 1 + 1e16, and a running sum that
  // subtracts the leaving sample would drift from both.
  const double big = 1e16;
  const double first = (0.0 + big + 1.0) / 2.0;
  const double second = ((0.0 + first) + 1.0 + 1.0) / 3.0;
  const std::vector<double> result = filtered({big, 1, 1, 1}, 1, 1);
  EXPECT_EQ(first, result[0]);
  EXPECT_EQ(second, result[1]);
}

TEST(MeanFilter, LeavesValuesAloneWhenThereIsNothingToDo) {
  const std::vector<double> signal = {3, -1, 4, 1, -5, 9};
  EXPECT_EQ(signal, filtered(signal, 1, 0));
  EXPECT_EQ(signal, filtered(signal, 15, -3));
  EXPECT_EQ(signal, filtered(signal, 0, 20));
  EXPECT_EQ(std::vector<double>{7.25}, filtered({7.25}, 15, 4));
  double untouched = 42.0;
  apply_mean_filter(&untouched, -1, 15, 5);  // no samples: nothing may be read or written
  EXPECT_EQ(42.0, untouched);
}

TEST(MeanFilter, WideWindowIsCutAtBothEnds) {
  // Window 31 on 40 samples: sample 0 averages its 16 nearest values, the
  // last one the 16 values at the end, already filtered up to itself.
  std::vector<double> signal(40);
  for (int i = 0; i < 40; ++i) signal[i] = i;
  const std::vector<double> result = filtered(signal, 15, 1);
  EXPECT_EQ((0.0 + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13 + 14 + 15) / 16.0,
            result[0]);
  // Samples 24 to 38 already hold their new values; 39 still its own.
  double sum = 0.0;
  for (int j = 24; j <= 38; ++j) sum += result[j];
  sum += 39.0;
  EXPECT_EQ(sum / 16.0, result[39]);
  EXPECT_GT(result[39], 20.0);  // a divisor of 31 at the edge would give about half
}

}  // namespace

namespace {

// The sweep that carries several passes at once must give the bits that
// one pass after the other gives, at every edge, for every window and any
// number of passes, whatever the values (zeros of both signs, infinities,
// not-a-numbers and magnitudes whose sums round).
TEST(MeanFilter, SweepAgreesBitForBitWithPassByPass) {
  std::mt19937_64 random(31);
  const double awkward[] = {0.0,
                            -0.0,
                            1e308,
                            -1e308,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            4.9e-324,
                            1e16,
                            1.0};
  for (int round = 0; round < 3000; ++round) {
    const int size = round < 600 ? round % 60 : static_cast<int>(random() % 3000);
    const int k = static_cast<int>(random() % 16);
    const int passes = static_cast<int>(random() % 22) - 1;
    std::vector<double> signal(static_cast<std::size_t>(size));
    for (double& value : signal) {
      const auto pick = random() % 20;
      value = pick < 2 ? awkward[random() % 9] : random_scaled(random, -100, 80);
    }
    std::vector<double> expected = signal;
    apply_mean_filter_pass_by_pass(expected.data(), size - 1, k, passes);
    FinishedLog finished = {signal.data(), {}};
    apply_mean_filter(signal.data(), size - 1, k, passes, {take_finished, &finished});
    ASSERT_NO_FATAL_FAILURE(assert_same_as_pass_by_pass(expected, signal, finished, k, passes));
  }
}

}  // namespace

namespace {

struct ProgressLog {
  std::vector<std::pair<std::int32_t, std::int32_t>> reports;  // done, total
};

void take_progress(void* context, std::int32_t done, std::int32_t total) {
  static_cast<ProgressLog*>(context)->reports.emplace_back(done, total);
}

using MeanFilterAtWidth = AtFilterWidth;

// However the passes are spread over sweeps, and whichever sweep carries
// them, the bits are those of one pass after the other; the writer hears
// of every sample once, in order, holding its final value; the progress
// counts the passes done up to all of them.
TEST_P(MeanFilterAtWidth, AnyNumberOfPassesAgreesWithPassByPass) {
  std::mt19937_64 random(64);
  for (const int k : {0, 1, 7, 15}) {
    for (const int passes :
         {-1, 0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 100, 129, 200, 513}) {
      for (const int size : {0, 1, 37, 300}) {
        std::vector<double> signal(static_cast<std::size_t>(size));
        for (double& value : signal) value = random_scaled(random, -100, 80);
        if (size > 5) signal[5] = -0.0;
        std::vector<double> expected = signal;
        apply_mean_filter_pass_by_pass(expected.data(), size - 1, k, passes);
        FinishedLog finished = {signal.data(), {}};
        ProgressLog progress;
        apply_mean_filter_at_width(GetParam(), signal.data(), size - 1, k, passes,
                                   {take_finished, &finished}, {take_progress, &progress});
        const std::string where = "size " + std::to_string(size) + " k " + std::to_string(k) +
                                  " passes " + std::to_string(passes);
        ASSERT_NO_FATAL_FAILURE(assert_same_as_pass_by_pass(expected, signal, finished, k, passes));
        // No pass to run, or no sample to run it on, is no progress to tell of.
        if (passes < 1 || size == 0) {
          EXPECT_TRUE(progress.reports.empty()) << where;
          continue;
        }
        const std::int32_t total = k == 0 ? 1 : passes;  // one pass does all that window 1 does
        ASSERT_FALSE(progress.reports.empty()) << where;
        EXPECT_EQ(std::make_pair(total, total), progress.reports.back()) << where;
        for (std::size_t r = 0; r < progress.reports.size(); ++r) {
          EXPECT_EQ(total, progress.reports[r].second) << where;
          EXPECT_LT(r == 0 ? 0 : progress.reports[r - 1].first, progress.reports[r].first) << where;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWidth, MeanFilterAtWidth, testing::ValuesIn(EVERY_FILTER_WIDTH),
                         width_test_name);

}  // namespace
