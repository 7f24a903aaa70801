#pragma once

// The short paths of the number grammar (number_reader.h): the shapes that
// result files and most inputs hold, read several bytes at a time. Inline,
// because the loader calls them for every number and the end of one number
// is where the next search begins: a call returning through memory would
// put a store and a load on that chain. Anything else they leave, having
// decided nothing, to the general scan, which reads one byte at a time.

#include <bit>
#include <cstdint>
#include <cstring>

#include "powers_of_ten.h"

namespace short_number {

// The bytes a short path may look at from the start of a number: at most
// 22 (a sign, seven digits, a point, seven digits, an exponent letter and
// sign and four digits), rounded up.
inline constexpr int REACH = 32;

// Integers up to 2^53 are exact doubles, and so are the powers of ten up to
// 1e22 (powers_of_ten.h); one IEEE multiply or divide of two exact operands
// rounds correctly.
inline constexpr std::uint64_t MAX_EXACT_SIGNIFICAND = std::uint64_t{1} << 53;

// The exact powers of ten, 10^0 to 10^22, by their exponent.
inline constexpr const double* EXACT_POWERS_OF_TEN = DOUBLE_POWER_TABLE - DOUBLE_POWER_TABLE_FIRST;

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The sign goes in as a bit, not as a branch: in measured data it is a coin
// toss, which a branch would mispredict half the time. `magnitude` must
// have its sign bit clear.
inline double with_sign(double magnitude, bool negative) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) |
                               (std::uint64_t{negative} << 63));
}

// The nearest double to significand * 10^exponent when both operands are
// exact doubles; false, with nothing decided, otherwise.
[[gnu::always_inline]] inline bool convert_exact_operands(std::uint64_t significand, int exponent,
                                                          double& magnitude) {
  if (significand > MAX_EXACT_SIGNIFICAND || exponent < -MAX_EXACT_POWER_OF_TEN ||
      exponent > MAX_EXACT_POWER_OF_TEN)
    return false;
  const double exact = static_cast<double>(significand);
  magnitude =
      exponent < 0 ? exact / EXACT_POWERS_OF_TEN[-exponent] : exact * EXACT_POWERS_OF_TEN[exponent];
  return true;
}

// Eight bytes as one word, the first byte lowest.
inline std::uint64_t load_eight(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped |= ((word >> (8 * i)) & 0xFF) << (8 * (7 - i));
    word = swapped;
  }
  return word;
}

constexpr std::uint64_t each_byte(std::uint8_t byte) { return 0x0101010101010101u * byte; }

// The top bit of each byte of `word` that is not a decimal digit, with no
// branch per byte. A byte is a digit when its xor with '0' is below 10: its
// top bit clear, and its low seven bits plus 0x76 (which cannot carry into
// the next byte) below 0x80.
constexpr std::uint64_t not_digit_bits(std::uint64_t word) {
  const std::uint64_t offset = word ^ each_byte('0');
  return (((offset & each_byte(0x7F)) + each_byte(0x76)) | offset) & each_byte(0x80);
}

// How many of the eight bytes of `word`, from the first, are digits (0 to 8).
constexpr int leading_digit_count(std::uint64_t word) {
  return std::countr_zero(not_digit_bits(word)) / 8;  // 64 / 8 when all are
}

// The value of the first `count` (1 to 8) bytes of `word`, all digits.
// Moving them to the top of the word leaves zeros in front, so the digits
// are read as one eight-digit number: pairs, then all eight, each step a
// multiplication over all lanes at once.
constexpr std::uint64_t digits_value(std::uint64_t word, int count) {
  std::uint64_t digits = (word ^ each_byte('0')) << (8 * (8 - count));
  digits = digits * 10 + (digits >> 8);  // byte 2i: the pair of digits 2i, 2i + 1
  constexpr std::uint64_t PAIR_MASK = 0x000000FF000000FFu;
  const std::uint64_t pairs_0_2 = digits & PAIR_MASK;
  const std::uint64_t pairs_1_3 = (digits >> 16) & PAIR_MASK;
  // The top halves of the two products add up to
  // pair0 * 10^6 + pair1 * 10^4 + pair2 * 10^2 + pair3.
  return (pairs_0_2 * (100 + (std::uint64_t{1000000} << 32)) +
          pairs_1_3 * (1 + (std::uint64_t{10000} << 32))) >>
         32;
}

