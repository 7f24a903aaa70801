#include "loading_notes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "blanks.h"
#include "console.h"
#include "number_reader.h"
#include "platform.h"
#include "powers_of_ten.h"
#include "safe_text.h"

namespace {

// The usual step is the median of this many steps spread over the record:
// exact enough to tell a jump from jitter, without sorting every step.
constexpr int STEPS_SAMPLED = 1001;

// The first lines looked at: enough to see a shape repeat, few enough to
// stay within the bytes kept.
constexpr int DATA_LINES_LOOKED_AT = 32;
constexpr int NUMBERS_LOOKED_AT = 64;

// The significant digits of the times and the values in the result files.
constexpr int TIME_DIGITS = 8;
constexpr int VALUE_DIGITS = 6;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool begins_with(const char* text, std::size_t length, const char* prefix) {
  const std::size_t prefix_length = std::strlen(prefix);
  return length >= prefix_length && std::memcmp(text, prefix, prefix_length) == 0;
}

TextMark mark_at(const char* bytes, std::size_t length) {
  if (begins_with(bytes, length, "\xEF\xBB\xBF")) return TextMark::utf8;
  if (begins_with(bytes, length, "\xFF\xFE")) return TextMark::utf16_little_endian;
  if (begins_with(bytes, length, "\xFE\xFF")) return TextMark::utf16_big_endian;
  return TextMark::none;
}

// The text after a mark, one byte a character: UTF-16 in its ASCII range,
// which numbers and their separators keep to, and '?' for the rest.
std::size_t text_after_mark(const char* bytes, std::size_t length, TextMark mark, char* text) {
  if (mark == TextMark::none || mark == TextMark::utf8) {
    const std::size_t skipped = mark == TextMark::utf8 ? 3 : 0;
    std::memcpy(text, bytes + skipped, length - skipped);
    return length - skipped;
  }
  const int low = mark == TextMark::utf16_little_endian ? 0 : 1;
  std::size_t count = 0;
  for (std::size_t i = 2; i + 1 < length; i += 2) {
    const char unit_low = bytes[i + static_cast<std::size_t>(low)];
    const char unit_high = bytes[i + 1 - static_cast<std::size_t>(low)];
    text[count++] = unit_high == 0 && (unit_low & 0x80) == 0 ? unit_low : '?';
  }
  return count;
}

struct Line {
  const char* begin;
  const char* end;
};

bool is_blank_line(Line line) {
  return std::all_of(line.begin, line.end, [](char c) { return is_blank(c); });
}

// The columns a line of titles names: split at commas where it has them,
// else at semicolons, else at blanks.
int title_count(Line line) {
  const char separator = std::find(line.begin, line.end, ',') != line.end   ? ','
                         : std::find(line.begin, line.end, ';') != line.end ? ';'
                                                                            : ' ';
  int count = 0;
  bool filled = false;
  for (const char* c = line.begin; c < line.end; ++c) {
    if (separator == ' ' ? is_blank(*c) : *c == separator) {
      count += filled;
      filled = false;
    } else if (!is_blank(*c)) {
      filled = true;
    }
  }
  return count + filled;
}

// What the commas of the data lines are. A comma beside a blank, or in
// lines whose numbers have decimal points, separates; between digits, in
// lines whose numbers are separated by semicolons or blanks, it is a
// decimal comma. Lines of numbers and commas alone tell nothing: the
// column titles may, where there are as many as the commas make columns.
CommaRole comma_role(const Line* lines, int line_count, const Line* titles) {
  bool separates = false, decimal = false, any = false;
  int commas_per_line = -1;
  for (int l = 0; l < line_count; ++l) {
    int commas = 0;
    char before_blanks = 0;  // the byte before the blanks just passed, if any
    char last = 0;
    for (const char* c = lines[l].begin; c < lines[l].end; ++c) {
      if (is_blank(*c)) {
        if (last != 0 && before_blanks == 0) before_blanks = last;
        continue;
      }
      const bool after_blanks = before_blanks != 0;
      if (*c == ',') {
        ++commas;
        if (after_blanks || (c + 1 < lines[l].end && is_blank(c[1]))) separates = true;
      } else if (*c == '.') {
        separates = true;
      } else if (*c == ';') {
        decimal = true;
      } else if (after_blanks && before_blanks != ',' && before_blanks != ';') {
        decimal = true;  // numbers apart by blanks alone
      }
      before_blanks = 0;
      last = *c;
    }
    if (commas == 0) continue;
    any = true;
    commas_per_line = commas_per_line == -1 || commas_per_line == commas ? commas : -2;
  }
  if (!any) return CommaRole::none;
  if (separates != decimal) return separates ? CommaRole::separator : CommaRole::decimal;
  if (separates || titles == nullptr || commas_per_line < 0) return CommaRole::unknown;
  const int titled = title_count(*titles);
  if (titled == commas_per_line + 1) return CommaRole::separator;
  if (titled == 1 && commas_per_line == 1) return CommaRole::decimal;
  return CommaRole::unknown;
}

// The numbers of a data line once its separators are blanks and its
// decimal commas points; -1 where it holds anything else.
int numbers_on_line(Line line, CommaRole comma, double* values, int& value_count) {
  int count = 0;
  const char* c = line.begin;
  auto apart = [comma](char b) {
    return is_blank(b) || b == ';' || (b == ',' && comma == CommaRole::separator);
  };
  while (c < line.end) {
    while (c < line.end && apart(*c)) ++c;
    if (c == line.end) break;
    char word[MAX_NUMBER_TEXT];
    int length = 0;
    for (; c < line.end && !apart(*c); ++c) {
      if (length == MAX_NUMBER_TEXT) return -1;
      word[length++] = *c == ',' ? '.' : *c;
    }
    const NumberScan scan = scan_number_general(word, word + length);
    if (scan.status != ScanStatus::number || scan.next != word + length) return -1;
    if (value_count < NUMBERS_LOOKED_AT) values[value_count++] = scan.value;
    ++count;
  }
  return count;
}

// Whether the numbers taken in pairs give times that increase in steps
// this close to each other (a logger's jitter stays well within a quarter),
// as lines of several pairs, or of a time and an amplitude each, would;
// columns taken in pairs do not, nor does a rising signal's curve.
bool look_like_times(const double* values, int value_count) {
  double smallest = std::numeric_limits<double>::infinity(), largest = 0;
  for (int i = 2; i < value_count; i += 2) {
    const double step = values[i] - values[i - 2];
    if (!(step > 0)) return false;
    smallest = std::min(smallest, step);
    largest = std::max(largest, step);
  }
  return largest <= 1.25 * smallest || value_count < 3;
}

void append(NoteText& note, const char* text) {
  const std::size_t used = std::strlen(note.text);
  std::snprintf(note.text + used, sizeof note.text - used, "%s", text);
}

// One command that turns data.csv into data.txt, with `comma` made what
// it is.
void append_command(NoteText& note, const FirstLines& first, CommaRole comma,
                    UsersCommands commands) {
  const char* const comma_change = comma == CommaRole::separator ? " "
                                   : comma == CommaRole::decimal ? "."
                                                                 : nullptr;
  if (commands == UsersCommands::powershell) {
    // Get-Content reads every mark in Windows PowerShell 5.1 and in
    // PowerShell 7; only Set-Content's ascii writes plain text in both
    // (5.1 writes UTF-16 by >, and a mark with utf8).
    append(note, "Get-Content data.csv | ");
    if (first.header) append(note, "Select-Object -Skip 1 | ");
    if (comma_change || first.semicolons) {
      append(note, "ForEach-Object { $_");
      if (comma_change) {
        append(note, " -replace ',','");
        append(note, comma_change);
        append(note, "'");
      }
      if (first.semicolons) append(note, " -replace ';',' '");
      append(note, " } | ");
    }
    append(note, "Set-Content -Encoding ascii data.txt");
    return;
  }
  char script[64] = "";
  auto add = [&script](const char* part) {
    const std::size_t used = std::strlen(script);
    std::snprintf(script + used, sizeof script - used, "%s%s", used ? "; " : "", part);
  };
  if (first.header) add("1d");
  if (comma_change) add(comma == CommaRole::separator ? "s/,/ /g" : "s/,/./g");
  if (first.semicolons) add("s/;/ /g");
  // A line of titles goes with its mark; a mark alone is cut off.
  const char* const source =
      first.mark == TextMark::utf16_little_endian || first.mark == TextMark::utf16_big_endian
          ? "iconv -f UTF-16 -t UTF-8 data.csv"
      : first.mark == TextMark::utf8 && !first.header ? "tail -c +4 data.csv"
                                                      : nullptr;
  if (source && !script[0]) {
    append(note, source);
  } else if (source) {
    append(note, source);
    append(note, " | sed '");
    append(note, script);
    append(note, "'");
  } else {
    append(note, "sed '");
    append(note, script);
    append(note, "' data.csv");
  }
  append(note, " > data.txt");
}

// What usually causes a stop on the first line, and what to do about it.
void tell_likely_cause(const LoadReport& report, std::int32_t loaded) {
  const StopCause cause = likely_cause(report, loaded);
  if (cause == StopCause::unknown) return;
  const FirstLines first =
      look_at_first_lines(report.first_bytes, static_cast<std::size_t>(report.first_bytes_length),
                          report.first_bytes_whole);
  const NoteText hint = conversion_hint(first, users_commands());
  const char* const why =
      cause == StopCause::header ? "The first line looks like column titles."
      : cause == StopCause::mark
          ? (first.mark == TextMark::utf8 ? "The file begins with a UTF-8 byte-order mark."
                                          : "The file is UTF-16 text, with a byte-order mark.")
      : hint.text[0] ? ""
                     : "The numbers are separated by commas or semicolons, or have a decimal"
                       " comma.";
  tell_on_error("%s%s%s", why, why[0] && hint.text[0] ? " " : "", hint.text);
}

// The range of the values at the steps count_time_steps looks at, and the
// last: where even that spans ten units of the last digit shown at its
// largest magnitude, the whole range spans one at its own, however much
// larger, and the pass over every value is not needed.
bool range_clearly_shown(const double* values, std::int32_t last) {
  if (last < 0) return true;
  ValueRange seen = {std::min(values[0], values[last]), std::max(values[0], values[last])};
  const std::int32_t count = std::min<std::int32_t>(last, STEPS_SAMPLED);
  for (std::int32_t j = 0; j < count; ++j) {
    const double value =
        values[1 + static_cast<std::int32_t>(static_cast<std::int64_t>(j) * last / count)];
    seen = {std::min(seen.lowest, value), std::max(seen.highest, value)};
  }
  const double largest = std::max(std::fabs(seen.lowest), std::fabs(seen.highest));
  if (!std::isfinite(largest)) return true;  // an infinity is shown as one
  return largest > 0 && seen.highest - seen.lowest >= 10 * last_digit_unit(largest, VALUE_DIGITS);
}

}  // namespace

