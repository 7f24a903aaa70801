#include "number_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "blanks.h"

namespace {

// The scan as the loader makes it, short paths first, with its result as
// one record.
NumberScan scan_number(const char* text, const char* end) {
  const char* next = text;
  double value = 0.0;
  const ScanStatus status = take_number(next, end, value);
  return {status, value, next};
}

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double DBL_MAX_VALUE = std::numeric_limits<double>::max();
constexpr double MIN_SUBNORMAL = std::numeric_limits<double>::denorm_min();

struct Scanned {
  ScanStatus status;
  double value;
  std::ptrdiff_t consumed;
};

// Scans from a heap copy of exactly the text's size, so that a read at or past
// `end` shows up under AddressSanitizer instead of hitting a string's NUL.
Scanned scan(const std::string& text) {
  auto exact = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), exact.get());
  const NumberScan result = scan_number(exact.get(), exact.get() + text.size());
  return {result.status, result.value, result.next - exact.get()};
}

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

double strtod_of(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

std::string repeat(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

struct Case {
  std::string text;
  ScanStatus status;
  double value;  // ignored unless status is number
  std::ptrdiff_t consumed;
};

constexpr ScanStatus NUMBER = ScanStatus::number;
constexpr ScanStatus NOT_A_NUMBER = ScanStatus::not_a_number;
constexpr ScanStatus END = ScanStatus::end_of_input;

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\" (" + std::to_string(c.text.size()) + " bytes)");
    const Scanned got = scan(c.text);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.consumed, c.consumed);
    if (c.status == NUMBER && got.status == NUMBER) {
      EXPECT_EQ(bits(got.value), bits(c.value)) << "got " << got.value << " want " << c.value;
    }
  }
}

TEST(NumberReader, BlanksAreExactlyTheSixAsciiSpaces) {
  for (int c = -128; c < 128; ++c) {
    const bool expected = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    EXPECT_EQ(is_blank(static_cast<char>(c)), expected) << "byte " << c;
  }
}

TEST(NumberReader, TakesTheLongestNumberAndStopsAtTheFirstByteThatCannotExtendIt) {
  expect_cases({
      {"1.2345678e-003 \t -4.56789e+001 \r\n", NUMBER, 1.2345678e-003, 14},
      {"-4.56789e+001 \r\n", NUMBER, -4.56789e+001, 13},
      {"1.2.3", NUMBER, 1.2, 3},
      {".3", NUMBER, 0.3, 2},
      {"1-2", NUMBER, 1.0, 1},
      {"1+2", NUMBER, 1.0, 1},
      {"1..5", NUMBER, 1.0, 2},
      {"1.", NUMBER, 1.0, 2},
      {"1.e5", NUMBER, 1e5, 4},
      {".5e1", NUMBER, 5.0, 4},
      {"00012.50", NUMBER, 12.5, 8},
      {"+7", NUMBER, 7.0, 2},
      {"1E5x", NUMBER, 1e5, 3},
      {"1e-5", NUMBER, 1e-5, 4},
      {"1e+05", NUMBER, 1e5, 5},
      {"1ee5", NUMBER, 1.0, 2},
      {"1e5.5", NUMBER, 1e5, 3},
      {"1e5e5", NUMBER, 1e5, 3},
      {"0.1", NUMBER, 0.1, 3},
      {"123456789", NUMBER, 123456789.0, 9},
  });
}

TEST(NumberReader, ExponentWithoutDigitsIsConsumedButIgnored) {
  expect_cases({
      {"1e", NUMBER, 1.0, 2},
      {"1e+", NUMBER, 1.0, 3},
      {"1e-", NUMBER, 1.0, 3},
      {"1ex", NUMBER, 1.0, 2},
      {"1E-x", NUMBER, 1.0, 3},
      {"1.5e+ 2", NUMBER, 1.5, 5},
      {"1e+-5", NUMBER, 1.0, 3},
      {"-2.e", NUMBER, -2.0, 4},
  });
}

