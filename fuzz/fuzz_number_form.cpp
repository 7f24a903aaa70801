// Takes every 8 input bytes as the bit pattern of a double, so infinities,
// every not-a-number payload and subnormals all occur, and checks:
// format_exponent equals format_exponent_exact for both digit counts the
// tool writes, format_exponent_exact equals the slow reference of
// test_support_decimal, which expands the double into its exact decimal
// digits with a small big integer and rounds twice on the text, and the
// exact path's first rounding equals the reference's 17 digits. Neither
// output may exceed NUMBER_FORM_MAX bytes. Besides the raw patterns, each 8 bytes also yield
// doubles next to a half-way point of the first rounding and one exactly on
// it, which raw patterns almost never hit and where a fast rounding is most
// likely to slip, and doubles next to a half-way point of the second
// rounding to 8 or 6 digits.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "number_form.h"
#include "number_form_exact.h"
#include "test_support_decimal.h"

namespace {

constexpr std::uint64_t SIGN_BIT = 0x8000000000000000u;

// Written past the returned length means bytes written that were not
// reported; this fill shows it.
constexpr char UNTOUCHED = '\x7f';

using Formatter = int (*)(double, int, char*);

// Runs one formatter into a buffer of exactly NUMBER_FORM_MAX bytes on the
// heap, so AddressSanitizer sees any byte written beyond it.
std::string run_formatter(Formatter formatter, const char* name, double value, std::uint64_t bits,
                          int digit_count) {
  static char* const out = static_cast<char*>(std::malloc(NUMBER_FORM_MAX));
  std::memset(out, UNTOUCHED, NUMBER_FORM_MAX);
  const int length = formatter(value, digit_count, out);
  if (length <= 0 || length > NUMBER_FORM_MAX) {
    std::fprintf(stderr, "%s(bits %016llx, %d digits) returned length %d\n", name,
                 static_cast<unsigned long long>(bits), digit_count, length);
    std::abort();
  }
  for (int i = length; i < NUMBER_FORM_MAX; ++i) {
    if (out[i] != UNTOUCHED) {
      std::fprintf(stderr, "%s(bits %016llx, %d digits) wrote byte %d past its length %d\n", name,
                   static_cast<unsigned long long>(bits), digit_count, i, length);
      std::abort();
    }
  }
  return std::string(out, static_cast<std::size_t>(length));
}

// The digit counts the tool writes, the only ones format_exponent takes.
constexpr int TOOL_DIGIT_COUNTS[] = {TIME_DIGITS, VALUE_DIGITS};

void check_value(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  const bool finite_nonzero = std::isfinite(value) && value != 0;
  const bool negative = (bits & SIGN_BIT) != 0;
  // Expanded once for every digit count.
  const ExactDecimal expansion = finite_nonzero ? exact_decimal(value) : ExactDecimal{};
  for (const int digit_count : TOOL_DIGIT_COUNTS) {
    const std::string fast =
        run_formatter(format_exponent, "format_exponent", value, bits, digit_count);
    const std::string exact =
        run_formatter(format_exponent_exact, "format_exponent_exact", value, bits, digit_count);
    if (fast != exact) {
      std::fprintf(stderr, "bits %016llx, %d digits: format_exponent \"%s\", exact \"%s\"\n",
                   static_cast<unsigned long long>(bits), digit_count, fast.c_str(), exact.c_str());
      std::abort();
    }
    const std::string expected = finite_nonzero
                                     ? reference_number_form(expansion, negative, digit_count)
                                     : reference_number_form(value, digit_count);
    if (exact != expected) {
      std::fprintf(
          stderr, "bits %016llx, %d digits: format_exponent_exact \"%s\", expected \"%s\"\n",
          static_cast<unsigned long long>(bits), digit_count, exact.c_str(), expected.c_str());
      std::abort();
    }
  }
  if (!finite_nonzero) return;
  // The first rounding alone, which the digits shown hide in most cases.
  const SeventeenDigits first = seventeen_digits(value);
  const std::string seventeen =
      exponent_form_text(negative, std::to_string(first.digits), first.exponent);
  const std::string expected = reference_number_form(expansion, negative, 17);
  if (seventeen != expected) {
    std::fprintf(stderr, "bits %016llx: 17 digits \"%s\", expected \"%s\"\n",
                 static_cast<unsigned long long>(bits), seventeen.c_str(), expected.c_str());
    std::abort();
  }
}

void check_double(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  check_value(bits);
}

// The doubles nearest to the point half-way between two 17-digit decimals
// next to `value`: where a fast first rounding is most likely to go wrong.
void check_near_half_way(double value) {
  if (!std::isfinite(value) || value == 0) return;
  char text[40];
  std::snprintf(text, sizeof text, "%.16e", value);
  char* const exponent_mark = std::strchr(text, 'e');
  std::string half_way(text, exponent_mark);
  half_way += '5';
  half_way += exponent_mark;
  const double nearest = std::strtod(half_way.c_str(), nullptr);
  const double neighbours[3] = {nearest, std::nextafter(nearest, -INFINITY),
                                std::nextafter(nearest, INFINITY)};
  for (double neighbour : neighbours) check_double(neighbour);
}

// The same for the half-way points of the second rounding, where the
// digits shown change: "d.dddddd5" for eight digits, "d.dddd5" for six.
void check_near_shown_half_way(double value) {
  if (!std::isfinite(value) || value == 0) return;
  for (const int digit_count : TOOL_DIGIT_COUNTS) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*e", digit_count - 1, value);
    char* const exponent_mark = std::strchr(text, 'e');
    std::string half_way(text, exponent_mark);
    half_way += '5';
    half_way += exponent_mark;
    double nearby = std::strtod(half_way.c_str(), nullptr);
    check_double(nearby);
    for (int step = 0; step < 2; ++step) check_double(nearby = std::nextafter(nearby, -INFINITY));
    nearby = std::strtod(half_way.c_str(), nullptr);
    for (int step = 0; step < 2; ++step) check_double(nearby = std::nextafter(nearby, INFINITY));
  }
}

// A double whose exact value has 18 significant digits ending in 5, so the
// first rounding is an exact tie, made from `seed`. Such a value is N * 2^-k
// with N odd, N * 5^k between 10^17 and 10^18 and N below 2^53.
void check_exact_tie(std::uint64_t seed) {
  const int k = 2 + static_cast<int>(seed % 24);
  std::uint64_t power_of_five = 1;
  for (int i = 0; i < k; ++i) power_of_five *= 5;
  const std::uint64_t smallest_18_digits = 100000000000000000u;
  const std::uint64_t lowest = (smallest_18_digits + power_of_five - 1) / power_of_five;
  std::uint64_t highest = (10 * smallest_18_digits - 1) / power_of_five;
  if (highest >= std::uint64_t{1} << 53) highest = (std::uint64_t{1} << 53) - 1;
  if (lowest > highest) return;
  std::uint64_t odd = lowest + (seed >> 5) % (highest - lowest + 1);
  if (odd % 2 == 0) odd = odd < highest ? odd + 1 : odd - 1;
  if (odd < lowest || odd % 2 == 0) return;
  const double tie = std::ldexp(static_cast<double>(odd), -k) * ((seed >> 63) ? -1.0 : 1.0);
  // The first rounding's 17 digits show the tie itself.
  check_double(tie);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at < size; at += 8) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, data + at, size - at < 8 ? size - at : 8);
    check_value(bits);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    check_near_half_way(value);
    check_near_shown_half_way(value);
    check_exact_tie(bits);
  }
  return 0;
}
