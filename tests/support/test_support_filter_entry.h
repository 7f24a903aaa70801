#pragma once

#include "filter_width.h"

// What the tests, the benchmarks and the fuzzing harness take of the filter
// beyond what the tool itself uses; without GoogleTest, so that all three
// can include it. The filter's own headers say only what the tool relies
// on: entry points that exist for checking and measuring (a width by name;
// later a forced count of threads) live here.

// "scalar", "sse2", "avx2" or "avx512", for the names of tests and benchmarks.
inline const char* filter_width_name(FilterWidth width) {
  switch (width) {
    case FilterWidth::sse2:
      return "sse2";
    case FilterWidth::avx2:
      return "avx2";
    case FilterWidth::avx512:
      return "avx512";
    case FilterWidth::scalar:
      break;
  }
  return "scalar";
}
