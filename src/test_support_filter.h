#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "filter_width.h"

// Test support for the filter and its sweeps: tests that run once for each
// width, and a log of the values handed on to the writer.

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
