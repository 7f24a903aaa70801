#include "filter_width.h"

bool filter_width_runs_here(FilterWidth width) {
#if defined(TARNVALE_FILTER_LANES)
  // The compiler's run-time library asks the processor (cpuid) and the
  // system (xgetbv: does it save the wider registers?) once, before main;
  // asking again here makes the answer right also for callers that run
  // before it, in other units' static initialisation.
  __builtin_cpu_init();
  switch (width) {
    case FilterWidth::scalar:
    case FilterWidth::sse2:
      return true;
    case FilterWidth::avx2:
      return __builtin_cpu_supports("avx2");
    case FilterWidth::avx512:
      return __builtin_cpu_supports("avx512f");
  }
  return false;
#else
  return width == FilterWidth::scalar;
#endif
}

// A build may cap the widths the tool uses (the CMake cache variable
// TARNVALE_WIDEST_FILTER_WIDTH), to measure whole runs at a narrower one.
#if defined(TARNVALE_WIDEST_FILTER_WIDTH)
constexpr FilterWidth WIDEST_BUILT = FilterWidth::TARNVALE_WIDEST_FILTER_WIDTH;
#else
constexpr FilterWidth WIDEST_BUILT = FilterWidth::avx512;
#endif

FilterWidth widest_filter_width() {
  static const FilterWidth widest = [] {
    FilterWidth found = FilterWidth::scalar;
    for (const FilterWidth width : EVERY_FILTER_WIDTH)
      if (width <= WIDEST_BUILT && filter_width_runs_here(width)) found = width;
    return found;
  }();
  return widest;
}
