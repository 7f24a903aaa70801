#include "number_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "number_form_everyday.h"
#include "number_form_exact.h"
#include "test_support_decimal.h"

namespace {

using FormatFunction = int (*)(double, int, char*);

std::string formatted_with(FormatFunction format, double value, int digits) {
  char buffer[NUMBER_FORM_MAX];
  const int length = format(value, digits, buffer);
  if (length < 0 || length > NUMBER_FORM_MAX) return "<bad length " + std::to_string(length) + ">";
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::string fast(double value, int digits) {
  return formatted_with(format_exponent, value, digits);
}
std::string exact(double value, int digits) {
  return formatted_with(format_exponent_exact, value, digits);
}

double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }
double from_text(const char* text) { return std::strtod(text, nullptr); }
double next_up(double value) {
  return std::nextafter(value, std::numeric_limits<double>::infinity());
}
double next_down(double value) {
  return std::nextafter(value, -std::numeric_limits<double>::infinity());
}

std::string hex_bits(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  return text;
}

// The first rounding of the exact path, laid out as the reference lays out
// 17 digits: "d.dddddddddddddddde+XXX", with the value's sign.
std::string seventeen(double value) {
  const SeventeenDigits first = seventeen_digits(value);
  return exponent_form_text(std::signbit(value), std::to_string(first.digits), first.exponent);
}

struct Expected {
  double value;
  const char* as_time;
  const char* as_value;
};

void expect_both_functions(const Expected& expected) {
  SCOPED_TRACE("input " + hex_bits(expected.value));
  EXPECT_EQ(exact(expected.value, TIME_DIGITS), expected.as_time);
  EXPECT_EQ(fast(expected.value, TIME_DIGITS), expected.as_time);
  EXPECT_EQ(exact(expected.value, VALUE_DIGITS), expected.as_value);
  EXPECT_EQ(fast(expected.value, VALUE_DIGITS), expected.as_value);
}

TEST(NumberForm, ShowsTheDocumentedExamples) {
  const Expected examples[] = {
      {0.0, "0.0000000e+000", "0.00000e+000"},
      {-0.0, "0.0000000e+000", "0.00000e+000"},
      {1.5, "1.5000000e+000", "1.50000e+000"},
      {-1.0, "-1.0000000e+000", "-1.00000e+000"},
      {0.001, "1.0000000e-003", "1.00000e-003"},
      {123456.789, "1.2345679e+005", "1.23457e+005"},
      {9.99999996, "1.0000000e+001", "1.00000e+001"},
      {12345678.5, "1.2345679e+007", "1.23457e+007"},
      {1.00000015, "1.0000002e+000", "1.00000e+000"},
      {1.200005, "1.2000050e+000", "1.20001e+000"},
      {from_bits(1), "4.9406565e-324", "4.94066e-324"},
      {std::numeric_limits<double>::max(), "1.7976931e+308", "1.79769e+308"},
      {4.0 / 3.0, "1.3333333e+000", "1.33333e+000"},
      {2.0 / 3.0, "6.6666667e-001", "6.66667e-001"},
      {-2.0 / 3.0, "-6.6666667e-001", "-6.66667e-001"},
  };
  for (const Expected& example : examples) expect_both_functions(example);
}

TEST(NumberForm, ShowsMarkersForInfinitiesAndNotANumber) {
  const Expected markers[] = {
      {std::numeric_limits<double>::infinity(), "1.#INF000e+000", "1.#INF0e+000"},
      {-std::numeric_limits<double>::infinity(), "-1.#INF000e+000", "-1.#INF0e+000"},
      {from_bits(0x7FF8000000000000u), "1.#QNAN00e+000", "1.#QNANe+000"},
      {from_bits(0xFFF8000000000000u), "-1.#IND000e+000", "-1.#IND0e+000"},
      // Any payload besides the bare quiet bit, or a signalling NaN (shown
      // quiet), is a QNAN whatever the sign.
      {from_bits(0xFFF8000000000001u), "-1.#QNAN00e+000", "-1.#QNANe+000"},
      {from_bits(0xFFFC000000000000u), "-1.#QNAN00e+000", "-1.#QNANe+000"},
      {from_bits(0xFFFFFFFFFFFFFFFFu), "-1.#QNAN00e+000", "-1.#QNANe+000"},
      {from_bits(0x7FF0000000000001u), "1.#QNAN00e+000", "1.#QNANe+000"},
      {from_bits(0xFFF0000000000001u), "-1.#QNAN00e+000", "-1.#QNANe+000"},
      {from_bits(0x7FF4000000000000u), "1.#QNAN00e+000", "1.#QNANe+000"},
      {from_bits(0x7FF8000000000001u), "1.#QNAN00e+000", "1.#QNANe+000"},
      {from_bits(0x7FFFFFFFFFFFFFFFu), "1.#QNAN00e+000", "1.#QNANe+000"},
      {from_bits(0x7FF800000000BEEFu), "1.#QNAN00e+000", "1.#QNANe+000"},
  };
  for (const Expected& marker : markers) expect_both_functions(marker);
}

TEST(NumberForm, IndefiniteIsWhatInvalidArithmeticGivesHere) {
  // The marker is chosen by bit pattern; make sure 0/0 on this machine
  // really is the pattern the old runtime called indefinite.
  volatile double zero = 0.0;
  const double invalid = zero / zero;
  EXPECT_EQ(fast(invalid, TIME_DIGITS), "-1.#IND000e+000");
  EXPECT_EQ(exact(invalid, VALUE_DIGITS), "-1.#IND0e+000");
}

TEST(NumberForm, CarriesThroughNinesIntoTheExponent) {
  const Expected carries[] = {
      // The nearest double to 9.99999995 lies below it (17 digits
      // 9.9999999499999994); the next one up carries.
      {from_text("9.99999995"), "9.9999999e+000", "1.00000e+001"},
      {next_up(from_text("9.99999995")), "1.0000000e+001", "1.00000e+001"},
      {9.999995, "9.9999950e+000", "1.00000e+001"},
      {next_down(9.999995), "9.9999950e+000", "9.99999e+000"},
      {99999.95, "9.9999950e+004", "9.99999e+004"},
      {next_up(99999.95), "9.9999950e+004", "1.00000e+005"},
      {99999.995, "9.9999995e+004", "1.00000e+005"},
      {0.9999995, "9.9999950e-001", "1.00000e+000"},
      {0.99999995, "9.9999995e-001", "1.00000e+000"},
      {99999999.5, "1.0000000e+008", "1.00000e+008"},
      {-99999999.5, "-1.0000000e+008", "-1.00000e+008"},
      {999999.5, "9.9999950e+005", "1.00000e+006"},
      {1e23, "1.0000000e+023", "1.00000e+023"},
      {from_text("9.9999999999999995e-308"), "1.0000000e-307", "1.00000e-307"},
  };
  for (const Expected& carry : carries) expect_both_functions(carry);
}

TEST(NumberForm, RoundsHalfUpOnTheSeventeenDigitForm) {
  const Expected ties[] = {
      // Exact ties in the second rounding go away from zero, not to even.
      {2345665.0, "2.3456650e+006", "2.34567e+006"},
      {-2345665.0, "-2.3456650e+006", "-2.34567e+006"},
      {234566665.0, "2.3456667e+008", "2.34567e+008"},
      {-234566665.0, "-2.3456667e+008", "-2.34567e+008"},
      {0.125, "1.2500000e-001", "1.25000e-001"},
      // Just below a half-way point, yet the 17-digit form is the half.
      {1.200005, "1.2000050e+000", "1.20001e+000"},
      {1.00000015, "1.0000002e+000", "1.00000e+000"},
      {-1.00000015, "-1.0000002e+000", "-1.00000e+000"},
      // One step further down, the 17-digit form falls below the half.
      {next_down(1.200005), "1.2000050e+000", "1.20000e+000"},
      {next_down(1.00000015), "1.0000001e+000", "1.00000e+000"},
      {1.00000005, "1.0000000e+000", "1.00000e+000"},
      {next_up(1.00000005), "1.0000001e+000", "1.00000e+000"},
  };
  for (const Expected& tie : ties) expect_both_functions(tie);
}

TEST(NumberForm, ShowsSmallLargeAndSubnormalMagnitudes) {
  const Expected magnitudes[] = {
      {1e-5, "1.0000000e-005", "1.00000e-005"},
      {0.0001, "1.0000000e-004", "1.00000e-004"},
      {0.3, "3.0000000e-001", "3.00000e-001"},
      {1e22, "1.0000000e+022", "1.00000e+022"},
      {-1e-300, "-1.0000000e-300", "-1.00000e-300"},
      {std::numeric_limits<double>::min(), "2.2250739e-308", "2.22507e-308"},
      {1.5e-310, "1.5000000e-310", "1.50000e-310"},
      {-from_bits(1), "-4.9406565e-324", "-4.94066e-324"},
      {-std::numeric_limits<double>::max(), "-1.7976931e+308", "-1.79769e+308"},
  };
  for (const Expected& magnitude : magnitudes) expect_both_functions(magnitude);
}

TEST(NumberForm, FirstRoundingKeepsSeventeenDigits) {
  EXPECT_EQ(seventeen(0.3), "2.9999999999999999e-001");
  EXPECT_EQ(seventeen(-from_bits(1)), "-4.9406564584124654e-324");
  EXPECT_EQ(seventeen(1.0), "1.0000000000000000e+000");
  EXPECT_EQ(seventeen(-2.0 / 3.0), "-6.6666666666666663e-001");
  EXPECT_EQ(seventeen(std::numeric_limits<double>::max()), "1.7976931348623157e+308");
  EXPECT_EQ(seventeen(std::numeric_limits<double>::min()), "2.2250738585072014e-308");
  // Half away from zero on the 18th digit: 0.1 is 1.000000000000000055511...e-1.
  EXPECT_EQ(seventeen(0.1), "1.0000000000000001e-001");
  // 1e23's nearest double is 9.9999999999999991611392e22, the next one up
  // 1.00000000000000008388608e23.
  EXPECT_EQ(seventeen(1e23), "9.9999999999999992e+022");
  EXPECT_EQ(seventeen(next_up(1e23)), "1.0000000000000001e+023");
  // Nines up to the 16th digit, and nothing carried: 10's neighbour below
  // is 9.99999999999999822364..., 1e-299's nearest 9.999999999999999919...e-300.
  EXPECT_EQ(seventeen(next_down(10.0)), "9.9999999999999982e+000");
  EXPECT_EQ(seventeen(1e-299), "9.9999999999999999e-300");
}

TEST(NumberForm, BreaksAnExactSeventeenDigitTieToEven) {
  // Each exact value has 18 significant digits, the last a 5: half-way
  // between two 17-digit forms. The even one is kept; the digits shown are
  // what they would be from either.
  const struct {
    double value;
    const char* as_17_digits;
    Expected shown;
  } ties[] = {
      {2251799813685246.25,
       "2.2517998136852462e+015",
       {2251799813685246.25, "2.2517998e+015", "2.25180e+015"}},
      {-2251799813685246.25,
       "-2.2517998136852462e+015",
       {-2251799813685246.25, "-2.2517998e+015", "-2.25180e+015"}},
      {1000000000000000.25,
       "1.0000000000000002e+015",
       {1000000000000000.25, "1.0000000e+015", "1.00000e+015"}},
      // An odd 17th digit goes up.
      {1000000000000000.75,
       "1.0000000000000008e+015",
       {1000000000000000.75, "1.0000000e+015", "1.00000e+015"}},
      {0x1p-25, "2.9802322387695312e-008", {0x1p-25, "2.9802322e-008", "2.98023e-008"}},
      {0x3p-25, "8.9406967163085938e-008", {0x3p-25, "8.9406967e-008", "8.94070e-008"}},
  };
  for (const auto& tie : ties) {
    SCOPED_TRACE("input " + hex_bits(tie.value));
    EXPECT_EQ(seventeen(tie.value), tie.as_17_digits);
    expect_both_functions(tie.shown);
  }
}

// Every text either path writes, ending where it says: no byte past it
// changed, on the everyday path, which writes in pieces of four bytes
// whose last byte the next piece covers, and on the exact path, for
// markers, zeros and magnitudes outside the everyday range alike.
TEST(NumberForm, WritesNothingPastTheTextItReturns) {
  std::mt19937_64 random(8);
  std::vector<double> values = {
      0.0,          -0.0,         1.0,         -1.0 / 3.0,
      0.001,        9.99999996,   1e-300,      1e300,
      std::nan(""), from_bits(1), -12345678.5, -std::numeric_limits<double>::infinity()};
  for (int i = 0; i < 20000; ++i)
    values.push_back(
        std::ldexp(static_cast<double>(random() >> 11), -60 + static_cast<int>(random() % 120)) *
        (random() % 2 ? -1 : 1));
  for (const FormatFunction format : {format_exponent, format_exponent_exact}) {
    for (double value : values) {
      for (int digits : {TIME_DIGITS, VALUE_DIGITS}) {
        char buffer[NUMBER_FORM_MAX + 8];
        std::memset(buffer, '~', sizeof buffer);
        const int length = format(value, digits, buffer);
        ASSERT_LE(length, NUMBER_FORM_MAX) << hex_bits(value);
        ASSERT_EQ(reference_number_form(value, digits),
                  std::string(buffer, static_cast<std::size_t>(length)));
        for (int i = length; i < static_cast<int>(sizeof buffer); ++i)
          ASSERT_EQ(buffer[i], '~') << hex_bits(value) << " byte " << i;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// An independent reference: the exact decimal expansion of the double by
// schoolbook big-integer arithmetic, then both roundings on the digit text.

TEST(NumberFormReference, AgreesWithTheDocumentedExamples) {
  EXPECT_EQ(reference_number_form(1.200005, 6), "1.20001e+000");
  EXPECT_EQ(reference_number_form(1.00000015, 8), "1.0000002e+000");
  EXPECT_EQ(reference_number_form(from_bits(1), 8), "4.9406565e-324");
  EXPECT_EQ(reference_number_form(-std::numeric_limits<double>::max(), 6), "-1.79769e+308");
  EXPECT_EQ(reference_number_form(-0.0, 6), "0.00000e+000");
  EXPECT_EQ(reference_number_form(-std::numeric_limits<double>::infinity(), 8), "-1.#INF000e+000");
  EXPECT_EQ(reference_number_form(from_bits(0xFFF8000000000000u), 6), "-1.#IND0e+000");
  EXPECT_EQ(reference_number_form(1000000000000000.25, 17, SeventeenDigitTie::away_from_zero),
            "1.0000000000000003e+015");
  EXPECT_EQ(reference_number_form(1000000000000000.25, 17, SeventeenDigitTie::toward_zero),
            "1.0000000000000002e+015");
  const ExactDecimal smallest = exact_decimal(from_bits(1));
  EXPECT_EQ(smallest.digits.size(), 751u);
  EXPECT_EQ(smallest.digits.substr(0, 6), "494065");
  EXPECT_EQ(smallest.exponent, -324);
}

// Both roundings of the exact path (or the first alone, for 17 digits)
// against the reference.
void expect_exact_matches_reference(double value, int digits, int& failures) {
  const std::string shown = digits == 17 ? seventeen(value) : exact(value, digits);
  const std::string reference = reference_number_form(value, digits);
  if (shown == reference) return;
  ADD_FAILURE() << hex_bits(value) << " with " << digits << " digits: shown " << shown
                << ", reference " << reference;
  ++failures;
}

TEST(NumberFormReference, ExactMatchesBigIntegerExpansionOnRandomDoubles) {
  std::mt19937_64 random(20240611);
  int failures = 0;
  for (int i = 0; i < 60000 && failures < 10; ++i) {
    const double value = from_bits(random());
    if (!std::isfinite(value) || value == 0) continue;
    expect_exact_matches_reference(value, TIME_DIGITS, failures);
    expect_exact_matches_reference(value, VALUE_DIGITS, failures);
    expect_exact_matches_reference(value, 17, failures);
  }
  // Subnormals, with their exact and long expansions.
  for (int i = 0; i < 2000 && failures < 10; ++i) {
    const double value = from_bits(random() & 0x800FFFFFFFFFFFFFu);
    if (value == 0) continue;
    expect_exact_matches_reference(value, TIME_DIGITS, failures);
    expect_exact_matches_reference(value, VALUE_DIGITS, failures);
    expect_exact_matches_reference(value, 17, failures);
  }
}

// Decimal strings sitting on a half-way point of either rounding; the
// double nearest each and its neighbours are the hardest inputs there are.
std::vector<double> values_near_half_way_points(std::mt19937_64& random, int count) {
  std::vector<double> values;
  const char* const tails[] = {"5", "49999999999", "50000000001", "4999999999999999",
                               "5000000000000001"};
  for (int i = 0; i < count; ++i) {
    std::string digits;
    const int kept = (i % 3 == 0) ? TIME_DIGITS : (i % 3 == 1) ? VALUE_DIGITS : 17;
    for (int d = 0; d < kept; ++d) digits += static_cast<char>('0' + random() % 10);
    if (digits[0] == '0') digits[0] = '1' + static_cast<char>(random() % 9);
    // Nines make the rounding carry all the way.
    if (random() % 4 == 0) digits.replace(1, std::string::npos, std::string(kept - 1, '9'));
    digits += tails[random() % (kept == 17 ? 1 : 5)];
    const int exponent = (random() % 4 == 0) ? static_cast<int>(random() % 630) - 322
                                             : static_cast<int>(random() % 40) - 20;
    const std::string text =
        digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(exponent);
    const double value = from_text(text.c_str());
    values.push_back(value);
    values.push_back(next_up(value));
    values.push_back(next_down(value));
    values.push_back(-next_up(next_up(value)));
  }
  return values;
}

TEST(NumberFormReference, ExactMatchesBigIntegerExpansionNearHalfWayPoints) {
  std::mt19937_64 random(77);
  int failures = 0;
  for (double value : values_near_half_way_points(random, 5000)) {
    if (!std::isfinite(value) || value == 0) continue;
    expect_exact_matches_reference(value, TIME_DIGITS, failures);
    expect_exact_matches_reference(value, VALUE_DIGITS, failures);
    expect_exact_matches_reference(value, 17, failures);
    if (failures >= 10) break;
  }
}

// ---------------------------------------------------------------------------
// The fast path against the exact one.

void expect_fast_matches_exact(double value, int digits, int& failures) {
  char fast_text[NUMBER_FORM_MAX];
  char exact_text[NUMBER_FORM_MAX];
  const int fast_length = format_exponent(value, digits, fast_text);
  const int exact_length = format_exponent_exact(value, digits, exact_text);
  if (fast_length == exact_length && std::memcmp(fast_text, exact_text, fast_length) == 0) return;
  ADD_FAILURE() << hex_bits(value) << " with " << digits << " digits: fast "
                << std::string(fast_text, fast_length) << ", exact "
                << std::string(exact_text, exact_length);
  ++failures;
}

void expect_fast_matches_exact_for_all(const std::vector<double>& values, int& failures) {
  for (double value : values) {
    expect_fast_matches_exact(value, TIME_DIGITS, failures);
    expect_fast_matches_exact(value, VALUE_DIGITS, failures);
    if (failures >= 10) return;
  }
}

TEST(NumberFormEveryday, MatchesExactOnRandomBitPatterns) {
  std::mt19937_64 random(1);
  int failures = 0;
  for (int i = 0; i < 2000000 && failures < 10; ++i) {
    const double value = from_bits(random());
    expect_fast_matches_exact(value, TIME_DIGITS, failures);
    expect_fast_matches_exact(value, VALUE_DIGITS, failures);
  }
  for (int i = 0; i < 100000 && failures < 10; ++i) {
    const double subnormal = from_bits(random() & 0x800FFFFFFFFFFFFFu);
    expect_fast_matches_exact(subnormal, TIME_DIGITS, failures);
    expect_fast_matches_exact(subnormal, VALUE_DIGITS, failures);
  }
}

TEST(NumberFormEveryday, MatchesExactOnSignalLikeValues) {
  std::vector<double> values;
  for (int k = -200000; k <= 200000; ++k) {
    values.push_back(k / 3.0);
    values.push_back(k / 7.0);
    values.push_back(k * 0.001);
  }
  // Sample times: multiples of a step, and the same built by summing.
  double summed_time = 0;
  for (int i = 0; i < 300000; ++i) {
    values.push_back(i * 1e-3);
    values.push_back(i * 2.5e-4);
    values.push_back(summed_time);
    summed_time += 1e-4;
  }
  std::mt19937_64 random(2);
  std::uniform_real_distribution<double> amplitude(-1000.0, 1000.0);
  for (int i = 0; i < 300000; ++i)
    values.push_back(amplitude(random) * std::pow(10.0, static_cast<int>(random() % 20) - 10));
  int failures = 0;
  expect_fast_matches_exact_for_all(values, failures);
}

TEST(NumberFormEveryday, MatchesExactNearHalfWayPointsAndCarries) {
  std::mt19937_64 random(3);
  int failures = 0;
  const std::vector<double> values = values_near_half_way_points(random, 400000);
  expect_fast_matches_exact_for_all(values, failures);
  for (std::size_t i = 0; i < values.size() && failures < 10; i += 97) {
    if (std::isfinite(values[i]) && values[i] != 0)
      expect_exact_matches_reference(values[i], 17, failures);
  }
}

TEST(NumberFormEveryday, MatchesExactAroundEveryPowerOfTen) {
  // Where the decimal exponent changes, and the estimate of it may be one short.
  std::vector<double> values;
  for (int exponent = -324; exponent <= 308; ++exponent) {
    const std::string text = "1e" + std::to_string(exponent);
    double value = from_text(text.c_str());
    for (int step = 0; step < 40; ++step) value = next_down(value);
    for (int step = 0; step < 80; ++step, value = next_up(value)) {
      values.push_back(value);
      values.push_back(-value);
    }
    for (const char* prefix :
         {"9.9999999", "9.99999", "9.9999999999999999", "9.99999995", "9.999995"}) {
      const std::string near_text = prefix + std::string("e") + std::to_string(exponent);
      const double near = from_text(near_text.c_str());
      values.push_back(near);
      values.push_back(next_up(near));
      values.push_back(next_down(near));
    }
  }
  // Powers of two, where the binary exponent changes, and every sixteenth
  // of the octave after each, where the short path's table changes row.
  for (int exponent = -1074; exponent <= 1023; ++exponent) {
    for (int sixteenths = 16; sixteenths < 32; ++sixteenths) {
      const double start = std::ldexp(sixteenths, exponent - 4);
      values.push_back(start);
      values.push_back(next_down(start));
      values.push_back(next_up(start));
    }
  }
  int failures = 0;
  expect_fast_matches_exact_for_all(values, failures);
  for (std::size_t i = 0; i < values.size() && failures < 10; i += 31) {
    if (std::isfinite(values[i]) && values[i] != 0)
      expect_exact_matches_reference(values[i], 17, failures);
  }
}

// The everyday path must decide the values measured data holds, or it is
// a layer that costs a test and saves nothing; and it must leave alone
// what it cannot decide: magnitudes outside its range, and values whose
// scaled product lies within its error of a rounding boundary.
TEST(NumberFormEveryday, EverydayPathDecidesEverydayValuesAndLeavesTheRest) {
  const struct {
    double value;
    bool decided;
    std::uint32_t kept;  // the six digits shown, where decided
    const char* exponent;
  } cases[] = {
      {1.5, true, 150000, "+000"},
      {-0.001, true, 100000, "-003"},
      {123456.789, true, 123457, "+005"},
      {-2.0 / 3.0, true, 666667, "-001"},
      {9.9999949, true, 999999, "+000"},
      {9.99999996, true, 100000, "+001"},             // the carry takes the next row's exponent
      {0x1p-128, true, 293874, "-039"},               // the first row
      {0x1.fffffffffffffp128, true, 680565, "+038"},  // the last
      {0x1.fffffffffffffp-129, false, 0, ""},         // below the range
      {0x1p129, false, 0, ""},                        // above it
      {0.0, false, 0, ""},
      {from_bits(1), false, 0, ""},
      {std::numeric_limits<double>::infinity(), false, 0, ""},
      {std::nan(""), false, 0, ""},
      // Half-way points of the second rounding, as 17 digits show them.
      {1.200005, false, 0, ""},
      {2345665.0, false, 0, ""},
      {next_up(9.999995), false, 0, ""},  // at the carry's half-way point
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input " + hex_bits(c.value));
    EverydayDigits shown{};
    ASSERT_EQ(everyday_digits<VALUE_DIGITS>(c.value, shown), c.decided);
    if (!c.decided) continue;
    EXPECT_EQ(shown.kept, c.kept);
    EXPECT_EQ(std::string(shown.exponent.data(), 4), c.exponent);
  }
}

// Every digit string the short path can write with six digits, and eight
// digits at places where a digit or a run of them rolls over, as integers
// (exact doubles) and scaled down and up, with either sign.
TEST(NumberFormEveryday, MatchesExactOnTheDigitStringsOfTheShortPath) {
  int failures = 0;
  for (int n = 100000; n < 1000000 && failures < 10; ++n) {
    expect_fast_matches_exact(n, VALUE_DIGITS, failures);
    expect_fast_matches_exact(-n * 1e-3, VALUE_DIGITS, failures);
  }
  std::vector<double> values;
  for (long long unit = 10; unit <= 10000000; unit *= 10) {
    // About 10,000 multiples of each power of ten, and their neighbours.
    const long long stride = std::max(1LL, 100000000 / unit / 10000);
    for (long long multiple = 10000000 / unit; multiple * unit < 100000000; multiple += stride) {
      for (long long near = multiple * unit - 2; near <= multiple * unit + 2; ++near) {
        if (near >= 10000000 && near < 100000000) values.push_back(static_cast<double>(near));
      }
    }
  }
  std::mt19937_64 random(6);
  for (int i = 0; i < 100000; ++i)
    values.push_back(static_cast<double>(10000000 + random() % 90000000));
  for (double value : values) {
    for (double scaled : {value, -value, value * 1e-3, -value * 1e-12, value * 1e9}) {
      expect_fast_matches_exact(scaled, TIME_DIGITS, failures);
      expect_fast_matches_exact(scaled, VALUE_DIGITS, failures);
    }
    if (failures >= 10) break;
  }
}

// ---------------------------------------------------------------------------
// Exact 17-digit ties.

// A double whose exact value is half-way between two 17-digit decimals. It
// is m * 2^-q with m odd and below 2^53, and m * 5^q has 18 digits; that
// needs 2 <= q <= 25, so this reaches every such tie there is.
double random_seventeen_digit_tie(std::mt19937_64& random) {
  const int q = 2 + static_cast<int>(random() % 24);
  std::uint64_t power_of_five = 1;
  for (int i = 0; i < q; ++i) power_of_five *= 5;
  const std::uint64_t smallest_18_digits = 100000000000000000u;
  const std::uint64_t lowest = (smallest_18_digits + power_of_five - 1) / power_of_five;
  const std::uint64_t highest =
      std::min((10 * smallest_18_digits - 1) / power_of_five, (std::uint64_t{1} << 53) - 1);
  const std::uint64_t m = (lowest + random() % (highest - lowest + 1)) | 1;
  const double tie = std::ldexp(static_cast<double>(m > highest ? m - 2 : m), -q);
  return random() % 2 ? tie : -tie;
}

TEST(NumberFormReference, SeventeenDigitTiesChangeOnlyTheSeventeenthDigit) {
  // Why breaking such ties to even cannot change the 8 or 6 digits shown:
  // every tie ends in 25 or 75, so the two 17-digit forms differ in the
  // last digit alone, 2 or 3, 7 or 8, and agree on whether it is 5 or more.
  std::mt19937_64 random(1725);
  int failures = 0;
  for (int i = 0; i < 20000 && failures < 10; ++i) {
    const double tie = random_seventeen_digit_tie(random);
    const std::string digits = exact_decimal(tie).digits;
    ASSERT_EQ(digits.size(), 18u) << hex_bits(tie);
    const std::string last_two = digits.substr(16);
    ASSERT_TRUE(last_two == "25" || last_two == "75") << hex_bits(tie) << " ends in " << last_two;
    for (int shown = 1; shown <= 16; ++shown) {
      EXPECT_EQ(reference_number_form(tie, shown, SeventeenDigitTie::away_from_zero),
                reference_number_form(tie, shown, SeventeenDigitTie::toward_zero))
          << hex_bits(tie) << " with " << shown << " digits";
    }
    expect_exact_matches_reference(tie, 17, failures);
    expect_exact_matches_reference(tie, TIME_DIGITS, failures);
    expect_exact_matches_reference(tie, VALUE_DIGITS, failures);
    expect_fast_matches_exact(tie, TIME_DIGITS, failures);
    expect_fast_matches_exact(tie, VALUE_DIGITS, failures);
  }
}

}  // namespace