// The shape of every number in result files: one digit, a point,
// FRACTION_DIGITS digits (1 to 7), "e" or "E", a sign and three digits,
// then a byte that cannot extend the number. `p` is past the number's sign
// and `fraction_word` holds the eight bytes after the point. The end lies
// a fixed distance from `p`, so finding the next number need not wait for
// the arithmetic here. Returns the end, or nullptr for any other text.
template <int FRACTION_DIGITS>
[[gnu::always_inline]] inline const char* scan_scientific(const char* p,
                                                          std::uint64_t fraction_word,
                                                          double& magnitude) {
  const char* const exponent_mark = p + 2 + FRACTION_DIGITS;
  const std::uint64_t exponent_word = load_eight(exponent_mark);
  // Bytes 0 and 1: e or E (0xDF folds e into E and nothing else into it),
  // then a sign. Bytes 2 to 4 digits, byte 5 not.
  const std::uint64_t head = exponent_word & 0xFFDF;
  constexpr std::uint64_t E_PLUS = 0x2B45;
  constexpr std::uint64_t E_MINUS = 0x2D45;
  constexpr std::uint64_t DIGITS_THEN_END = 0x0000808080800000u;
  constexpr std::uint64_t END_ONLY = 0x0000800000000000u;
  if ((head != E_PLUS && head != E_MINUS) ||
      (not_digit_bits(exponent_word) & DIGITS_THEN_END) != END_ONLY)
    return nullptr;
  // The three digits d2 d3 d4 in the low bytes of `digits`; pairs of them
  // in one step, as digits_value does: byte 0 becomes 10 * d2 + d3.
  const std::uint64_t digits = (exponent_word ^ each_byte('0')) >> 16;
  const std::uint64_t pairs = digits * 10 + (digits >> 8);
  const int explicit_exponent = static_cast<int>((pairs & 0xFF) * 10 + ((digits >> 16) & 0xFF));
  const int negative = head == E_MINUS;
  // Negated without a branch: (x ^ -1) + 1 is -x, (x ^ 0) + 0 is x.
  const int exponent = ((explicit_exponent ^ -negative) + negative) - FRACTION_DIGITS;
  const std::uint64_t significand =
      static_cast<std::uint64_t>(p[0] - '0') * INTEGER_POWERS_OF_TEN[FRACTION_DIGITS] +
      digits_value(fraction_word, FRACTION_DIGITS);
  // At most eight digits: always an exact double.
  static_assert(INTEGER_POWERS_OF_TEN[7] * 10 <= MAX_EXACT_SIGNIFICAND);
  if (static_cast<unsigned>(exponent + MAX_EXACT_POWER_OF_TEN) > 2 * MAX_EXACT_POWER_OF_TEN)
    return nullptr;
  const double exact = static_cast<double>(significand);
  magnitude =
      exponent < 0 ? exact / EXACT_POWERS_OF_TEN[-exponent] : exact * EXACT_POWERS_OF_TEN[exponent];
  return exponent_mark + 5;
}

// Reads the number at `text` if it has a short shape: first that of result
// files (above); else one to seven digits, maybe a point and up to seven
// more (fifteen in all, which a double holds exactly), maybe an exponent of
// one to three digits. Either way its value must be one exact
// multiplication or division away. `text` must not be a blank and must have
// REACH bytes after it. Returns the end of the number and sets `value`, as
// the general scan would; or returns nullptr, having decided nothing.
[[gnu::always_inline]] inline const char* scan_short_number(const char* text, double& value) {
  const char* p = text;
  const bool negative = *p == '-';
  p += negative || *p == '+';

  double magnitude;
  if (is_digit(p[0]) && p[1] == '.') {
    const std::uint64_t fraction_word = load_eight(p + 2);
    const char* end = nullptr;
    // A branch on the digit count, which a file's columns make predictable,
    // rather than arithmetic with it: then the end of the number is known
    // without waiting for the digits to be counted.
    switch (leading_digit_count(fraction_word)) {
      case 1:
        end = scan_scientific<1>(p, fraction_word, magnitude);
        break;
      case 2:
        end = scan_scientific<2>(p, fraction_word, magnitude);
        break;
      case 3:
        end = scan_scientific<3>(p, fraction_word, magnitude);
        break;
      case 4:
        end = scan_scientific<4>(p, fraction_word, magnitude);
        break;
      case 5:
        end = scan_scientific<5>(p, fraction_word, magnitude);
        break;
      case 6:
        end = scan_scientific<6>(p, fraction_word, magnitude);
        break;
      case 7:
        end = scan_scientific<7>(p, fraction_word, magnitude);
        break;
      default:
        break;
    }
    if (end != nullptr) {
      value = with_sign(magnitude, negative);
      return end;
    }
  }

  const std::uint64_t integer_word = load_eight(p);
  const int integer_digits = leading_digit_count(integer_word);
  if (integer_digits == 0 || integer_digits == 8) return nullptr;
  std::uint64_t significand = digits_value(integer_word, integer_digits);
  p += integer_digits;
  int exponent = 0;
  if (*p == '.') {
    ++p;
    const std::uint64_t fraction_word = load_eight(p);
    const int fraction_digits = leading_digit_count(fraction_word);
    if (fraction_digits == 8) return nullptr;
    if (fraction_digits > 0) {
      significand = significand * INTEGER_POWERS_OF_TEN[static_cast<std::size_t>(fraction_digits)] +
                    digits_value(fraction_word, fraction_digits);
    }
    p += fraction_digits;
    exponent = -fraction_digits;
  }
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    const int exponent_negative = *q == '-';
    q += exponent_negative || *q == '+';
    int explicit_exponent = 0;
    int exponent_digits = 0;
    for (; exponent_digits < 4 && is_digit(*q); ++exponent_digits, ++q)
      explicit_exponent = explicit_exponent * 10 + (*q - '0');
    // No digits: the general scan takes the exponent letter without them.
    if (exponent_digits == 0 || exponent_digits == 4) return nullptr;
    exponent += (explicit_exponent ^ -exponent_negative) + exponent_negative;
    p = q;
  }

  if (!convert_exact_operands(significand, exponent, magnitude)) return nullptr;
  value = with_sign(magnitude, negative);
  return p;
}

}  // namespace short_number