FirstLines look_at_first_lines(const char* bytes, std::size_t length, bool whole_input) {
  FirstLines first = {};
  first.mark = mark_at(bytes, length);
  char text[FIRST_BYTES_ROOM];
  const std::size_t text_length =
      text_after_mark(bytes, std::min<std::size_t>(length, FIRST_BYTES_ROOM), first.mark, text);
  // The complete lines: each up to its line end, and the last, without
  // one, only where the input ends there.
  Line lines[DATA_LINES_LOOKED_AT + 1];
  int line_count = 0;
  const char* const end = text + text_length;
  for (const char* start = text; start < end && line_count <= DATA_LINES_LOOKED_AT;) {
    const char* const line_end = std::find(start, end, '\n');
    if (line_end == end && !whole_input) break;
    const Line line = {start, line_end};
    if (!is_blank_line(line)) lines[line_count++] = line;
    start = line_end + 1;
  }
  if (line_count == 0) return first;
  const char* title_start = lines[0].begin;
  while (title_start < lines[0].end && is_blank(*title_start)) ++title_start;
  first.header =
      title_start < lines[0].end &&
      (is_letter(*title_start) ||
       (*title_start == '"' && title_start + 1 < lines[0].end && is_letter(title_start[1])));
  const Line* const data = lines + (first.header ? 1 : 0);
  const int data_count = line_count - (first.header ? 1 : 0);
  first.comma = comma_role(data, data_count, first.header ? &lines[0] : nullptr);
  for (int l = 0; l < data_count; ++l)
    if (std::find(data[l].begin, data[l].end, ';') != data[l].end) first.semicolons = true;
  if (first.comma == CommaRole::unknown || data_count < 2) return first;
  double values[NUMBERS_LOOKED_AT];
  int value_count = 0;
  for (int l = 0; l < data_count; ++l) {
    const int count = numbers_on_line(data[l], first.comma, values, value_count);
    if (count <= 0 || (l > 0 && count != first.numbers_per_line)) {
      first.numbers_per_line = 0;
      return first;
    }
    first.numbers_per_line = count;
  }
  first.pairs_look_like_times = look_like_times(values, value_count);
  return first;
}

