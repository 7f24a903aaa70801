#include "number_form.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "wide_multiply.h"

namespace {

// 10^q = (high * 2^64 + low) * 2^binary_exponent, correctly rounded to 128
// bits with the top bit set.
struct PowerOfTen {
  std::uint64_t high;
  std::uint64_t low;
  int binary_exponent;
};

#include "powers_of_ten.inc"

constexpr std::uint64_t SIGN_BIT = 0x8000000000000000u;
constexpr std::uint64_t FRACTION_MASK = 0x000FFFFFFFFFFFFFu;
constexpr int EXPONENT_ALL_ONES = 0x7FF;
// The one not-a-number that invalid arithmetic yields on x86; the old
// runtime calls it "indefinite" and prints it apart from the others.
constexpr std::uint64_t INDEFINITE_NAN_BITS = 0xFFF8000000000000u;

constexpr std::uint64_t POWERS_OF_TEN[18] = {
    1u,
    10u,
    100u,
    1000u,
    10000u,
    100000u,
    1000000u,
    10000000u,
    100000000u,
    1000000000u,
    10000000000u,
    100000000000u,
    1000000000000u,
    10000000000000u,
    100000000000000u,
    1000000000000000u,
    10000000000000000u,
    100000000000000000u,
};
constexpr std::uint64_t SMALLEST_17_DIGITS = POWERS_OF_TEN[16];
constexpr std::uint64_t SMALLEST_18_DIGITS = POWERS_OF_TEN[17];

constexpr char DIGIT_PAIRS[201] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

// floor(log10(2^binary_point)); exact for |binary_point| <= 1650, far more
// than a double needs (checked below against the table's own exponents).
constexpr int decimal_exponent_estimate(int binary_point) { return (binary_point * 78913) >> 18; }

// Every double, subnormals normalised, has its leading bit at 2^-1074 ..
// 2^1023; the table must hold 10^(16 - estimate) for all of them.
static_assert(16 - decimal_exponent_estimate(1023) >= POWER_TABLE_FIRST);
static_assert(16 - decimal_exponent_estimate(-1074) <= POWER_TABLE_LAST);

// The fast path reads the integer part of the scaled value from the top 128
// bits of a 192-bit product, shifted right by 58 to 64. Prove that holds for
// every binary exponent a double can have, with no run-time check.
constexpr bool integer_part_shift_in_range() {
  for (int binary_point = -1074; binary_point <= 1023; ++binary_point) {
    const int power = 16 - decimal_exponent_estimate(binary_point);
    const int scale_exponent = POWER_TABLE[power - POWER_TABLE_FIRST].binary_exponent;
    const int shift = -(binary_point - 52 + scale_exponent) - 64;
    if (shift < 58 || shift > 64) return false;
  }
  return true;
}
static_assert(integer_part_shift_in_range());

// The decimal exponents a double can show: that of the smallest subnormal,
// 4.9e-324, to that of the largest double, 1.8e308 (no rounding carries it
// further: 9.9999999e308 is far above it).
constexpr int SMALLEST_EXPONENT = -324;
constexpr int LARGEST_EXPONENT = 308;

// Every exponent's sign and three digits, made once by the compiler, so
// that writing one is a copy rather than arithmetic and a branch.
constexpr auto EXPONENT_TEXTS = [] {
  std::array<std::array<char, 4>, LARGEST_EXPONENT - SMALLEST_EXPONENT + 1> texts{};
  for (int exponent = SMALLEST_EXPONENT; exponent <= LARGEST_EXPONENT; ++exponent) {
    const int magnitude = exponent < 0 ? -exponent : exponent;
    std::array<char, 4>& text = texts[static_cast<std::size_t>(exponent - SMALLEST_EXPONENT)];
    text[0] = exponent < 0 ? '-' : '+';
    text[1] = static_cast<char>('0' + magnitude / 100);
    text[2] = static_cast<char>('0' + magnitude / 10 % 10);
    text[3] = static_cast<char>('0' + magnitude % 10);
  }
  return texts;
}();

constexpr const std::array<char, 4>& exponent_text(int exponent) {
  return EXPONENT_TEXTS[static_cast<std::size_t>(exponent - SMALLEST_EXPONENT)];
}

// Writes "e", the sign and three digits of `exponent`.
char* write_exponent(int exponent, char* out) {
  out[0] = 'e';
  std::memcpy(out + 1, exponent_text(exponent).data(), 4);
  return out + 5;
}

// Infinities and not-a-numbers: the marker stands where the digits would,
// its first character before the point, filled out with zeros to the digit
// count (a longer marker is never cut).
int write_non_finite(std::uint64_t bits, int significant_digits, char* out) {
  char* cursor = out;
  if (bits & SIGN_BIT) *cursor++ = '-';
  const char* marker;
  if ((bits & FRACTION_MASK) == 0) {
    marker = "1#INF";
  } else if (bits == INDEFINITE_NAN_BITS) {
    marker = "1#IND";
  } else {
    marker = "1#QNAN";
  }
  const int marker_length = static_cast<int>(std::strlen(marker));
  *cursor++ = marker[0];
  *cursor++ = '.';
  std::memcpy(cursor, marker + 1, marker_length - 1);
  cursor += marker_length - 1;
  for (int filled = marker_length; filled < significant_digits; ++filled) *cursor++ = '0';
  cursor = write_exponent(0, cursor);
  return static_cast<int>(cursor - out);
}

// Zero of either sign prints unsigned.
int write_zero(int significant_digits, char* out) {
  char* cursor = out;
  *cursor++ = '0';
  *cursor++ = '.';
  std::memset(cursor, '0', significant_digits - 1);
  cursor += significant_digits - 1;
  cursor = write_exponent(0, cursor);
  return static_cast<int>(cursor - out);
}

// "d.d" for every leading pair of digits, and "dde" for every last pair,
// each in four bytes whose last one the next write covers.
constexpr auto LEADING_PAIRS = [] {
  std::array<std::array<char, 4>, 100> texts{};
  for (int pair = 0; pair < 100; ++pair) {
    texts[static_cast<std::size_t>(pair)] = {static_cast<char>('0' + pair / 10), '.',
                                             static_cast<char>('0' + pair % 10), '0'};
  }
  return texts;
}();
constexpr auto LAST_PAIRS = [] {
  std::array<std::array<char, 4>, 100> texts{};
  for (int pair = 0; pair < 100; ++pair) {
    texts[static_cast<std::size_t>(pair)] = {static_cast<char>('0' + pair / 10),
                                             static_cast<char>('0' + pair % 10), 'e', '0'};
  }
  return texts;
}();

// The layout for the two digit counts the tool writes, on either path:
// `kept` holds exactly DIGITS (8 or 6) digits, taken pair by pair from the
// left, one multiplication each. The low 64 bits of kept * ceil(2^64 /
// 10^DIGITS) are the fraction kept / 10^DIGITS in units of 2^-64, over by
// less than kept units. Times 100, the next pair is the high word, and the
// low word the fraction of the digits left, its excess a hundred times
// larger; the spacing of the values that fraction can take grows a
// hundredfold too, and as kept * 10^DIGITS < 2^64 the excess stays below
// the spacing, so no pair is ever one too large. Each write is a whole
// pair or text, in an order where any byte written past what a text needs
// is covered by the next write, and none past the end.
template <int DIGITS>
[[gnu::always_inline]] inline int write_pairs(bool negative, std::uint32_t kept,
                                              std::array<char, 4> exponent_text, char* out) {
  static_assert(DIGITS == TIME_DIGITS || DIGITS == VALUE_DIGITS);
  static_assert(POWERS_OF_TEN[DIGITS] < (std::uint64_t{1} << 32), "kept * 10^DIGITS < 2^64");
  char* cursor = out;
  *cursor = '-';
  cursor += negative;
  char* const end = cursor + 1 + DIGITS;  // where the exponent begins
  constexpr std::uint64_t RECIPROCAL = ~std::uint64_t{0} / POWERS_OF_TEN[DIGITS] + 1;
  WideUnsigned step = multiply_wide(kept * RECIPROCAL, 100);
  std::memcpy(cursor, LEADING_PAIRS[step.high].data(), 4);
  if constexpr (DIGITS == TIME_DIGITS) {
    step = multiply_wide(step.low, 100);
    std::memcpy(cursor + 3, DIGIT_PAIRS + 2 * step.high, 2);
  }
  step = multiply_wide(step.low, 100);
  std::memcpy(end - 4, DIGIT_PAIRS + 2 * step.high, 2);
  step = multiply_wide(step.low, 100);
  std::memcpy(end - 2, LAST_PAIRS[step.high].data(), 4);
  std::memcpy(end + 1, exponent_text.data(), 4);
  return static_cast<int>(end + 5 - out);
}

// Layout of the digits `kept` (exactly `significant_digits` of them, any
// count but those write_pairs takes) with decimal exponent `exponent`.
[[gnu::always_inline]] inline int write_digits(bool negative, std::uint64_t kept, int exponent,
                                               int significant_digits, char* out) {
  char* cursor = out;
  *cursor = '-';
  cursor += negative;
  char* const end = cursor + 1 + significant_digits;
  const std::uint64_t fraction_scale = POWERS_OF_TEN[significant_digits - 1];
  const std::uint64_t leading = kept / fraction_scale;
  std::uint64_t rest = kept - leading * fraction_scale;
  cursor[0] = static_cast<char>('0' + leading);
  cursor[1] = '.';
  // The digits after the point, right to left, two at a time.
  char* digit_end = end;
  int remaining = significant_digits - 1;
  while (remaining >= 2) {
    digit_end -= 2;
    std::memcpy(digit_end, DIGIT_PAIRS + 2 * (rest % 100), 2);
    rest /= 100;
    remaining -= 2;
  }
  if (remaining == 1) digit_end[-1] = static_cast<char>('0' + rest);
  cursor = write_exponent(exponent, end);
  return static_cast<int>(cursor - out);
}

// Second rounding and layout, from the 17-digit integer `seventeen`
// (10^16 <= seventeen < 10^17) with decimal exponent `exponent`.
[[gnu::always_inline]] inline int write_rounded(bool negative, std::uint64_t seventeen,
                                                int exponent, int significant_digits, char* out) {
  std::uint64_t kept = seventeen;
  if (significant_digits < 17) {
    const std::uint64_t divisor = POWERS_OF_TEN[17 - significant_digits];
    kept = seventeen / divisor;
    // Half up on the first dropped digit, as on the text. Without a
    // branch: which way it goes is a coin toss for measured data.
    kept += seventeen - kept * divisor >= divisor / 2;
    if (kept == POWERS_OF_TEN[significant_digits]) {
      kept = POWERS_OF_TEN[significant_digits - 1];
      ++exponent;
    }
  }
  if (significant_digits == TIME_DIGITS)
    return write_pairs<TIME_DIGITS>(negative, static_cast<std::uint32_t>(kept),
                                    exponent_text(exponent), out);
  if (significant_digits == VALUE_DIGITS)
    return write_pairs<VALUE_DIGITS>(negative, static_cast<std::uint32_t>(kept),
                                     exponent_text(exponent), out);
  return write_digits(negative, kept, exponent, significant_digits, out);
}

// Binary exponents of everyday magnitudes, 2^-128 to below 2^129 (about
// 3e-39 to 7e38), which the short path takes. Its powers of ten are normal
// doubles up to 2^960 either way (see DOUBLE_POWER_TABLE); the limit is
// lower so that its table (below) stays small, and measured values lie far
// inside it. Magnitudes beyond it go to the wide path, exact too, but
// slower.
constexpr int EVERYDAY_BINARY_POINT_LIMIT = 128;

// Every value and digit count; defined below, where it is described.
int format_wide(double value, int significant_digits, char* out);

// The double nearest 10^exponent.
constexpr double double_power_of_ten(int exponent) {
  return DOUBLE_POWER_TABLE[exponent - DOUBLE_POWER_TABLE_FIRST];
}

// The short path finds the decimal exponent E of a magnitude, and the
// power of ten to scale it by, 10^(DIGITS - 1 - E), in one load: a table
// row for each sixteenth of a binary octave, picked by the binary exponent
// and the next four bits, holds E of the row's smallest magnitude, the
// power and the exponent's text. Every magnitude of a row has that E or
// the next one; only the rows that a power of ten cuts in two hold both,
// and there the short path tries the next power. Rows finer than the
// octave make those few: values spread over many octaves rarely meet one,
// so the branch is rarely mispredicted, and the power needs no arithmetic
// on E before it is loaded.
constexpr int EXPONENT_ROW_BITS = 4;
constexpr std::uint64_t FIRST_EXPONENT_ROW_KEY = std::uint64_t{1023 - EVERYDAY_BINARY_POINT_LIMIT}
                                                 << EXPONENT_ROW_BITS;
constexpr std::size_t EXPONENT_ROW_COUNT = (2 * EVERYDAY_BINARY_POINT_LIMIT + 1)
                                           << EXPONENT_ROW_BITS;

// The row of a magnitude's bits; EXPONENT_ROW_COUNT or more outside the
// everyday range (zeros, subnormals, infinities and not-a-numbers too).
constexpr std::uint64_t exponent_row(std::uint64_t magnitude_bits) {
  return (magnitude_bits >> (52 - EXPONENT_ROW_BITS)) - FIRST_EXPONENT_ROW_KEY;
}

// The smallest magnitude of a row.
constexpr double row_start(std::size_t row) {
  return std::bit_cast<double>((row + FIRST_EXPONENT_ROW_KEY) << (52 - EXPONENT_ROW_BITS));
}

// The decimal exponent of a row's smallest magnitude: the estimate for its
// octave, or one more where a power of ten lies at or below the row's start.
constexpr int row_exponent(std::size_t row) {
  const int binary_point = static_cast<int>(row >> EXPONENT_ROW_BITS) - EVERYDAY_BINARY_POINT_LIMIT;
  const int estimate = decimal_exponent_estimate(binary_point);
  return estimate + (row_start(row) >= double_power_of_ten(estimate + 1));
}

// row_exponent compares with the doubles nearest the powers of ten; that
// holds for the true powers as long as no row starts within a rounding of
// one, unless both are the same number (a row start has five significant
// bits; a power of ten that is not an exact double has far more).
constexpr bool row_exponents_hold_for_true_powers_of_ten() {
  for (std::size_t row = 0; row < EXPONENT_ROW_COUNT; ++row) {
    const double start = row_start(row);
    const int exponent = row_exponent(row);
    for (const int power : {exponent, exponent + 1}) {
      const double nearest = double_power_of_ten(power);
      const bool exact = power >= 0 && power <= 22;
      const double distance = start > nearest ? start - nearest : nearest - start;
      if (!(exact && distance == 0) && distance <= nearest * 0x1p-50) return false;
    }
    if (start < double_power_of_ten(exponent) || start >= double_power_of_ten(exponent + 1))
      return false;
  }
  return true;
}
static_assert(row_exponents_hold_for_true_powers_of_ten());

// Every power of ten the short path scales by, for either digit count, at
// a row's exponent and after a carry at the next, is a normal double in
// DOUBLE_POWER_TABLE, and the next exponent has a text.
constexpr bool everyday_powers_in_table() {
  for (std::size_t row = 0; row < EXPONENT_ROW_COUNT; ++row) {
    for (const int digits : {TIME_DIGITS, VALUE_DIGITS}) {
      for (const int exponent : {row_exponent(row), row_exponent(row) + 1}) {
        const int power = digits - 1 - exponent;
        if (power < DOUBLE_POWER_TABLE_FIRST || power > DOUBLE_POWER_TABLE_LAST ||
            exponent > LARGEST_EXPONENT)
          return false;
      }
    }
  }
  return true;
}
static_assert(everyday_powers_in_table());

// 16 bytes, in a table aligned to them, so that no row straddles two
// cache lines.
struct EverydayRow {
  double scale;  // 10^(DIGITS - 1 - exponent)
  std::array<char, 4> exponent_text;
  std::int32_t exponent;
};
static_assert(sizeof(EverydayRow) == 16);

template <int DIGITS>
alignas(16) constexpr auto EVERYDAY_ROWS = [] {
  std::array<EverydayRow, EXPONENT_ROW_COUNT> rows{};
  for (std::size_t row = 0; row < EXPONENT_ROW_COUNT; ++row) {
    const int exponent = row_exponent(row);
    rows[row] = {double_power_of_ten(DIGITS - 1 - exponent), exponent_text(exponent), exponent};
  }
  return rows;
}();

// The short path for the two digit counts the tool writes: one double
// multiplication scales the magnitude to y = |value| * 10^(DIGITS - 1 - E),
// whose integer part holds the digits shown. The power and the product are
// each rounded once, so y is within 2^-52 of its size of the true product.
// Wherever y lies further than MARGIN from a point half-way between two
// integers, no error, nor the first rounding to 17 digits (half a unit of
// the 17th digit), can carry it across, and rounding y to the nearest
// integer gives what the two roundings give. Elsewhere the wide path
// decides. (Plain IEEE double arithmetic, rounding to nearest, is what the
// build asks for; the steps below rely on it.)
template <int DIGITS>
[[gnu::always_inline]] inline int format_everyday(double value, std::uint64_t bits,
                                                  const EverydayRow& row, char* out) {
  constexpr std::uint64_t LIMIT = POWERS_OF_TEN[DIGITS];
  constexpr double MARGIN = static_cast<double>(LIMIT) * 0x1p-50;
  constexpr double LAST_TO_KEEP = static_cast<double>(LIMIT) - 0.5;
  const double magnitude = std::fabs(value);
  // The decimal exponent is the row's or one more: the next one where y
  // rounds to 10^DIGITS with the row's (clearly: near that, the wide path
  // decides), which takes in a carry into a new leading digit.
  double scaled = magnitude * row.scale;
  std::array<char, 4> shown_exponent = row.exponent_text;
  if (scaled >= LAST_TO_KEEP) [[unlikely]] {
    if (scaled < LAST_TO_KEEP + MARGIN) return format_wide(value, DIGITS, out);
    const int exponent = row.exponent + 1;
    scaled = magnitude * double_power_of_ten(DIGITS - 1 - exponent);
    shown_exponent = exponent_text(exponent);
  }
  // Adding 2^(52 - F) to y (below that) leaves y in the low bits of the
  // sum as a fixed-point number with F fraction bits, rounded to nearest:
  // one addition does the rounding the integer steps below then read. The
  // quantisation adds at most half a unit (2^-(F+1)) to the margin.
  constexpr int INTEGER_BITS = std::bit_width(LIMIT);
  constexpr int FRACTION_BITS = 52 - INTEGER_BITS;
  constexpr std::uint64_t FRACTION_MASK_Y = (std::uint64_t{1} << FRACTION_BITS) - 1;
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
  if ((units & FRACTION_MASK_Y) - MARGIN_UNITS > FRACTION_MASK_Y + 1 - 2 * MARGIN_UNITS)
      [[unlikely]] {
    return format_wide(value, DIGITS, out);
  }
  // No carry into a new leading digit: y is below 10^DIGITS - 1/2 here.
  // Away from a half, y rounded to nearest is the half-up rounding the
  // units hold; x86's conversion instruction gives it sooner than the
  // steps from the sum.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(TARNVALE_PORTABLE_ARITHMETIC)
  const std::uint32_t kept = static_cast<std::uint32_t>(_mm_cvtsd_si32(_mm_set_sd(scaled)));
#else
  const std::uint32_t kept = static_cast<std::uint32_t>(units >> FRACTION_BITS);
#endif
  return write_pairs<DIGITS>((bits & SIGN_BIT) != 0, kept, shown_exponent, out);
}

}  // namespace

