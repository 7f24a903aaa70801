#pragma once

// Test support, not part of the tool: a slow and plainly exact reference for
// the number form, shared by its unit tests and its fuzzing harness. It
// expands a double into its exact decimal digits with a small big integer
// and does both roundings on that digit text.

#include <string>

// The exact value of a finite non-zero double, sign aside: its significant
// digits (no leading or trailing zeros) and the decimal exponent of the
// first one. 0.375 gives {"375", -1}.
struct ExactDecimal {
  std::string digits;
  int exponent;
};
ExactDecimal exact_decimal(double value);

// The number form's layout of `digits` (at least one) with the decimal
// exponent of the first: "-1.25e+003" for (true, "125", 3).
std::string exponent_form_text(bool negative, const std::string& digits, int exponent);

// How the first rounding, to 17 digits, treats a value exactly half-way
// between two 17-digit decimals (18 significant digits, the last a 5).
enum class SeventeenDigitTie { to_even, away_from_zero, toward_zero };

// The text number_form.h promises for `value` with `significant_digits`
// (1 to 17) digits, any double included: both roundings done on the exact
// digits, the markers for infinities and not-a-numbers, unsigned zeros.
std::string reference_number_form(double value, int significant_digits,
                                  SeventeenDigitTie tie = SeventeenDigitTie::to_even);

// The same for a finite non-zero value given as its exact decimal and its
// sign, so that a caller trying many digit counts expands it only once.
std::string reference_number_form(const ExactDecimal& exact, bool negative, int significant_digits,
                                  SeventeenDigitTie tie = SeventeenDigitTie::to_even);
