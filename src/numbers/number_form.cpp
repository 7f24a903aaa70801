/*
 * Dispatches on the digit count to a fixed-count path, which tries the one-multiplication everyday
 * digits first and hands whatever it leaves undecided to the exact path.
 */
#include "number_form.h"

#include <cassert>
#include <cmath>

#include "number_form_everyday.h"
#include "number_form_exact.h"
#include "number_form_layout.h"

namespace {

template <int DIGITS>
[[gnu::always_inline]] inline int format_digits(double value, char* out) {
  EverydayDigits shown;
  if (everyday_digits<DIGITS>(value, shown)) [[likely]]
    return write_digits<DIGITS>(std::signbit(value), shown.kept, shown.exponent, out);
  // Zeros, infinities, not-a-numbers, magnitudes outside the everyday range and products too near
  // a half all end up here.
  return format_exponent_exact(value, DIGITS, out);
}

}  // namespace

int format_exponent(double value, int significant_digits, char* out) {
  // Any other count would be written with six digits, silently.
  assert(significant_digits == TIME_DIGITS || significant_digits == VALUE_DIGITS);
  if (significant_digits == TIME_DIGITS) return format_digits<TIME_DIGITS>(value, out);
  return format_digits<VALUE_DIGITS>(value, out);
}
