#pragma once

// The number form's layout (number_form.h): from the digits to be shown,
// as an integer, and a decimal exponent to the text. The digit paths
// (number_form_everyday.h, number_form_exact.h) work out what to show;
// only this unit knows how it looks.

#include <array>
#include <cstdint>
#include <cstring>

#include "number_form.h"
#include "powers_of_ten.h"
#include "wide_multiply.h"

// The decimal exponents a double can show: that of the smallest subnormal,
// 4.9e-324, to that of the largest double, 1.8e308 (no rounding carries it
// further: 9.9999999e308 is far above it).
inline constexpr int SMALLEST_EXPONENT = -324;
inline constexpr int LARGEST_EXPONENT = 308;

// An exponent's sign and three digits, as "+005" or "-324".
using ExponentText = std::array<char, 4>;

// Every exponent's text, made once by the compiler, so that writing one is
// a copy rather than arithmetic and a branch.
inline constexpr auto EXPONENT_TEXTS = [] {
  std::array<ExponentText, LARGEST_EXPONENT - SMALLEST_EXPONENT + 1> texts{};
  for (int exponent = SMALLEST_EXPONENT; exponent <= LARGEST_EXPONENT; ++exponent) {
    const int magnitude = exponent < 0 ? -exponent : exponent;
    ExponentText& text = texts[static_cast<std::size_t>(exponent - SMALLEST_EXPONENT)];
    text[0] = exponent < 0 ? '-' : '+';
    text[1] = static_cast<char>('0' + magnitude / 100);
    text[2] = static_cast<char>('0' + magnitude / 10 % 10);
    text[3] = static_cast<char>('0' + magnitude % 10);
  }
  return texts;
}();

constexpr const ExponentText& exponent_text(int exponent) {
  return EXPONENT_TEXTS[static_cast<std::size_t>(exponent - SMALLEST_EXPONENT)];
}

inline constexpr char DIGIT_PAIRS[201] =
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

// "d.d" for every leading pair of digits, and "dde" for every last pair,
// each in four bytes whose last one the next write covers.
inline constexpr auto LEADING_PAIRS = [] {
  std::array<std::array<char, 4>, 100> texts{};
  for (int pair = 0; pair < 100; ++pair) {
    texts[static_cast<std::size_t>(pair)] = {static_cast<char>('0' + pair / 10), '.',
                                             static_cast<char>('0' + pair % 10), '0'};
  }
  return texts;
}();
inline constexpr auto LAST_PAIRS = [] {
  std::array<std::array<char, 4>, 100> texts{};
  for (int pair = 0; pair < 100; ++pair) {
    texts[static_cast<std::size_t>(pair)] = {static_cast<char>('0' + pair / 10),
                                             static_cast<char>('0' + pair % 10), 'e', '0'};
  }
  return texts;
}();

// Writes `kept`, exactly DIGITS (8 or 6) digits, as "d.ddddddde" and the
// exponent's text, after a minus sign if `negative`. The digits are taken
// pair by pair from the left, one multiplication each. The low 64 bits of
// kept * ceil(2^64 / 10^DIGITS) are the fraction kept / 10^DIGITS in units
// of 2^-64, over by less than kept units. Times 100, the next pair is the
// high word, and the low word the fraction of the digits left, its excess
// a hundred times larger; the spacing of the values that fraction can take
// grows a hundredfold too, and as kept * 10^DIGITS < 2^64 the excess stays
// below the spacing, so no pair is ever one too large. Each write is a
// whole pair or text, in an order where any byte written past what a text
// needs is covered by the next write, and none past the end. Returns the
// length of the text.
template <int DIGITS>
[[gnu::always_inline]] inline int write_digits(bool negative, std::uint32_t kept,
                                               ExponentText exponent, char* out) {
  static_assert(DIGITS == TIME_DIGITS || DIGITS == VALUE_DIGITS);
  static_assert(INTEGER_POWERS_OF_TEN[DIGITS] < (std::uint64_t{1} << 32),
                "kept * 10^DIGITS < 2^64");
  char* cursor = out;
  *cursor = '-';
  cursor += negative;
  char* const end = cursor + 1 + DIGITS;  // where the exponent begins
  constexpr std::uint64_t RECIPROCAL = ~std::uint64_t{0} / INTEGER_POWERS_OF_TEN[DIGITS] + 1;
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
  std::memcpy(end + 1, exponent.data(), 4);
  return static_cast<int>(end + 5 - out);
}

// Infinities and not-a-numbers, chosen by the bits of `value`: the marker
// stands where the digits would, its first character before the point,
// filled out with zeros to `significant_digits` (a longer marker is never
// cut), exponent "e+000".
int write_non_finite(double value, int significant_digits, char* out);

// Zero of either sign, written unsigned.
int write_zero(int significant_digits, char* out);
