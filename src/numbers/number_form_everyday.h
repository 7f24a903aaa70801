#pragma once

// The number form's everyday path (number_form.h): the digits of everyday
// magnitudes, 2^-128 to below 2^129 (about 3e-39 to 7e38), from one double
// multiplication, for the two digit counts the tool writes. Where that
// product lies too close to a rounding boundary for its error to be ruled
// out, and outside the range, it decides nothing and the exact path
// (number_form_exact.h) does. It pays for itself: see bench/README.md.
//
// Inline, for format_exponent alone, so that on this path nothing is
// passed through memory.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "number_form.h"
#include "number_form_layout.h"
#include "powers_of_ten.h"

namespace everyday {

// The limit of the range, as a binary exponent. Its powers of ten would be
// normal doubles up to 2^960 either way; the limit is lower so that its
// table (below) stays small, and measured values lie far inside it.
inline constexpr int BINARY_POINT_LIMIT = 128;

// floor(log10(2^binary_point)); exact for |binary_point| <= 1650, far more
// than the range needs.
constexpr int decimal_exponent_estimate(int binary_point) { return (binary_point * 78913) >> 18; }

// The path finds the decimal exponent E of a magnitude, and the power of
// ten to scale it by, 10^(DIGITS - 1 - E), in one load: a table row for
// each sixteenth of a binary octave, picked by the binary exponent and the
// next four bits, holds E of the row's smallest magnitude, the power and
// the exponent's text. Every magnitude of a row has that E or the next
// one; only the rows that a power of ten cuts in two hold both, and there
// the path tries the next power. Rows finer than the octave make those
// few: values spread over many octaves rarely meet one, so the branch is
// rarely mispredicted, and the power needs no arithmetic on E before it is
// loaded.
inline constexpr int ROW_BITS = 4;
inline constexpr std::uint64_t FIRST_ROW_KEY = std::uint64_t{1023 - BINARY_POINT_LIMIT} << ROW_BITS;
inline constexpr std::size_t ROW_COUNT = (2 * BINARY_POINT_LIMIT + 1) << ROW_BITS;

// The row of a magnitude's bits; ROW_COUNT or more outside the range
// (zeros, subnormals, infinities and not-a-numbers too).
constexpr std::uint64_t row_of(std::uint64_t magnitude_bits) {
  return (magnitude_bits >> (52 - ROW_BITS)) - FIRST_ROW_KEY;
}

// The smallest magnitude of a row.
constexpr double row_start(std::size_t row) {
  return std::bit_cast<double>((row + FIRST_ROW_KEY) << (52 - ROW_BITS));
}

// The decimal exponent of a row's smallest magnitude: the estimate for its
// octave, or one more where a power of ten lies at or below the row's start.
constexpr int row_exponent(std::size_t row) {
  const int binary_point = static_cast<int>(row >> ROW_BITS) - BINARY_POINT_LIMIT;
  const int estimate = decimal_exponent_estimate(binary_point);
  return estimate + (row_start(row) >= double_power_of_ten(estimate + 1));
}

// row_exponent compares with the doubles nearest the powers of ten; that
// holds for the true powers as long as no row starts within a rounding of
// one, unless both are the same number (a row start has five significant
// bits; a power of ten that is not an exact double has far more).
constexpr bool row_exponents_hold_for_true_powers_of_ten() {
  for (std::size_t row = 0; row < ROW_COUNT; ++row) {
    const double start = row_start(row);
    const int exponent = row_exponent(row);
    for (const int power : {exponent, exponent + 1}) {
      const double nearest = double_power_of_ten(power);
      const bool exact = power >= 0 && power <= MAX_EXACT_POWER_OF_TEN;
      const double distance = start > nearest ? start - nearest : nearest - start;
      if (!(exact && distance == 0) && distance <= nearest * 0x1p-50) return false;
    }
    if (start < double_power_of_ten(exponent) || start >= double_power_of_ten(exponent + 1))
      return false;
  }
  return true;
}
static_assert(row_exponents_hold_for_true_powers_of_ten());

// Every power of ten the path scales by, for either digit count, at a
// row's exponent and after a carry at the next, is a normal double in the
// table of powers_of_ten.h, and the next exponent has a text.
constexpr bool powers_in_table() {
  for (std::size_t row = 0; row < ROW_COUNT; ++row) {
    for (const int digits : {TIME_DIGITS, VALUE_DIGITS}) {
      for (const int exponent : {row_exponent(row), row_exponent(row) + 1}) {
        const int power = digits - 1 - exponent;
        if (power < DOUBLE_POWER_TABLE_FIRST || power > DOUBLE_POWER_TABLE_LAST ||
            exponent > LARGEST_EXPONENT || exponent < SMALLEST_EXPONENT)
          return false;
      }
    }
  }
  return true;
}
static_assert(powers_in_table());

// 16 bytes, in a table aligned to them, so that no row straddles two
// cache lines.
struct Row {
  double scale;  // 10^(DIGITS - 1 - exponent)
  ExponentText exponent_text;
  std::int32_t exponent;
};
static_assert(sizeof(Row) == 16);

template <int DIGITS>
alignas(16) inline constexpr auto ROWS = [] {
  std::array<Row, ROW_COUNT> rows{};
  for (std::size_t row = 0; row < ROW_COUNT; ++row) {
    const int exponent = row_exponent(row);
    rows[row] = {double_power_of_ten(DIGITS - 1 - exponent), exponent_text(exponent), exponent};
  }
  return rows;
}();

}  // namespace everyday