int format_exponent_exact(double value, int significant_digits, char* out) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (!std::isfinite(value)) return write_non_finite(bits, significant_digits, out);
  if (value == 0) return write_zero(significant_digits, out);

  // First rounding: "d.dddddddddddddddde+XX", exact, except that to_chars
  // breaks an exact tie to even, not away from zero. That changes the 17th
  // digit only. A double is m * 2^e with m odd and m < 2^53. For e >= 0 it
  // is an integer, which ends in 5 only for e = 0, and then has at most 16
  // digits. For e = -q its significant digits are those of the odd integer
  // N = m * 5^q; a tie has 18, so 5^q = N / m > 10^17 / 2^53 > 11, q >= 2,
  // and N is an odd multiple of 25, ending in 25 or 75. Rounding it either
  // way gives 2 or 3, 7 or 8, in the 17th digit, with no carry: below 5
  // either way, or 5 and above either way, so the second rounding to 16
  // digits or fewer, which reads at most that digit, comes out the same.
  char text[40];
  const std::to_chars_result converted =
      std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 16);
  char digits[17];
  digits[0] = text[0];
  std::memcpy(digits + 1, text + 2, 16);
  int exponent = 0;
  for (const char* c = text + 20; c < converted.ptr; ++c) exponent = exponent * 10 + (*c - '0');
  if (text[19] == '-') exponent = -exponent;

  // Second rounding, on the digit text: half up, carrying through nines.
  if (significant_digits < 17 && digits[significant_digits] >= '5') {
    int position = significant_digits - 1;
    while (position >= 0 && digits[position] == '9') digits[position--] = '0';
    if (position < 0) {
      digits[0] = '1';
      ++exponent;
    } else {
      ++digits[position];
    }
  }

  char* cursor = out;
  if (value < 0) *cursor++ = '-';
  *cursor++ = digits[0];
  *cursor++ = '.';
  std::memcpy(cursor, digits + 1, significant_digits - 1);
  cursor += significant_digits - 1;
  cursor = write_exponent(exponent, cursor);
  return static_cast<int>(cursor - out);
}

