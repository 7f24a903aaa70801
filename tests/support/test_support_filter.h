#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "filter_width.h"
#include "test_support_filter_entry.h"

// Test support for the filter and its sweeps: tests that run once for each
// width, a log of the values handed on to the writer, random values whose
// sums round, and the comparison with one pass after the other.

// Widths by name in test listings. Beside the type's namespace, where the
// test framework looks for it.
inline void PrintTo(FilterWidth width, std::ostream* out) { *out << filter_width_name(width); }

// Skips, with the reason, a width this processor (or its system) cannot run,
// so that every machine runs the widths it has and says which it had not.
class AtFilterWidth : public testing::TestWithParam<FilterWidth> {
 protected:
  void SetUp() override {
    if (!filter_width_runs_here(GetParam()))
      GTEST_SKIP() << "this processor (or its system) does not run "
                   << filter_width_name(GetParam());
  }
};

// Names each case by its width, so that its name ends in "/avx2", say.
inline std::string width_test_name(const testing::TestParamInfo<FilterWidth>& tested) {
  return filter_width_name(tested.param);
}

// What the filter handed on, and when: the index and the value's bits at
// the moment it was handed on. `take_finished` is the listener that logs.
struct FinishedLog {
  const double* filtering;
  std::vector<std::pair<std::int32_t, std::uint64_t>> values;
};

inline void take_finished(void* context, std::int32_t i) {
  FinishedLog& log = *static_cast<FinishedLog*>(context);
  log.values.emplace_back(i, std::bit_cast<std::uint64_t>(log.filtering[i]));
}

// A random 64-bit integer scaled by a random power of two from 2^lowest to
// 2^(lowest + spread - 1): magnitudes whose sums round.
inline double random_scaled(std::mt19937_64& random, int lowest, int spread) {
  return std::ldexp(static_cast<double>(static_cast<std::int64_t>(random())),
                    static_cast<int>(random() % static_cast<unsigned>(spread)) + lowest);
}

// Asserts that `filtered` holds every bit of `expected`, what one pass
// after the other left, and that every sample was handed on once, in
// order, already holding its final value. Failures name the case by its
// size, `k` and `passes`. Call it in ASSERT_NO_FATAL_FAILURE.
inline void assert_same_as_pass_by_pass(const std::vector<double>& expected,
                                        const std::vector<double>& filtered,
                                        const FinishedLog& finished, int k, int passes) {
  const std::string where = "size " + std::to_string(filtered.size()) + " k " + std::to_string(k) +
                            " passes " + std::to_string(passes);
  ASSERT_EQ(expected.size(), filtered.size()) << where;
  ASSERT_TRUE(filtered.empty() ||
              std::memcmp(expected.data(), filtered.data(), filtered.size() * sizeof(double)) == 0)
      << where;
  ASSERT_EQ(filtered.size(), finished.values.size()) << where;
  for (std::size_t i = 0; i < filtered.size(); ++i)
    ASSERT_EQ(finished.values[i], std::make_pair(static_cast<std::int32_t>(i),
                                                 std::bit_cast<std::uint64_t>(expected[i])))
        << where << " sample " << i;
}
