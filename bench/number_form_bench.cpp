// Number form: format_exponent (the everyday path, falling back to the
// exact one) against the exact path alone, and against snprintf and
// std::to_chars, each with the second rounding done by hand, in ns per
// number, on the kinds of values result files hold.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "number_form.h"
#include "number_form_everyday.h"
#include "number_form_exact.h"

namespace {

// Enough values to vary every digit, few enough to stay in cache: the
// formatting is measured, not the memory.
constexpr int VALUE_COUNT = 1 << 16;

enum class ValueKind { times, amplitudes, window_means };

std::vector<double> make_values(ValueKind kind) {
  std::mt19937_64 generator(2007);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_int_distribution<int> sum_of_integers(-3000, 3000);
  std::uniform_int_distribution<int> half_width(1, 15);
  std::vector<double> values(VALUE_COUNT);
  for (int i = 0; i < VALUE_COUNT; ++i) {
    switch (kind) {
      case ValueKind::times:  // spread over a whole 2,000,000-sample file
        values[i] = (i * 30.5) * 1e-4;
        break;
      case ValueKind::amplitudes:
        values[i] = normal(generator);
        break;
      case ValueKind::window_means:  // what a window of 3 to 31 samples gives
        values[i] = sum_of_integers(generator) / static_cast<double>(2 * half_width(generator) + 1);
        break;
    }
  }
  return values;
}

const std::vector<double>& values_of(ValueKind kind) {
  static const std::vector<double> times = make_values(ValueKind::times);
  static const std::vector<double> amplitudes = make_values(ValueKind::amplitudes);
  static const std::vector<double> window_means = make_values(ValueKind::window_means);
  switch (kind) {
    case ValueKind::times:
      return times;
    case ValueKind::amplitudes:
      return amplitudes;
    default:
      return window_means;
  }
}

int digits_for(ValueKind kind) { return kind == ValueKind::times ? TIME_DIGITS : VALUE_DIGITS; }

// The second rounding (half up, carrying through nines) and the layout,
// sign and three-digit exponent, done by hand on 17 significant digits as
// a library gives them: what both library baselines share. Values here are
// finite, so the markers for infinities and not-a-numbers are left out.
// Needs fewer than 17 digits.
int round_and_lay_out(bool negative, char (&digits)[17], int exponent, int significant_digits,
                      char* out) {
  if (digits[significant_digits] >= '5') {
    int i = significant_digits - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {  // 9.99...9 became 10.0...0
      digits[0] = '1';
      ++exponent;
    }
  }

  char* write = out;
  if (negative) *write++ = '-';
  *write++ = digits[0];
  *write++ = '.';
  std::memcpy(write, digits + 1, significant_digits - 1);
  write += significant_digits - 1;
  *write++ = 'e';
  *write++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  *write++ = static_cast<char>('0' + magnitude / 100);
  *write++ = static_cast<char>('0' + magnitude / 10 % 10);
  *write++ = static_cast<char>('0' + magnitude % 10);
  return static_cast<int>(write - out);
}

// Reads "d.dddddddddddddddde[+-]X..." (no sign) into its 17 digits and its
// exponent.
int split_scientific(const char* text, const char* end, char (&digits)[17]) {
  digits[0] = text[0];
  std::memcpy(digits + 1, text + 2, 16);
  const char* cursor = text + 18;  // the 'e'
  const bool exponent_negative = cursor[1] == '-';
  int exponent = 0;
  for (cursor += 2; cursor < end; ++cursor) exponent = exponent * 10 + (*cursor - '0');
  return exponent_negative ? -exponent : exponent;
}

// The first baseline: glibc's printf gives the 17 significant digits.
int format_exponent_by_snprintf(double value, int significant_digits, char* out) {
  char text[40];
  const int length = std::snprintf(text, sizeof text, "%.16e", value);
  const bool minus = text[0] == '-';
  char digits[17];
  const int exponent = split_scientific(text + minus, text + length, digits);
  return round_and_lay_out(minus && value != 0.0, digits, exponent, significant_digits, out);
}

// The second baseline: std::to_chars, the fastest exact route the standard
// library offers (shortest-digit algorithms answer a different question),
// gives the 17 digits. It breaks an exact tie of the 18th digit to even,
// which never shows in fewer than 17 digits.
int format_exponent_by_to_chars(double value, int significant_digits, char* out) {
  char text[40];
  const char* const end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 16).ptr;
  const bool minus = text[0] == '-';
  char digits[17];
  const int exponent = split_scientific(text + minus, end, digits);
  return round_and_lay_out(minus && value != 0.0, digits, exponent, significant_digits, out);
}