namespace {

// Every value and digit count: the 17 digits from a 128-bit scaling, the
// second rounding on them. Apart from format_exponent, and not inlined, so
// that the everyday path there needs none of its registers saved.
[[gnu::noinline]] int format_wide(double value, int significant_digits, char* out) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const int biased_exponent = static_cast<int>(bits >> 52) & EXPONENT_ALL_ONES;
  std::uint64_t significand = bits & FRACTION_MASK;
  if (biased_exponent == EXPONENT_ALL_ONES) return write_non_finite(bits, significant_digits, out);

  // |value| = significand * 2^(binary_point - 52), 2^52 <= significand < 2^53.
  int binary_point;
  if (biased_exponent != 0) {
    significand |= std::uint64_t{1} << 52;
    binary_point = biased_exponent - 1023;
  } else {
    if (significand == 0) return write_zero(significant_digits, out);
    const int shift = std::countl_zero(significand) - 11;
    significand <<= shift;
    binary_point = -1022 - shift;
  }

  const int estimate = decimal_exponent_estimate(binary_point);
  const bool negative = (bits & SIGN_BIT) != 0;
  // Scale to y = |value| * 10^(16 - estimate), 10^16 <= y < 2 * 10^17, as
  // a 192-bit fixed-point product. The table entry is within half a unit
  // of 10^q, so the product is within 2^52 units of the truth, while one
  // unit of the 64 fraction bits we keep is at least 2^58 units.
  const PowerOfTen& scale = POWER_TABLE[16 - estimate - POWER_TABLE_FIRST];
  const WideUnsigned low_product = multiply_wide(significand, scale.low);
  const WideUnsigned high_product = multiply_wide(significand, scale.high);
  const std::uint64_t word0 = low_product.low;
  const std::uint64_t word1 = low_product.high + high_product.low;
  // word1 wrapped around exactly when the middle column carries.
  const std::uint64_t word2 = high_product.high + (word1 < low_product.high);
  const int shift = -(binary_point - 52 + scale.binary_exponent) - 64;  // 58 .. 64
  const std::uint64_t integer_part = shift_right_wide({word2, word1}, shift);
  const std::uint64_t fraction_part = shift_right_wide({word1, word0}, shift);

