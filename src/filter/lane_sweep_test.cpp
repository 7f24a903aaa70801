#include "lane_sweep.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mean_filter.h"
#include "test_support_filter.h"

namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();
constexpr double PAYLOAD_NAN = std::bit_cast<double>(0x7FF800000000BEEFull);

// Values whose sums show the order of the additions: magnitudes far apart
// (1e16 + 1 + 1 is not 1 + 1 + 1e16), subnormals, zeros of both signs;
// with `infinities`, also infinities of both signs, whose sum in one window
// is the NaN that invalid arithmetic gives (negative, without payload), and
// a positive NaN with a payload: where two NaNs meet, x86 returns the first
// operand's, which in the plain loop is always the sum's.
std::vector<double> awkward_signal(std::mt19937_64& random, int size, bool infinities) {
  const double unusual[] = {0.0,   -0.0,   1e16, -1e16,   1.0,      4.9e-324,  -4.9e-324,  1e-310,
                            1e300, -1e300, 0.1,  1.0 / 3, INFINITE, -INFINITE, PAYLOAD_NAN};
  const int unusual_count = infinities ? 15 : 11;
  std::vector<double> signal(static_cast<std::size_t>(size));
  for (double& value : signal) {
    const auto pick = random() % 8;
    value = pick < 3 ? unusual[random() % static_cast<unsigned>(unusual_count)]
                     : random_scaled(random, -110, 120);
  }
  return signal;
}

// Lengths that put the sweep's edges where its code changes: no sample,
// windows longer than the data, a single whole window, and the least data
// that gives every pass a whole window at once (when the sweep's first pass
// is trail samples ahead of its last), a sample either side, and more.
std::set<int> lengths_around_the_lags(int k, int passes) {
  const int trail = (passes - 1) * (k + 1);
  return {0,
          1,
          2,
          k + 1,
          2 * k + 1,
          2 * k + 2,
          trail,
          trail + 2 * k,
          trail + 2 * k + 1,
          trail + 2 * k + 2,
          trail + 2 * k + 60};
}

// Pass counts around the vector's lanes and the sweep's groups.
std::set<int> passes_around_lanes_and_groups(FilterWidth width) {
  const int lanes = lanes_in(width);
  const int most = most_passes_in_lanes(width);
  std::set<int> passes;
  for (int count :
       {1, 2, lanes - 1, lanes, lanes + 1, 2 * lanes + 1, most - lanes + 1, most - 1, most})
    if (count >= 1 && count <= most) passes.insert(count);
  return passes;
}

using LaneSweep = AtFilterWidth;

// One sweep of any number of passes it can carry leaves every bit of the
// data as that many passes one after the other do, for every window, and
// hands on every sample once, in order, already holding its final value.
TEST_P(LaneSweep, AgreesBitForBitWithPassByPass) {
  const FilterWidth width = GetParam();
  std::mt19937_64 random(21);
  int cases = 0;
  for (int k = 0; k <= 15; ++k) {
    for (const int passes : passes_around_lanes_and_groups(width)) {
      for (const int size : lengths_around_the_lags(k, passes)) {
        std::vector<double> signal = awkward_signal(random, size, ++cases % 2 == 0);
        std::vector<double> expected = signal;
        apply_mean_filter_pass_by_pass(expected.data(), size - 1, k, passes);
        FinishedLog finished = {signal.data(), {}};
        sweep_in_lanes(width, signal.data(), size - 1, k, passes, {take_finished, &finished});
        ASSERT_NO_FATAL_FAILURE(assert_same_as_pass_by_pass(expected, signal, finished, k, passes));
      }
    }
  }
}

// A mean can be -0.0: a negative subnormal sum divided by its count rounds
// to it. That sign must reach the data, at the edges and inside alike.
TEST_P(LaneSweep, KeepsTheSignOfAMeanThatRoundsToZero) {
  const FilterWidth width = GetParam();
  const double tiny = std::numeric_limits<double>::denorm_min();
  for (int k = 1; k <= 15; ++k) {
    const int passes = most_passes_in_lanes(width);
    for (const int size : {k + 1, 4 * k + 7, 64}) {
      // Every value the smallest negative subnormal but one zero: the mean
      // of a window that holds the zero and one subnormal is half of it,
      // which rounds to -0.0, pass after pass.
      for (const int at : {0, size / 2, size - 1}) {
        std::vector<double> signal(static_cast<std::size_t>(size), -tiny);
        signal[static_cast<std::size_t>(at)] = 0.0;
        std::vector<double> expected = signal;
        apply_mean_filter_pass_by_pass(expected.data(), size - 1, k, passes);
        sweep_in_lanes(width, signal.data(), size - 1, k, passes, NOBODY_TOLD);
        ASSERT_EQ(0, std::memcmp(expected.data(), signal.data(), signal.size() * sizeof(double)))
            << "size " << size << " k " << k << " at " << at;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryVectorWidth, LaneSweep,
                         testing::Values(FilterWidth::sse2, FilterWidth::avx2, FilterWidth::avx512),
                         width_test_name);

}  // namespace
