#pragma once

// The widths the filter can carry its passes in, and which of them this
// processor runs. The tool is built for every x86-64 processor, so the wider
// instruction sets are chosen at run time, never at build time, and only
// where the processor and its system (which must save the wider registers)
// both have them.

// GCC's and Clang's vector types carry the lanes, and the widths are
// x86-64's instruction sets; elsewhere only the scalar width is built.
#if defined(__GNUC__) && defined(__x86_64__)
#define TARNVALE_FILTER_LANES 1
#endif

enum class FilterWidth {
  scalar,  // one pass per chain of scalar additions: any processor
  sse2,    // two passes in the lanes of one vector: every x86-64
  avx2,    // four
  avx512,  // eight
};

inline constexpr FilterWidth EVERY_FILTER_WIDTH[] = {FilterWidth::scalar, FilterWidth::sse2,
                                                     FilterWidth::avx2, FilterWidth::avx512};

// The passes one vector of the width carries: 1 for the scalar width.
constexpr int lanes_in(FilterWidth width) {
  switch (width) {
    case FilterWidth::sse2:
      return 2;
    case FilterWidth::avx2:
      return 4;
    case FilterWidth::avx512:
      return 8;
    case FilterWidth::scalar:
      break;
  }
  return 1;
}

// Whether this processor, under this system, and this build can run the width.
bool filter_width_runs_here(FilterWidth width);

// The widest width that runs here, found on the first call.
FilterWidth widest_filter_width();
