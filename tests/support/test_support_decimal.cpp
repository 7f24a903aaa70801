#include "test_support_decimal.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t SIGN_BIT = 0x8000000000000000u;
constexpr std::uint64_t FRACTION_MASK = 0x000FFFFFFFFFFFFFu;
constexpr std::uint64_t INDEFINITE_NAN_BITS = 0xFFF8000000000000u;
constexpr std::size_t FIRST_ROUNDING_DIGITS = 17;

// Unsigned integer in base 10^9, least significant limb first: enough to
// hold 2^53 * 2^971 or 2^53 * 5^1074 exactly.
using BigDecimal = std::vector<std::uint32_t>;
constexpr std::uint32_t LIMB_BASE = 1000000000u;

void multiply(BigDecimal& number, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : number) {
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product % LIMB_BASE);
    carry = product / LIMB_BASE;
  }
  while (carry > 0) {
    number.push_back(static_cast<std::uint32_t>(carry % LIMB_BASE));
    carry /= LIMB_BASE;
  }
}

// Multiplies by base^count, `chunk` factors at a time (base^chunk < 2^32).
void multiply_by_power(BigDecimal& number, std::uint32_t base, int count, int chunk) {
  std::uint32_t chunk_factor = 1;
  for (int i = 0; i < chunk; ++i) chunk_factor *= base;
  for (; count >= chunk; count -= chunk) multiply(number, chunk_factor);
  for (; count > 0; --count) multiply(number, base);
}

std::string decimal_text(const BigDecimal& number) {
  std::string text = std::to_string(number.back());
  for (std::size_t i = number.size() - 1; i-- > 0;) {
    const std::string limb = std::to_string(number[i]);
    text += std::string(9 - limb.size(), '0') + limb;
  }
  return text;
}

// Adds one to the last digit, carrying through nines; returns true when the
// digits overflowed into a new leading 1 (the text keeps its length).
bool increment(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  digits[0] = '1';
  return true;
}

std::string marker_text(std::uint64_t bits, int significant_digits) {
  std::string filled = (bits & FRACTION_MASK) == 0   ? "1#INF"
                       : bits == INDEFINITE_NAN_BITS ? "1#IND"
                                                     : "1#QNAN";
  if (static_cast<int>(filled.size()) < significant_digits)
    filled.append(static_cast<std::size_t>(significant_digits) - filled.size(), '0');
  return exponent_form_text((bits & SIGN_BIT) != 0, filled, 0);
}

// The first rounding: 17 digits, half away from zero, with `tie` deciding
// an exact half.
ExactDecimal first_rounding(const ExactDecimal& exact, SeventeenDigitTie tie) {
  ExactDecimal rounded = exact;
  if (exact.digits.size() <= FIRST_ROUNDING_DIGITS) {
    rounded.digits.append(FIRST_ROUNDING_DIGITS - exact.digits.size(), '0');
    return rounded;
  }
  rounded.digits.resize(FIRST_ROUNDING_DIGITS);
  // The digits have no trailing zeros, so a tie is exactly 18 ending in 5.
  const bool exact_tie = exact.digits.size() == FIRST_ROUNDING_DIGITS + 1 &&
                         exact.digits[FIRST_ROUNDING_DIGITS] == '5';
  bool up = exact.digits[FIRST_ROUNDING_DIGITS] >= '5';
  if (exact_tie && tie == SeventeenDigitTie::to_even) up = (rounded.digits.back() - '0') % 2 == 1;
  if (exact_tie && tie == SeventeenDigitTie::toward_zero) up = false;
  if (up && increment(rounded.digits)) ++rounded.exponent;
  return rounded;
}

}  // namespace

std::string exponent_form_text(bool negative, const std::string& digits, int exponent) {
  char exponent_text[16];
  std::snprintf(exponent_text, sizeof exponent_text, "e%c%03d", exponent < 0 ? '-' : '+',
                std::abs(exponent));
  // Appended piece by piece: GCC 12 warns falsely about "-" + string at -O3
  // (its bug 105651).
  std::string text = negative ? "-" : "";
  text += digits[0];
  text += '.';
  text.append(digits, 1);
  return text + exponent_text;
}

ExactDecimal exact_decimal(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t significand = bits & FRACTION_MASK;
  int binary_exponent = -1074;
  if (biased != 0) {
    significand |= std::uint64_t{1} << 52;
    binary_exponent = biased - 1075;
  }
  BigDecimal number = {static_cast<std::uint32_t>(significand % LIMB_BASE),
                       static_cast<std::uint32_t>(significand / LIMB_BASE % LIMB_BASE),
                       static_cast<std::uint32_t>(significand / LIMB_BASE / LIMB_BASE)};
  while (number.size() > 1 && number.back() == 0) number.pop_back();

  // m * 2^-n = m * 5^n * 10^-n: multiplying by fives keeps it an integer.
  int power_of_ten = 0;
  if (binary_exponent >= 0) {
    multiply_by_power(number, 2, binary_exponent, 31);
  } else {
    multiply_by_power(number, 5, -binary_exponent, 13);
    power_of_ten = binary_exponent;
  }
  ExactDecimal exact = {decimal_text(number), 0};
  while (exact.digits.back() == '0') {
    exact.digits.pop_back();
    ++power_of_ten;
  }
  exact.exponent = power_of_ten + static_cast<int>(exact.digits.size()) - 1;
  return exact;
}

std::string reference_number_form(const ExactDecimal& exact, bool negative, int significant_digits,
                                  SeventeenDigitTie tie) {
  const ExactDecimal seventeen = first_rounding(exact, tie);
  // The second rounding: cut the 17-digit form, half up on the next digit.
  const std::size_t kept = static_cast<std::size_t>(significant_digits);
  std::string shown = seventeen.digits.substr(0, kept);
  int exponent = seventeen.exponent;
  if (kept < FIRST_ROUNDING_DIGITS && seventeen.digits[kept] >= '5' && increment(shown)) {
    ++exponent;
  }
  return exponent_form_text(negative, shown, exponent);
}

std::string reference_number_form(double value, int significant_digits, SeventeenDigitTie tie) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (((bits >> 52) & 0x7FF) == 0x7FF) return marker_text(bits, significant_digits);
  if ((bits & ~SIGN_BIT) == 0)
    return exponent_form_text(false, std::string(significant_digits, '0'), 0);
  return reference_number_form(exact_decimal(value), (bits & SIGN_BIT) != 0, significant_digits,
                               tie);
}
