#include "number_form_exact.h"

#include <charconv>
#include <cmath>

#include "number_form.h"
#include "number_form_layout.h"
#include "powers_of_ten.h"

namespace {

// The second rounding, half up on the first digit dropped from the 17,
// carrying through nines (a carry out of the leading digit raises the
// exponent), then the layout.
template <int DIGITS>
int round_and_write(bool negative, SeventeenDigits first, char* out) {
  constexpr std::uint64_t DROPPED = INTEGER_POWERS_OF_TEN[17 - DIGITS];
  std::uint64_t kept = first.digits / DROPPED;
  kept += first.digits - kept * DROPPED >= DROPPED / 2;
  int exponent = first.exponent;
  if (kept == INTEGER_POWERS_OF_TEN[DIGITS]) {
    kept = INTEGER_POWERS_OF_TEN[DIGITS - 1];
    ++exponent;
  }
  return write_digits<DIGITS>(negative, static_cast<std::uint32_t>(kept), exponent_text(exponent),
                              out);
}

}  // namespace

SeventeenDigits seventeen_digits(double value) {
  // "d.dddddddddddddddde+XX", exact, except that to_chars breaks an exact
  // tie to even, not away from zero. A double is m * 2^e with m odd and
  // m < 2^53. For e >= 0 it is an integer, which ends in 5 only for e = 0,
  // and then has at most 16 digits. For e = -q its significant digits are
  // those of the odd integer N = m * 5^q; a tie has 18, so 5^q = N / m >
  // 10^17 / 2^53 > 11, q >= 2, and N is an odd multiple of 25, ending in 25
  // or 75.
  char text[40];
  const std::to_chars_result converted =
      std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 16);
  std::uint64_t digits = static_cast<std::uint64_t>(text[0] - '0');
  for (int i = 2; i < 18; ++i) digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
  int exponent = 0;
  for (const char* c = text + 20; c < converted.ptr; ++c) exponent = exponent * 10 + (*c - '0');
  if (text[19] == '-') exponent = -exponent;
  return {digits, exponent};
}

int format_exponent_exact(double value, int significant_digits, char* out) {
  if (!std::isfinite(value)) return write_non_finite(value, significant_digits, out);
  if (value == 0) return write_zero(significant_digits, out);
  const bool negative = std::signbit(value);
  if (significant_digits == TIME_DIGITS)
    return round_and_write<TIME_DIGITS>(negative, seventeen_digits(value), out);
  return round_and_write<VALUE_DIGITS>(negative, seventeen_digits(value), out);
}
