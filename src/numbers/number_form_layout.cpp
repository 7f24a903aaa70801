/*
 * Writes the two forms that have no digits to round, zeros and non-finite values, both closed by
 * "e+000" from the shared exponent table.
 */
#include "number_form_layout.h"

#include <bit>

namespace {

constexpr std::uint64_t SIGN_BIT = 0x8000000000000000u;
constexpr std::uint64_t FRACTION_MASK = 0x000FFFFFFFFFFFFFu;
// The one not-a-number that invalid arithmetic yields on x86; the old
// runtime calls it "indefinite" and prints it apart from the others.
constexpr std::uint64_t INDEFINITE_NAN_BITS = 0xFFF8000000000000u;

char* write_exponent_zero(char* out) {
  out[0] = 'e';
  std::memcpy(out + 1, exponent_text(0).data(), 4);
  return out + 5;
}

}  // namespace

int write_non_finite(double value, int significant_digits, char* out) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  char* cursor = out;
  if (bits & SIGN_BIT) *cursor++ = '-';
  const char* marker;
  // Callers pass only non-finite values here, so a zero fraction means infinity.
  if ((bits & FRACTION_MASK) == 0) {
    marker = "1#INF";
  } else if (bits == INDEFINITE_NAN_BITS) {
    // Only this exact pattern, sign bit included, counts as indefinite.
    marker = "1#IND";
  } else {
    marker = "1#QNAN";
  }
  const int marker_length = static_cast<int>(std::strlen(marker));
  *cursor++ = marker[0];
  *cursor++ = '.';
  std::memcpy(cursor, marker + 1, static_cast<std::size_t>(marker_length - 1));
  cursor += marker_length - 1;
  // For example, "1#INF" has 5 characters, so 8 digits give "1.#INF000e+000" and 6 give
  // "1.#INF0e+000".
  for (int filled = marker_length; filled < significant_digits; ++filled) *cursor++ = '0';
  cursor = write_exponent_zero(cursor);
  return static_cast<int>(cursor - out);
}

int write_zero(int significant_digits, char* out) {
  char* cursor = out;
  *cursor++ = '0';
  *cursor++ = '.';
  // The count must be at least 1; for example, 6 gives "0.00000e+000".
  std::memset(cursor, '0', static_cast<std::size_t>(significant_digits - 1));
  cursor += significant_digits - 1;
  cursor = write_exponent_zero(cursor);
  return static_cast<int>(cursor - out);
}
