#pragma once

// The number grammar of time-history files: what counts as one number, how
// much of the text it consumes, and which double it stands for. Kept apart
// from file reading so the grammar can be tested on plain strings.
//
// Grammar: optional sign, digits with at most one decimal point (at least one
// digit), optional exponent (e or E, optional sign, digits). Taken greedily;
// an exponent without digits is consumed but ignored; a lone sign or point is
// consumed and lost. At most NUMBER_TEXT_BUDGET characters are taken after
// the sign; the character where the budget runs out begins the next number.
// The value is the nearest double; beyond the double range it becomes an
// infinity, below it a zero, both with the number's sign.

#include <array>

#include "number_reader_short.h"

inline constexpr int NUMBER_TEXT_BUDGET = 349;

// The most bytes one scan can look at: the sign and the budget.
inline constexpr int MAX_NUMBER_TEXT = 1 + NUMBER_TEXT_BUDGET;
static_assert(short_number::REACH <= MAX_NUMBER_TEXT);

// Blank, tab, line feed, vertical tab, form feed, carriage return: the only
// bytes skipped between numbers. A table, so that the loader, which asks
// for every byte it skips, spends one load and one test on each.
inline constexpr auto INPUT_BLANKS = [] {
  std::array<bool, 256> blanks{};
  for (const char blank : {' ', '\t', '\n', '\v', '\f', '\r'})
    blanks[static_cast<unsigned char>(blank)] = true;
  return blanks;
}();
inline bool is_input_blank(char c) { return INPUT_BLANKS[static_cast<unsigned char>(c)]; }

enum class ScanStatus {
  number,        // a number was read; `value` holds it
  not_a_number,  // the text at `next` cannot begin a number
  end_of_input,  // the text ended before a number was read
};

struct NumberScan {
  ScanStatus status;
  double value;      // meaningful for ScanStatus::number only
  const char* next;  // first byte not consumed
};

// Scans one number at `text`, which must not be a blank. `end` is either the
// true end of the input or at least MAX_NUMBER_TEXT bytes after `text`, so a
// caller reading a file in chunks keeps that much ahead of the scan. This is
// the general scan, one byte at a time, for every number; the two below try
// the short paths (number_reader_short.h) first, with the same result.
NumberScan scan_number_general(const char* text, const char* end);

// The same scan in the form the loader wants: moves `cursor` past what the
// scan consumed and returns the status, setting `value` for a number. Inline,
// and with no record returned through memory, so that in the loader's loop
// the cursor stays in a register from one number to the next.
[[gnu::always_inline]] inline ScanStatus take_number(const char*& cursor, const char* end,
                                                     double& value) {
  if (end - cursor >= short_number::REACH) {
    if (const char* const next = short_number::scan_short_number(cursor, value)) {
      cursor = next;
      return ScanStatus::number;
    }
  }
  const NumberScan scan = scan_number_general(cursor, end);
  cursor = scan.next;
  value = scan.value;
  return scan.status;
}

// The same scan, with its result as one record.
inline NumberScan scan_number(const char* text, const char* end) {
  const char* next = text;
  double value = 0.0;
  const ScanStatus status = take_number(next, end, value);
  return {status, value, next};
}