// What the path shows: exactly DIGITS digits and the exponent's text.
struct EverydayDigits {
  std::uint32_t kept;
  ExponentText exponent;
};

// One double multiplication scales the magnitude to y = |value| *
// 10^(DIGITS - 1 - E), whose integer part holds the digits shown. The power
// and the product are each rounded once, so y is within 2^-52 of its size
// of the true product. Wherever y lies further than MARGIN from a point
// half-way between two integers, no error, nor the first rounding to 17
// digits (half a unit of the 17th digit), can carry it across, and rounding
// y to the nearest integer gives what the two roundings give. Returns false,
// having decided nothing, elsewhere and outside the range. (Plain IEEE
// double arithmetic, rounding to nearest, is what the build asks for; the
// steps below rely on it.)
template <int DIGITS>
[[gnu::always_inline]] inline bool everyday_digits(double value, EverydayDigits& shown) {
  using namespace everyday;
  const double magnitude = std::fabs(value);
  // One comparison for the range; it leaves out zeros, subnormals,
  // infinities and not-a-numbers too.
  const std::uint64_t row_index = row_of(std::bit_cast<std::uint64_t>(magnitude));
  if (row_index >= ROW_COUNT) return false;
  const Row& row = ROWS<DIGITS>[row_index];

  constexpr std::uint64_t LIMIT = INTEGER_POWERS_OF_TEN[DIGITS];
  constexpr double MARGIN = static_cast<double>(LIMIT) * 0x1p-50;
  constexpr double LAST_TO_KEEP = static_cast<double>(LIMIT) - 0.5;
  // The decimal exponent is the row's or one more: the next one where y
  // rounds to 10^DIGITS with the row's (clearly: near that, the exact path
  // decides), which takes in a carry into a new leading digit.
  double scaled = magnitude * row.scale;
  ExponentText shown_exponent = row.exponent_text;
  if (scaled >= LAST_TO_KEEP) [[unlikely]] {
    if (scaled < LAST_TO_KEEP + MARGIN) return false;
    const int exponent = row.exponent + 1;
    scaled = magnitude * double_power_of_ten(DIGITS - 1 - exponent);
    shown_exponent = exponent_text(exponent);
  }
  // Adding 2^(52 - F) to y (below that) leaves y in the low bits of the
  // sum as a fixed-point number with F fraction bits, rounded to nearest:
  // one addition does the rounding the integer steps below then read. The
  // quantisation adds at most half a unit (2^-(F+1)) to the margin.
  constexpr int INTEGER_BITS = static_cast<int>(std::bit_width(LIMIT));
  constexpr int FRACTION_BITS = 52 - INTEGER_BITS;
  constexpr std::uint64_t FRACTION_MASK = (std::uint64_t{1} << FRACTION_BITS) - 1;
  constexpr double FIXED_POINT_SHIFT = static_cast<double>(std::uint64_t{1} << INTEGER_BITS);
  constexpr std::uint64_t UNITS_HALF = std::uint64_t{1} << (FRACTION_BITS - 1);
  // The margin in units of 2^-F, the quantisation included, rounded up.
  constexpr std::uint64_t MARGIN_UNITS =
      static_cast<std::uint64_t>(MARGIN * static_cast<double>(std::uint64_t{1} << FRACTION_BITS) +
                                 0.5) +
      1;
  // y + 1/2 in units: subtracting the shift's own bits leaves y, and half a
  // unit more makes the integer part the half-up rounding of y.
  const std::uint64_t units = std::bit_cast<std::uint64_t>(scaled + FIXED_POINT_SHIFT) -
                              (std::bit_cast<std::uint64_t>(FIXED_POINT_SHIFT) - UNITS_HALF);
  // Near a half the fraction of y + 1/2 is near 0 or 1.
  if ((units & FRACTION_MASK) - MARGIN_UNITS > FRACTION_MASK + 1 - 2 * MARGIN_UNITS) [[unlikely]]
    return false;
    // No carry into a new leading digit: y is below 10^DIGITS - 1/2 here.
    // Away from a half, y rounded to nearest is the half-up rounding the
    // units hold; x86's conversion instruction gives it sooner than the
    // steps from the sum.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(TARNVALE_PORTABLE_ARITHMETIC)
  shown.kept = static_cast<std::uint32_t>(_mm_cvtsd_si32(_mm_set_sd(scaled)));
#else
  shown.kept = static_cast<std::uint32_t>(units >> FRACTION_BITS);
#endif
  shown.exponent = shown_exponent;
  return true;
}