TEST(NumberReader, LoneSignOrPointIsLostAndEndOfInputIsReported) {
  expect_cases({
      {"", END, 0, 0},
      {"+", END, 0, 1},
      {"-", END, 0, 1},
      {".", END, 0, 1},
      {"-.", END, 0, 2},
      {"-x", NOT_A_NUMBER, 0, 1},
      {"+.x", NOT_A_NUMBER, 0, 2},
      {". ", NOT_A_NUMBER, 0, 1},
      {"- 1", NOT_A_NUMBER, 0, 1},
      {"--1", NOT_A_NUMBER, 0, 1},
      {"+-1", NOT_A_NUMBER, 0, 1},
      {"..5", NOT_A_NUMBER, 0, 1},
      // The e needs a digit before it, so it stays for the next attempt.
      {".e5", NOT_A_NUMBER, 0, 1},
      {"-e5", NOT_A_NUMBER, 0, 1},
      {"e5", NOT_A_NUMBER, 0, 0},
      {"E", NOT_A_NUMBER, 0, 0},
  });
}

TEST(NumberReader, ForeignNotationsAreNotNumbers) {
  expect_cases({
      {"inf", NOT_A_NUMBER, 0, 0},
      {"-inf", NOT_A_NUMBER, 0, 1},
      {"INFINITY", NOT_A_NUMBER, 0, 0},
      {"nan", NOT_A_NUMBER, 0, 0},
      {"+NaN", NOT_A_NUMBER, 0, 1},
      {"0x1p3", NUMBER, 0.0, 1},
      {"-0X10", NUMBER, -0.0, 2},
      {"1d5", NUMBER, 1.0, 1},
      {"1D5", NUMBER, 1.0, 1},
      {"1,5", NUMBER, 1.0, 1},
      {",5", NOT_A_NUMBER, 0, 0},
      {"x1p3", NOT_A_NUMBER, 0, 0},
  });
}

TEST(NumberReader, ControlAndHighBytesNeitherStartNorExtendANumber) {
  using namespace std::string_literals;
  expect_cases({
      {"\0"s, NOT_A_NUMBER, 0, 0},
      {"\0"
       "1"s,
       NOT_A_NUMBER, 0, 0},
      {"1\0"
       "2"s,
       NUMBER, 1.0, 1},
      {"-\0"s, NOT_A_NUMBER, 0, 1},
      {"1e\0"
       "5"s,
       NUMBER, 1.0, 2},
      {"\x1A", NOT_A_NUMBER, 0, 0},
      {"7\x1A", NUMBER, 7.0, 1},
      {"\x80"
       "1",
       NOT_A_NUMBER, 0, 0},
      {"3\xFF", NUMBER, 3.0, 1},
      {"\xB9", NOT_A_NUMBER, 0, 0},  // superscript one in Latin-1
  });
}

TEST(NumberReader, ZerosKeepTheirSign) {
  expect_cases({
      {"0", NUMBER, 0.0, 1},
      {"-0", NUMBER, -0.0, 2},
      {"+0", NUMBER, 0.0, 2},
      {"-0.000", NUMBER, -0.0, 6},
      {"-.0e5", NUMBER, -0.0, 5},
      {"0e99999999999", NUMBER, 0.0, 13},
      {"-0e-99999999999", NUMBER, -0.0, 15},
      {"-" + repeat('0', 300), NUMBER, -0.0, 301},
  });
}

