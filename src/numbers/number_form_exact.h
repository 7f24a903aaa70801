#pragma once

// The number form's exact path (number_form.h): every double, the slow and
// plainly exact way. The first rounding is std::to_chars's, the second is
// done on the integer of its 17 digits. The everyday path
// (number_form_everyday.h) leaves to it every value it cannot decide, and
// every magnitude outside its range; tests and benchmarks compare the two.

#include <cstdint>

// The first rounding of a finite non-zero value's magnitude: its 17
// significant digits as an integer, 10^16 <= digits < 10^17, and the
// decimal exponent of the first digit. Half away from zero, except that a
// magnitude exactly half-way between two 17-digit decimals goes to the one
// whose last digit is even, as std::to_chars rounds. That never shows in
// the digits the tool writes: such a value ends in 25 or 75 (see the .cpp),
// so the two candidates differ in their 17th digit alone (2 or 3, 7 or 8),
// and the second rounding, which reads only the ninth or seventh, comes out
// the same either way.
struct SeventeenDigits {
  std::uint64_t digits;
  int exponent;
};
SeventeenDigits seventeen_digits(double value);

// format_exponent's contract, for any value: TIME_DIGITS or VALUE_DIGITS
// digits from the 17 above, infinities, not-a-numbers and zeros included.
int format_exponent_exact(double value, int significant_digits, char* out);