StopCause likely_cause(const LoadReport& report, std::int32_t loaded) {
  if (!report.stopped_at_text || report.stop_line != 1) return StopCause::unknown;
  const std::size_t length = static_cast<std::size_t>(report.stop_text_length);
  if (loaded == 0 && mark_at(report.stop_text, length) != TextMark::none) return StopCause::mark;
  if (loaded == 0 && is_letter(report.stop_text[0])) return StopCause::header;
  if (report.stop_text[0] == ',' || report.stop_text[0] == ';') return StopCause::separators;
  return StopCause::unknown;
}

NoteText conversion_hint(const FirstLines& first, UsersCommands commands) {
  NoteText note = {};
  const bool powershell = commands == UsersCommands::powershell;
  if (first.comma == CommaRole::unknown) {
    append(note, "Whether the commas separate the numbers or are decimal commas cannot be told");
    append(note, powershell ? ". In PowerShell, where" : ": where");
    append(note, " each line holds a time and an amplitude, ");
    append_command(note, first, CommaRole::separator, commands);
    append(note, "; where each line holds one number with a decimal comma, ");
    append_command(note, first, CommaRole::decimal, commands);
    return note;
  }
  if (first.mark == TextMark::none && !first.header && first.comma == CommaRole::none &&
      !first.semicolons)
    return note;
  append(note, first.comma == CommaRole::separator ? "Commas separate the numbers. "
               : first.comma == CommaRole::decimal
                   ? (first.semicolons ? "The numbers have decimal commas, and semicolons between"
                                         " them. "
                                       : "The numbers have decimal commas. ")
               : first.semicolons ? "Semicolons separate the numbers. "
                                  : "");
  append(note, powershell ? "Convert it in PowerShell: " : "Convert it: ");
  append_command(note, first, first.comma, commands);
  if (powershell && first.mark != TextMark::none && !first.header &&
      first.comma == CommaRole::none && !first.semicolons)
    append(note, "; or open it in Notepad and save it by File, Save As, with Encoding ANSI");
  return note;
}