TEST(NumberReader, OutOfRangeBecomesSignedInfinityOrSignedZero) {
  expect_cases({
      {"1e999", NUMBER, INF, 5},
      {"-1e999", NUMBER, -INF, 6},
      {"1e99999999999", NUMBER, INF, 13},
      {"-1e-999", NUMBER, -0.0, 7},
      {"1e-99999999999", NUMBER, 0.0, 14},
      {"-1e-99999999999", NUMBER, -0.0, 15},
      {"1e-400", NUMBER, 0.0, 6},
      {"2e-324", NUMBER, 0.0, 6},
      {"-2e-324", NUMBER, -0.0, 7},
      {"1e309", NUMBER, INF, 5},
      {"-1e309", NUMBER, -INF, 6},
      // Many digits cancel a large exponent: 0.000...1e400 is 1e100.
      {"0." + repeat('0', 299) + "1e400", NUMBER, 1e100, 306},
      // ...and a long integer part pushes a moderate exponent over the edge.
      {"1" + repeat('0', 300) + "e9", NUMBER, INF, 303},
      {"1" + repeat('0', 300) + "e8", NUMBER, 1e308, 303},
      // Leading zeros must not make an underflow look like an overflow.
      {repeat('0', 340) + "1e-330", NUMBER, 0.0, 346},
      {"-" + repeat('0', 340) + "1e-330", NUMBER, -0.0, 347},
  });
}

TEST(NumberReader, EdgesOfTheDoubleRange) {
  expect_cases({
      {"1.7976931348623157e308", NUMBER, DBL_MAX_VALUE, 22},
      {"-1.7976931348623157e308", NUMBER, -DBL_MAX_VALUE, 23},
      {"1.7976931348623158e308", NUMBER, DBL_MAX_VALUE, 22},
      {"1.7976931348623159e308", NUMBER, INF, 22},
      {"-1.7976931348623159e308", NUMBER, -INF, 23},
      {"2.2250738585072014e-308", NUMBER, std::numeric_limits<double>::min(), 23},
      {"2.2250738585072011e-308", NUMBER, 0x0.fffffffffffffp-1022, 23},
      {"4.9406564584124654e-324", NUMBER, MIN_SUBNORMAL, 23},
      {"-4.9406564584124654e-324", NUMBER, -MIN_SUBNORMAL, 24},
      {"3e-324", NUMBER, MIN_SUBNORMAL, 6},
      // Just below and just above half the smallest subnormal.
      {"2.4703282292062327e-324", NUMBER, 0.0, 23},
      {"2.4703282292062328e-324", NUMBER, MIN_SUBNORMAL, 23},
      {"1e-310", NUMBER, 1e-310, 6},
  });
  // The boundary between the largest double and overflow, on either side and
  // exactly on it, must agree with the C library.
  const std::string halfway_above_max =
      "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797"
      "758"
      "72070963302864166928879109465555478519404026306574886715058206819089020007083836762738548458"
      "177"
      "11531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699"
      "508"
      "093042880177904174497792";
  for (const std::string& text :
       {halfway_above_max, halfway_above_max + "1",
        halfway_above_max.substr(0, halfway_above_max.size() - 1) + "1"}) {
    SCOPED_TRACE(text);
    const Scanned got = scan(text);
    ASSERT_EQ(got.status, NUMBER);
    EXPECT_EQ(got.consumed, static_cast<std::ptrdiff_t>(text.size()));
    EXPECT_EQ(bits(got.value), bits(strtod_of(text)));
  }
}

TEST(NumberReader, RoundsCorrectlyWhereNaiveArithmeticDoesNot) {
  expect_cases({
      {"1e22", NUMBER, 1e22, 4},
      {"1e23", NUMBER, 1e23, 4},
      {"9007199254740992", NUMBER, 9007199254740992.0, 16},
      {"9007199254740993.1", NUMBER, 9007199254740994.0, 18},
      // Halfway between two doubles until the last digit, far past the 19th.
      {"9007199254740993." + repeat('0', 20) + "1", NUMBER, 9007199254740994.0, 38},
      // 2^53 + 1 digits are one past what a double holds: taken as 2^53
      // before the division, they would give 9007199254.740992.
      {"9007199254740993e-6", NUMBER, 9007199254.740993, 19},
      {"123456789012345678901234567890", NUMBER, 1.2345678901234568e29, 30},
      {"0.1e-22", NUMBER, 1e-23, 7},
      {"8.98846567431158e307", NUMBER, 8.98846567431158e307, 20},
      {"2.2250738585072012e-308", NUMBER, 2.2250738585072012e-308, 23},
      {"7.038531e-26", NUMBER, 7.038531e-26, 12},
      {"0.30000000000000004", NUMBER, 0.30000000000000004, 19},
      {"1" + repeat('0', 25), NUMBER, 1e25, 26},
  });
}

