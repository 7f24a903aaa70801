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

#include "number_reader_short.h"

inline constexpr int NUMBER_TEXT_BUDGET = 349;

// The most bytes one scan can look at: the sign and the budget.
inline constexpr int MAX_NUMBER_TEXT = 1 + NUMBER_TEXT_BUDGET;
static_assert(short_number::REACH <= MAX_NUMBER_TEXT);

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