// The floor: a fixed text of a time's length copied out, so that what the
// loop and the call cost on their own shows beside the real work.
int copy_fixed_text(double, int, char* out) {
  std::memcpy(out, "1.2345678e+000", 14);
  return 14;
}

using Formatter = int (*)(double, int, char*);

void BM_format(benchmark::State& state, Formatter format, ValueKind kind) {
  const std::vector<double>& values = values_of(kind);
  const int digits = digits_for(kind);
  char out[NUMBER_FORM_MAX];
  for (auto _ : state) {
    for (double value : values) {
      benchmark::DoNotOptimize(format(value, digits, out));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * VALUE_COUNT);
  // The inverse of a rate: time per number, shown as e.g. "12.3ns".
  state.counters["per_number"] = benchmark::Counter(
      VALUE_COUNT, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);

  // Outside the timing: how many texts differ from format_exponent's, so a
  // baseline that does less work than it should cannot go unnoticed.
  int differing = 0;
  char expected[NUMBER_FORM_MAX];
  for (double value : values) {
    const int length = format(value, digits, out);
    if (length != format_exponent(value, digits, expected) ||
        std::memcmp(out, expected, length) != 0)
      ++differing;
  }
  state.counters["differing"] = differing;
  // How many values the everyday path leaves to the exact one: what
  // format_exponent's figure holds of the exact path's cost.
  if (format == format_exponent) {
    int left = 0;
    for (double value : values) {
      EverydayDigits shown;
      left += digits == TIME_DIGITS ? !everyday_digits<TIME_DIGITS>(value, shown)
                                    : !everyday_digits<VALUE_DIGITS>(value, shown);
    }
    state.counters["left_to_exact"] = left;
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_format, times_fast, format_exponent, ValueKind::times);
BENCHMARK_CAPTURE(BM_format, times_call_floor, copy_fixed_text, ValueKind::times);
BENCHMARK_CAPTURE(BM_format, times_exact, format_exponent_exact, ValueKind::times);
BENCHMARK_CAPTURE(BM_format, times_snprintf_baseline, format_exponent_by_snprintf,
                  ValueKind::times);
BENCHMARK_CAPTURE(BM_format, times_to_chars_baseline, format_exponent_by_to_chars,
                  ValueKind::times);
BENCHMARK_CAPTURE(BM_format, amplitudes_fast, format_exponent, ValueKind::amplitudes);
BENCHMARK_CAPTURE(BM_format, amplitudes_exact, format_exponent_exact, ValueKind::amplitudes);
BENCHMARK_CAPTURE(BM_format, amplitudes_snprintf_baseline, format_exponent_by_snprintf,
                  ValueKind::amplitudes);
BENCHMARK_CAPTURE(BM_format, amplitudes_to_chars_baseline, format_exponent_by_to_chars,
                  ValueKind::amplitudes);
BENCHMARK_CAPTURE(BM_format, window_means_fast, format_exponent, ValueKind::window_means);
BENCHMARK_CAPTURE(BM_format, window_means_exact, format_exponent_exact, ValueKind::window_means);
BENCHMARK_CAPTURE(BM_format, window_means_snprintf_baseline, format_exponent_by_snprintf,
                  ValueKind::window_means);
BENCHMARK_CAPTURE(BM_format, window_means_to_chars_baseline, format_exponent_by_to_chars,
                  ValueKind::window_means);