// The fast path takes a number only within three limits: at most 19
// significant digits (what a uint64 holds whatever they are), a significand
// of at most 2^53 and a power of ten of at most 10^22 (both exact doubles).
// Each limit is pinned on both sides, with numbers that read wrongly when
// the limit is moved by one: 20 digits wrap the uint64 to a small value,
// 2^53 + 1 rounds before it is scaled, and 10^23 is no exact double.
TEST(NumberReader, EachLimitOfTheFastPathHoldsOnBothSides) {
  expect_cases({
      {"9999999999999999999", NUMBER, 9999999999999999999.0, 19},
      {"18446744073709551615", NUMBER, 18446744073709551615.0, 20},
      {"18446744073709551617", NUMBER, 18446744073709551617.0, 20},
      {"1844674407370955161.7", NUMBER, 1844674407370955161.7, 21},
      {"-0.18446744073709551617", NUMBER, -0.18446744073709551617, 23},
      {"9007199254740992e1", NUMBER, 9007199254740992e1, 18},
      {"9007199254740993e1", NUMBER, 9007199254740993e1, 18},
      {"4e22", NUMBER, 4e22, 4},
      {"3e23", NUMBER, 3e23, 4},
      {"4e-22", NUMBER, 4e-22, 5},
      {"1e-23", NUMBER, 1e-23, 5},
  });
}

TEST(NumberReader, LongExponentDigitStringsAreRead) {
  expect_cases({
      {"1e" + repeat('0', 300) + "5", NUMBER, 1e5, 303},
      {"-2.5E-" + repeat('0', 340) + "3", NUMBER, -2.5e-3, 347},
      {"1e" + repeat('9', 300), NUMBER, INF, 302},
      {"1e-" + repeat('9', 300), NUMBER, 0.0, 303},
  });
}

TEST(NumberReader, BudgetStopsAfter349CharactersNotCountingTheSign) {
  const std::string seven = repeat('0', 348) + "7";  // 349 characters
  expect_cases({
      {seven, NUMBER, 7.0, 349},
      {seven + "5", NUMBER, 7.0, 349},
      {"-" + seven + "5", NUMBER, -7.0, 350},
      {"+" + seven + "5", NUMBER, 7.0, 350},
      // One character fewer leaves room for the extra digit.
      {repeat('0', 347) + "75", NUMBER, 75.0, 349},
      // The point counts too.
      {"0.7" + repeat('0', 346) + "5", NUMBER, 0.7, 349},
      {repeat('0', 347) + "2." + "5", NUMBER, 2.0, 349},
      // So do the exponent letter and its sign.
      {repeat('0', 346) + "1e5" + "7", NUMBER, 1e5, 349},
      {repeat('0', 345) + "1e-5" + "7", NUMBER, 1e-5, 349},
      {repeat('0', 347) + "1e" + "5", NUMBER, 1.0, 349},
      {repeat('0', 346) + "1e+" + "5", NUMBER, 1.0, 349},
      {"-" + repeat('0', 346) + "1E-" + "5", NUMBER, -1.0, 350},
      // The e is the 350th character: it stays unread.
      {repeat('0', 348) + "1" + "e5", NUMBER, 1.0, 349},
      // 349 significant digits go through the exact path.
      {"1" + repeat('0', 348) + "9", NUMBER, INF, 349},
      {"0." + repeat('0', 5) + repeat('3', 342) + "9", NUMBER,
       strtod_of("0." + repeat('0', 5) + repeat('3', 342)), 349},
  });
}