NoteText columns_note(const FirstLines& first, UsersCommands commands) {
  NoteText note = {};
  if (first.numbers_per_line == 2 || first.numbers_per_line == 0 || first.pairs_look_like_times)
    return note;
  const bool powershell = commands == UsersCommands::powershell;
  if (first.numbers_per_line == 1) {
    append(note,
           "The first lines hold one number each, but the numbers are taken in pairs: a time,"
           " then an amplitude. Add the sample's number as its time");
    append(note, powershell ? ", in PowerShell: $n = 0; Get-Content data.txt | ForEach-Object {"
                              " if ($_.Trim()) { \"$n $_\"; $n++ } } | Set-Content -Encoding"
                              " ascii pairs.txt"
                            : ": awk 'NF { print n++, $1 }' data.txt > pairs.txt");
    return note;
  }
  std::snprintf(note.text, sizeof note.text,
                "The first lines hold %d numbers each, but the numbers are taken in pairs: a"
                " time, then an amplitude. Keep the time and one column",
                first.numbers_per_line);
  append(note, powershell ? ", in PowerShell: Get-Content data.txt | ForEach-Object { $f ="
                            " $_.Trim() -split '\\s+'; if ($f[0]) { $f[0] + ' ' + $f[1] } } |"
                            " Set-Content -Encoding ascii pairs.txt (another column: its number"
                            " from 0 in place of 1)"
                          : ": awk 'NF { print $1, $2 }' data.txt > pairs.txt (another column: its"
                            " number in place of 2)");
  return note;
}