  // First rounding, half up on the magnitude. The estimate of the decimal
  // exponent may be one short, leaving 18 integer digits; then y / 10 is
  // rounded, whose fraction is (last digit + fraction) / 10.
  // Where the computed value is within one unit of the half-way point the
  // error could tip it either way (or it is an exact tie); the exact
  // method decides those.
  constexpr std::uint64_t HALF = std::uint64_t{1} << 63;
  constexpr std::uint64_t ALL_ONES = ~std::uint64_t{0};
  const bool one_digit_too_many = integer_part >= SMALLEST_18_DIGITS;
  const std::uint64_t tenth = integer_part / 10;
  const std::uint64_t last_digit = integer_part - tenth * 10;
  std::uint64_t seventeen;
  bool undecided;
  if (one_digit_too_many) {
    seventeen = tenth + (last_digit >= 5);
    undecided =
        (last_digit == 4 && fraction_part == ALL_ONES) || (last_digit == 5 && fraction_part == 0);
  } else {
    seventeen = integer_part + (fraction_part >> 63);
    undecided = fraction_part - (HALF - 1) <= 1;
  }
  // The last two cannot happen while the estimate is right; they guard it.
  if (undecided || seventeen < SMALLEST_17_DIGITS || integer_part >= 10 * SMALLEST_18_DIGITS) {
    return format_exponent_exact(value, significant_digits, out);
  }
  int exponent = estimate + one_digit_too_many;
  if (seventeen == SMALLEST_18_DIGITS) {
    seventeen = SMALLEST_17_DIGITS;
    ++exponent;
  }

  switch (significant_digits) {
    case TIME_DIGITS:
      return write_rounded(negative, seventeen, exponent, TIME_DIGITS, out);
    case VALUE_DIGITS:
      return write_rounded(negative, seventeen, exponent, VALUE_DIGITS, out);
    default:
      return write_rounded(negative, seventeen, exponent, significant_digits, out);
  }
}

}  // namespace

int format_exponent(double value, int significant_digits, char* out) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // One comparison for the everyday range; it leaves out zeros, subnormals,
  // infinities and not-a-numbers too.
  const std::uint64_t row = exponent_row(bits & ~SIGN_BIT);
  if (row < EXPONENT_ROW_COUNT) {
    if (significant_digits == TIME_DIGITS)
      return format_everyday<TIME_DIGITS>(value, bits, EVERYDAY_ROWS<TIME_DIGITS>[row], out);
    if (significant_digits == VALUE_DIGITS)
      return format_everyday<VALUE_DIGITS>(value, bits, EVERYDAY_ROWS<VALUE_DIGITS>[row], out);
  }
  return format_wide(value, significant_digits, out);
}