TEST(NumberReader, ReadsNoFurtherThanTheBudgetWhenTheInputGoesOn) {
  // A chunked reader hands over `end` at least 350 bytes ahead; the rest of
  // the buffer may hold anything, including the next number's digits.
  const std::string text = "-" + repeat('0', 348) + "3" + repeat('9', 100);
  const NumberScan got = scan_number(text.data(), text.data() + MAX_NUMBER_TEXT);
  EXPECT_EQ(got.status, NUMBER);
  EXPECT_EQ(bits(got.value), bits(-3.0));
  EXPECT_EQ(got.next, text.data() + MAX_NUMBER_TEXT);
}

// Builds a random decimal number text; `sign_length` receives the length of
// its sign (0 or 1). Mixes short, typical numbers (mostly the fast path) with
// long ones and exponents that reach into subnormals and past overflow.
std::string random_number_text(std::mt19937_64& random, std::size_t& sign_length) {
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::string text;
  const int sign = pick(0, 2);
  if (sign == 1) text += '-';
  if (sign == 2) text += '+';
  sign_length = text.size();

  const int shape = pick(0, 9);
  const int digit_count = shape < 5 ? pick(1, 17) : shape < 9 ? pick(1, 40) : pick(1, 360);
  std::string digits;
  for (int i = 0; i < digit_count; ++i) digits += static_cast<char>('0' + pick(0, 9));
  if (pick(0, 3) == 0) digits[0] = '0';     // leading zeros
  const int point = pick(-1, digit_count);  // -1: no point
  const int integer_digits = point < 0 ? digit_count : point;
  if (point < 0) {
    text += digits;
  } else {
    text += digits.substr(0, static_cast<std::size_t>(point)) + "." +
            digits.substr(static_cast<std::size_t>(point));
  }

  if (pick(0, 4) == 0) return text;  // some numbers have no exponent
  // Aim the value's magnitude anywhere from far below the subnormals to past
  // overflow, or keep it within the exactly representable powers of ten.
  const int magnitude = shape < 5 ? pick(-25, 25) : pick(-360, 330);
  const int exponent = magnitude - integer_digits;
  text += pick(0, 1) ? 'e' : 'E';
  if (exponent < 0) {
    text += '-';
  } else if (pick(0, 1)) {
    text += '+';
  }
  if (pick(0, 7) == 0) text += repeat('0', pick(1, 30));
  text += std::to_string(std::abs(exponent));
  return text;
}

TEST(NumberReader, AgreesWithStrtodOnRandomNumbers) {
  std::mt19937_64 random(20240917);
  const std::string terminators[] = {"", " ", "\t", "\r\n", "x", ",", std::string(1, '\0')};
  for (int i = 0; i < 200000; ++i) {
    std::size_t sign_length = 0;
    const std::string number = random_number_text(random, sign_length);
    const std::string terminator = terminators[random() % std::size(terminators)];
    const std::string text = number + terminator;
    SCOPED_TRACE(text);

    const Scanned got = scan(text);
    ASSERT_EQ(got.status, NUMBER);
    // A number longer than the budget is cut; what remains is still a valid
    // number, so strtod on the consumed text is the reference either way.
    const std::size_t expected_length =
        sign_length + std::min<std::size_t>(number.size() - sign_length, NUMBER_TEXT_BUDGET);
    ASSERT_EQ(got.consumed, static_cast<std::ptrdiff_t>(expected_length));
    const std::string consumed = text.substr(0, expected_length);
    ASSERT_EQ(bits(got.value), bits(strtod_of(consumed)))
        << "got " << got.value << " want " << strtod_of(consumed);
  }
}

// The short paths need short_number::REACH bytes after the start of a
// number; the loader has them everywhere but near the end of a file. These
// tests give them that room with bytes after the number's end, which must
// not change what is read.
std::string padded(const std::string& number, char terminator, char filler = '7') {
  return number + terminator + std::string(short_number::REACH, filler);
}