void tell_what_loading_left(const LoadReport& report, const TimeHistory& history) {
  if (report.stopped_at_text) {
    const ShownText shown =
        shown_safely(report.stop_text, static_cast<std::size_t>(report.stop_text_length));
    tell_on_error(
        "Loading stopped at line %lld, at \"%s\", which is not a number; samples loaded: %d.",
        static_cast<long long>(report.stop_line), shown.text,
        static_cast<int>(history.sample_count));
    tell_likely_cause(report, history.sample_count);
  }
  const FirstLines first =
      look_at_first_lines(report.first_bytes, static_cast<std::size_t>(report.first_bytes_length),
                          report.first_bytes_whole);
  const NoteText columns = columns_note(first, users_commands());
  if (columns.text[0]) tell_on_error("%s", columns.text);
  if (report.more_than_fits)
    tell_on_error("Only the first %d samples were loaded: the input holds more, which is left out.",
                  static_cast<int>(history.limit));
  if (report.out_of_room)
    tell_on_error(
        "Memory ran out after %d samples: the rest of the input is left out. Fewer jobs at once"
        " (-j) leave more memory to each.",
        static_cast<int>(history.sample_count));
  if (report.last_amplitude_missing && history.last >= 0)
    tell_on_error("The last time, %.9g, had no amplitude: it was taken as 0.",
                  history.time[history.last]);
}

TimeSteps count_time_steps(const double* time, std::int32_t last) {
  TimeSteps counted = {};
  if (last < 0) return counted;
  counted.lowest = std::min(time[0], time[last]);
  counted.highest = std::max(time[0], time[last]);
  const std::int32_t steps = last;
  if (steps < 2) return counted;
  static double sampled[STEPS_SAMPLED];
  const std::int32_t count = std::min<std::int32_t>(steps, STEPS_SAMPLED);
  for (std::int32_t j = 0; j < count; ++j) {
    const std::int32_t i =
        1 + static_cast<std::int32_t>(static_cast<std::int64_t>(j) * steps / count);
    sampled[j] = time[i] - time[i - 1];
    // The range from the times looked at: exact for times that go forward,
    // and near enough for the note that needs it otherwise.
    counted.lowest = std::min(counted.lowest, time[i]);
    counted.highest = std::max(counted.highest, time[i]);
  }
  std::nth_element(sampled, sampled + count / 2, sampled + count);
  const double usual = sampled[count / 2];
  counted.usual = usual;
  // Two steps at a time, without a branch, so that the pass costs little
  // beside loading: each comparison gives -1 in the lanes it holds for.
  const double jump = usual > 0 ? 2 * usual : std::numeric_limits<double>::infinity();
  typedef double Steps __attribute__((vector_size(16)));
  typedef long long Counts __attribute__((vector_size(16)));
  const Steps zero = {}, jump_limit = zero + jump;
  Counts back_lanes = {}, repeated_lanes = {}, jump_lanes = {};
  std::int32_t i = 1;
  for (; i < last; i += 2) {
    Steps now, before;
    std::memcpy(&now, &time[i], sizeof now);
    std::memcpy(&before, &time[i - 1], sizeof before);
    const Steps step = now - before;
    back_lanes -= step < zero;
    repeated_lanes -= step == zero;
    jump_lanes -= step > jump_limit;
  }
  std::int64_t back = back_lanes[0] + back_lanes[1];
  std::int64_t repeated = repeated_lanes[0] + repeated_lanes[1];
  std::int64_t jumps = jump_lanes[0] + jump_lanes[1];
  for (; i <= last; ++i) {
    const double step = time[i] - time[i - 1];
    back += step < 0;
    repeated += step == 0;
    jumps += step > jump;
  }
  counted.back = back;
  counted.repeated = repeated;
  counted.jumps = jumps;
  if (back + repeated + jumps == 0) return counted;
  std::int32_t first = 1;
  while (first < last) {
    const double step = time[first] - time[first - 1];
    if (step <= 0 || step > jump) break;
    ++first;
  }
  counted.first_uneven = first;
  return counted;
}

double last_digit_unit(double magnitude, int digits) {
  // No digit has a unit at zero or at an infinity.
  if (!(magnitude > 0) || !std::isfinite(magnitude)) return magnitude;
  // log10 and pow differ in their last bits from one C library to another
  // (MinGW's): the exponent is checked, and the unit taken, against the
  // table of the doubles nearest each power of ten, where it reaches.
  int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
  if (exponent >= DOUBLE_POWER_TABLE_FIRST && exponent < DOUBLE_POWER_TABLE_LAST) {
    if (magnitude < double_power_of_ten(exponent))
      --exponent;
    else if (magnitude >= double_power_of_ten(exponent + 1))
      ++exponent;
  }
  const int unit = exponent - (digits - 1);
  if (unit >= DOUBLE_POWER_TABLE_FIRST && unit <= DOUBLE_POWER_TABLE_LAST)
    return double_power_of_ten(unit);
  return std::pow(10.0, unit);
}

std::int64_t distinct_times_shown(const TimeSteps& steps, std::int32_t sample_count) {
  const double largest = std::max(std::fabs(steps.lowest), std::fabs(steps.highest));
  if (!(steps.usual > 0) || !std::isfinite(largest)) return 0;
  const double unit = last_digit_unit(largest, TIME_DIGITS);
  if (steps.usual >= unit) return 0;
  // Each unit the times span adds one value shown, and the first counts too.
  const double shown = std::ceil((steps.highest - steps.lowest) / unit) + 1;
  return static_cast<std::int64_t>(std::min<double>(shown, sample_count));
}

ValueRange range_of(const double* values, std::int32_t last) {
  if (last < 0) return {0, 0};
  typedef double Values __attribute__((vector_size(16)));
  Values lowest = Values{} + values[0], highest = lowest;
  std::int32_t i = 1;
  for (; i < last; i += 2) {
    Values now;
    std::memcpy(&now, &values[i], sizeof now);
    lowest = now < lowest ? now : lowest;
    highest = now > highest ? now : highest;
  }
  ValueRange range = {std::min(lowest[0], lowest[1]), std::max(highest[0], highest[1])};
  for (; i <= last; ++i) {
    range.lowest = std::min(range.lowest, values[i]);
    range.highest = std::max(range.highest, values[i]);
  }
  return range;
}

bool amplitudes_vary_below_digits(ValueRange amplitudes) {
  const double largest = std::max(std::fabs(amplitudes.lowest), std::fabs(amplitudes.highest));
  if (!(amplitudes.highest > amplitudes.lowest) || !std::isfinite(largest)) return false;
  return amplitudes.highest - amplitudes.lowest < last_digit_unit(largest, VALUE_DIGITS);
}

void tell_about_time_steps(const TimeHistory& history) {
  const TimeSteps steps = count_time_steps(history.time, history.last);
  if (steps.back + steps.repeated + steps.jumps != 0)
    tell_on_error(
        "The times are not evenly spaced: %lld go back, %lld repeat, %lld jump by more than"
        " twice the usual step (the first at sample %d, time %.9g). The window counts samples,"
        " not seconds.",
        static_cast<long long>(steps.back), static_cast<long long>(steps.repeated),
        static_cast<long long>(steps.jumps), static_cast<int>(steps.first_uneven),
        history.time[steps.first_uneven]);
  if (const std::int64_t shown = distinct_times_shown(steps, history.sample_count)) {
    const double largest = std::max(std::fabs(steps.lowest), std::fabs(steps.highest));
    tell_on_error(
        "The times step by %.3g, less than the result's 8 digits show at %.9g (a unit of the"
        " last digit is %g): its time column will show about %lld distinct times. Count the"
        " times from the start of the record, as the README's paragraph on offsets says.",
        steps.usual, largest, last_digit_unit(largest, TIME_DIGITS), static_cast<long long>(shown));
  }
  if (range_clearly_shown(history.unfiltered_amplitude, history.last)) return;
  const ValueRange amplitudes = range_of(history.unfiltered_amplitude, history.last);
  if (amplitudes_vary_below_digits(amplitudes)) {
    const double largest = std::max(std::fabs(amplitudes.lowest), std::fabs(amplitudes.highest));
    tell_on_error(
        "The amplitudes vary from %.9g to %.9g, by less than the result's 6 digits show at"
        " %.9g (a unit of the last digit is %g): the filtered file will not show it. Subtract"
        " their offset first, as the README's paragraph on offsets says.",
        amplitudes.lowest, amplitudes.highest, largest, last_digit_unit(largest, VALUE_DIGITS));
  }
}

void tell_read_failure(const char* name, int error) {
  char reason[256];
  describe_system_error(error, reason, sizeof reason);
  tell_on_error("%s: %s.", shown_safely(name).text, reason);
}