// Scans `text` both ways: through scan_number, which takes the short paths
// where they apply, and through the general scan alone.
void expect_same_as_general(const std::string& text) {
  auto exact = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), exact.get());
  const char* const end = exact.get() + text.size();
  const NumberScan general = scan_number_general(exact.get(), end);
  const NumberScan scanned = scan_number(exact.get(), end);
  ASSERT_EQ(scanned.status, general.status) << text;
  ASSERT_EQ(scanned.next - exact.get(), general.next - exact.get()) << text;
  if (general.status == NUMBER) {
    ASSERT_EQ(bits(scanned.value), bits(general.value)) << text;
  }
}

// Whether the short paths take `text` (padded) at all; nullptr when not.
bool short_path_takes(const std::string& text) {
  const std::string room = text + std::string(short_number::REACH, ' ');
  double value = 0.0;
  return short_number::scan_short_number(room.data(), value) != nullptr;
}

TEST(NumberReaderShort, CountsLeadingDigitsOfAWordByteByByte) {
  using short_number::leading_digit_count;
  using short_number::load_eight;
  const struct {
    const char* bytes;  // eight of them
    int digits;
  } cases[] = {
      {"12345678", 8},
      {"1234567.", 7},
      {"123456e+", 6},
      {"0000 \t\r\n", 4},
      {"9/999999", 1},
      {":9999999", 0},
      {"/9999999", 0},
      {"0123456:", 7},
      {"99 99999", 2},
      {"\xB0"
       "1234567",
       0},
      {"1\xB9"
       "234567",
       1},
      {"12\x80"
       "45678",
       2},
      {"123\xFF"
       "5678",
       3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(leading_digit_count(load_eight(c.bytes)), c.digits) << c.bytes;
  // Every byte value in every position, against the plain test.
  for (int position = 0; position < 8; ++position) {
    for (int byte = 0; byte < 256; ++byte) {
      char word[8] = {'5', '5', '5', '5', '5', '5', '5', '5'};
      word[position] = static_cast<char>(byte);
      const bool digit = byte >= '0' && byte <= '9';
      EXPECT_EQ(leading_digit_count(load_eight(word)), digit ? 8 : position)
          << "byte " << byte << " at " << position;
    }
  }
}

TEST(NumberReaderShort, ReadsUpToEightDigitsAsOneNumber) {
  using short_number::digits_value;
  using short_number::load_eight;
  EXPECT_EQ(digits_value(load_eight("12345678"), 8), 12345678u);
  EXPECT_EQ(digits_value(load_eight("99999999"), 8), 99999999u);
  EXPECT_EQ(digits_value(load_eight("00000000"), 8), 0u);
  EXPECT_EQ(digits_value(load_eight("1234567."), 7), 1234567u);
  EXPECT_EQ(digits_value(load_eight("90000e+0"), 5), 90000u);
  EXPECT_EQ(digits_value(load_eight("5 \t\r\n\v\f "), 1), 5u);
  EXPECT_EQ(digits_value(load_eight("01\xff\xff\xff\xff\xff\xff"), 2), 1u);
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    const int count = 1 + static_cast<int>(random() % 8);
    char word[8];
    std::uint64_t expected = 0;
    for (int j = 0; j < 8; ++j) {
      const int digit = static_cast<int>(random() % 10);
      word[j] = static_cast<char>(j < count ? '0' + digit : random() % 256);
      if (j < count) expected = expected * 10 + static_cast<std::uint64_t>(digit);
    }
    ASSERT_EQ(digits_value(load_eight(word), count), expected);
  }
}

TEST(NumberReaderShort, TakesTheShapesOfResultFilesAndPlainDecimals) {
  // Taken: the result-file shape with any fraction length from 1 to 7,
  // and plain decimals of up to 7 + 7 digits with short exponents.
  for (const char* text : {"1.2345679e+005", "-6.66667e-001", "+4.5E-003", "0.0000000e+000",
                           "-0.00000e+000", "9.9999999e+022", "1.0e-021", "1.2e+023", "12345.6789",
                           "1234567.1234567", "7", "-7.", "7.e5", "12e-3", "0.5e+22", "3.25e7"})
    EXPECT_TRUE(short_path_takes(text)) << text;
  // Left to the general scan: longer digit runs, long or missing exponent
  // digits, a leading point, and values no exact operation gives.
  for (const char* text : {"12345678", "1.23456789", "12345678.5", "1.2345678e+0001", "1e", "1e+",
                           "1.5E-x", ".5", "-.5e1", "1e-23", "1.0e-022", "1.2e+024",
                           "1.0000000e-030", "1.7976931e+308", "x", "-", "+."})
    EXPECT_FALSE(short_path_takes(text)) << text;
}

// Every boundary of the shapes above, with every terminator and filler that
// matters, read both ways.
TEST(NumberReaderShort, AgreesWithTheGeneralScanAtEveryBoundaryOfItsShapes) {
  const std::string signs[] = {"", "-", "+"};
  const std::string exponent_marks[] = {"e", "E"};
  const std::string exponent_signs[] = {"+", "-", "", ",", "/", ")", "*"};
  const std::string exponent_digits[] = {"",    "0",   "7",   "22",  "000", "007",
                                         "022", "023", "308", "999", "0005"};
  const char terminators[] = {' ', '\t', '\r', '\n', '\0', '.',    'e',    'E',    '5',   '+',
                              '-', ',',  '/',  ':',  'x',  '\x1A', '\x80', '\xB5', '\xFF'};
  const char fillers[] = {'7', ' ', '.'};
  for (int integer_digits = 0; integer_digits <= 9; ++integer_digits) {
    for (int fraction_digits = -1; fraction_digits <= 9; ++fraction_digits) {
      if (integer_digits == 0 && fraction_digits <= 0) continue;
      std::string mantissa;
      for (int i = 0; i < integer_digits; ++i) mantissa += static_cast<char>('1' + i % 9);
      if (fraction_digits >= 0) mantissa += '.';
      for (int i = 0; i < fraction_digits; ++i) mantissa += static_cast<char>('9' - i % 10);
      for (const std::string& sign : signs) {
        for (const std::string& mark : exponent_marks) {
          for (const std::string& exponent_sign : exponent_signs) {
            for (const std::string& digits : exponent_digits) {
              const std::string number = sign + mantissa + mark + exponent_sign + digits;
              for (const char terminator : terminators) {
                for (const char filler : fillers) {
                  expect_same_as_general(padded(number, terminator, filler));
                }
              }
            }
          }
        }
        for (const char terminator : terminators)
          expect_same_as_general(padded(sign + mantissa, terminator));
      }
    }
  }
}

// Numbers of the result-file shape, and that shape with one byte replaced
// by each byte value, read both ways.
TEST(NumberReaderShort, AgreesWithTheGeneralScanOnRandomResultFileNumbers) {
  std::mt19937_64 random(20071009);
  for (int i = 0; i < 200000; ++i) {
    const int fraction_digits = 1 + static_cast<int>(random() % 7);
    std::string number;
    if (random() % 2) number += '-';
    number += static_cast<char>('0' + random() % 10);
    number += '.';
    for (int j = 0; j < fraction_digits; ++j) number += static_cast<char>('0' + random() % 10);
    number += random() % 8 ? 'e' : 'E';
    number += random() % 2 ? '-' : '+';
    const int exponent = static_cast<int>(random() % 5 == 0 ? random() % 1000 : random() % 30);
    char exponent_digits[4];
    std::snprintf(exponent_digits, sizeof exponent_digits, "%03d", exponent);
    number += exponent_digits;
    std::string text = padded(number, " \t\r\n"[random() % 4], static_cast<char>(random() % 256));
    if (i % 2) text[random() % (number.size() + 1)] = static_cast<char>(random() % 256);
    expect_same_as_general(text);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
