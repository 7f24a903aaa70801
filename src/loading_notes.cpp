#include "loading_notes.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "blanks.h"
#include "console.h"
#include "number_reader.h"
#include "platform.h"
#include "powers_of_ten.h"
#include "safe_text.h"
#include "shell_words.h"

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

// Whether the line's first number is digits, with at most six after a
// point, and a blank after it: what a command subtracting in decimal text
// with awk's doubles takes exactly.
bool begins_with_plain_time(Line line) {
  const char* c = line.begin;
  while (c < line.end && is_blank(*c)) ++c;
  const char* const digits = c;
  while (c < line.end && *c >= '0' && *c <= '9') ++c;
  if (c == digits || c - digits > 15) return false;
  if (c < line.end && *c == '.') {
    const char* const decimals = ++c;
    while (c < line.end && *c >= '0' && *c <= '9') ++c;
    if (c - decimals > 6) return false;
  }
  return c < line.end && is_blank(*c);
}

void append(NoteText& note, const char* text) {
  const std::size_t used = std::strlen(note.text);
  std::snprintf(note.text + used, sizeof note.text - used, "%s", text);
}

[[gnu::format(printf, 2, 3)]] void append_formatted(NoteText& note, const char* format, ...) {
  const std::size_t used = std::strlen(note.text);
  va_list values;
  va_start(values, format);
  std::vsnprintf(note.text + used, sizeof note.text - used, format, values);
  va_end(values);
}

// The names a note's commands give, as the user's shell takes them.
struct CommandWords {
  bool posix;
  bool input_usable;
  ShellWord input;        // for the tool, the POSIX tools and cmd
  ShellWord input_inner;  // Windows: inside powershell -Command "..."
  bool converted_usable;
  char converted[PATH_ROOM];
  ShellWord converted_word;
  ShellWord converted_inner;
};

bool word_for(const char* name, bool posix, ShellWord& word, ShellWord& inner) {
  if (!posix) return windows_words(name, word, inner);
  if (!posix_word(name, word)) return false;
  inner = word;
  return true;
}

CommandWords words_for(const RunForNotes& run, UsersCommands commands) {
  CommandWords words = {};
  words.posix = commands == UsersCommands::posix;
  // Standard input (-) has no name a command could read it by again.
  words.input_usable = std::strcmp(run.input, "-") != 0 &&
                       word_for(run.input, words.posix, words.input, words.input_inner);
  words.converted_usable =
      words.input_usable && converted_name(run.input, words.converted, sizeof words.converted) &&
      word_for(words.converted, words.posix, words.converted_word, words.converted_inner);
  return words;
}

// Why a note gives no command: the user can act on that too.
void append_no_command(NoteText& note, const CommandWords& words, const RunForNotes& run) {
  if (std::strcmp(run.input, "-") == 0) {
    append(note, "Save standard input to a file for a command that reads or converts it.");
    return;
  }
  append(note, "No command can be given for ");
  append(note, shown_safely(run.input).text);
  append(note, words.posix ? ": rename it without control characters or bytes of no UTF-8"
                             " character, in a shorter name."
                           : ": rename it without $, %, quotes, backquotes and control"
                             " characters, in a shorter name, for a command that cmd and"
                             " PowerShell both take.");
}

// Whether `options` hold `option` as a word of their own.
bool has_option(const char* options, const char* option) {
  const std::size_t length = std::strlen(option);
  for (const char* at = std::strstr(options, option); at != nullptr;
       at = std::strstr(at + 1, option))
    if ((at == options || at[-1] == ' ') && (at[length] == '\0' || at[length] == ' ')) return true;
  return false;
}

// The command line's run of the input: the run's own options and `more`,
// its window and passes.
void append_tool_run(NoteText& note, const CommandWords& words, const RunForNotes& run,
                     const char* more) {
  append(note, words.posix ? "tarnvale" : ".\\tarnvale.exe");
  if (run.options[0] != '\0') {
    append(note, " ");
    append(note, run.options);
  }
  // Each option of `more` the run does not have yet; a value such as the
  // separator's goes with its option.
  for (const char* option = more; *option != '\0';) {
    const char* end = std::strchr(option + 1, ' ');
    while (end != nullptr && end[1] != '-') end = std::strchr(end + 1, ' ');
    const std::size_t length = end ? static_cast<std::size_t>(end - option) : std::strlen(option);
    char word[64];
    std::snprintf(word, sizeof word, "%.*s", static_cast<int>(length), option);
    if (!has_option(run.options, word)) {
      append(note, " ");
      append(note, word);
    }
    option += length + (end != nullptr);
  }
  append_formatted(note, " -w %d", static_cast<int>(run.window));
  append_formatted(note, " -p %d ", static_cast<int>(std::max<std::int32_t>(run.passes, 0)));
  append(note, words.input.text);
}

// The start of a line that converts the input into a new file for the
// dialogue or the command line.
void append_conversion_start(NoteText& note, const CommandWords& words, const char* what) {
  append(note, what);
  append(note, ", and give the tool ");
  append(note, shown_safely(words.converted).text);
  append(note, words.posix ? ": " : " (in cmd or PowerShell): ");
}

// A pipeline of POSIX tools, the first reading the input, run in a shell
// that refuses to replace a file (set -C), writing the converted file.
struct PosixPipeline {
  NoteText& note;
  const CommandWords& words;
  bool started;
};

PosixPipeline start_posix(NoteText& note, const CommandWords& words) {
  append(note, "(set -C; ");
  return {note, words, false};
}

void add_stage(PosixPipeline& pipeline, const char* command) {
  if (pipeline.started) append(pipeline.note, " | ");
  append(pipeline.note, command);
  if (!pipeline.started) {
    append(pipeline.note, " ");
    append(pipeline.note, pipeline.words.input.text);
  }
  pipeline.started = true;
}

void end_posix(PosixPipeline& pipeline) {
  append(pipeline.note, " > ");
  append(pipeline.note, pipeline.words.converted_word.text);
  append(pipeline.note, ")");
}

// A PowerShell script as one line that runs pasted into cmd and into
// PowerShell alike: powershell -Command "...", in which neither shell
// expands anything, for it holds no $, %, double quote or backquote. A
// script that needs $ (a variable) is given with each $ as {0}, put
// together by Invoke-Expression ('...' -f [char]36); its braces are then
// doubled, and its single quotes, within the single-quoted text, too.
void append_powershell(NoteText& note, const char* script) {
  append(note, "powershell -NoProfile -Command \"");
  if (std::strchr(script, '$') == nullptr) {
    append(note, script);
  } else {
    append(note, "Invoke-Expression ('");
    for (const char* c = script; *c != '\0'; ++c) {
      const char one[2] = {*c, '\0'};
      append(note, *c == '$'    ? "{0}"
                   : *c == '{'  ? "{{"
                   : *c == '}'  ? "}}"
                   : *c == '\'' ? "''"
                                : one);
    }
    append(note, "' -f [char]36)");
  }
  append(note, "\"");
}

void append_out_file(NoteText& script, const CommandWords& words) {
  append(script, " | Out-File -NoClobber -Encoding ascii -LiteralPath ");
  append(script, words.converted_inner.text);
}

// A row of two numbers as the tool reads them: a sign, digits with a
// point, an exponent whose digits may be missing.
#define NUMBER_PATTERN "[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]*)?"

// The command that turns the input into numbers apart by blanks, with
// `comma` made what it is, and the columns taken as the first lines call
// for.
void append_conversion(NoteText& note, const FirstLines& first, CommaRole comma,
                       const CommandWords& words) {
  const char* const comma_change = comma == CommaRole::separator ? " "
                                   : comma == CommaRole::decimal ? "."
                                                                 : nullptr;
  // Pairs mixed up by a column alone or by more than two: the first two,
  // or the sample's number before the one.
  const int columns =
      comma == CommaRole::decimal && first.comma == CommaRole::unknown ? 1 : first.numbers_per_line;
  const bool take_two = columns >= 3 && !first.pairs_look_like_times;
  const bool number_them = columns == 1 && !first.pairs_look_like_times;
  if (!words.posix) {
    NoteText script = {};
    if (number_them) append(script, "$n = 0; ");
    const bool replacing = comma_change || first.semicolons || take_two;
    if (replacing) append(script, "(");
    append(script, "Get-Content -LiteralPath ");
    append(script, words.input_inner.text);
    if (first.header) append(script, " | Select-Object -Skip 1");
    if (replacing) append(script, ")");
    if (comma_change) {
      append(script, " -replace ',','");
      append(script, comma_change);
      append(script, "'");
    }
    if (first.semicolons) append(script, " -replace ';',' '");
    if (take_two) append(script, " -replace '(?<=^\\s*\\S+\\s+\\S+)\\s.*',''");
    if (number_them)
      append(script, " | ForEach-Object { if ($_.Trim()) { [string]$n + ' ' + $_.Trim(); $n++ } }");
    append_out_file(script, words);
    append_powershell(note, script.text);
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
  PosixPipeline pipeline = start_posix(note, words);
  // A line of titles goes with its mark; a mark alone is cut off.
  if (first.mark == TextMark::utf16_little_endian || first.mark == TextMark::utf16_big_endian)
    add_stage(pipeline, "iconv -f UTF-16 -t UTF-8");
  else if (first.mark == TextMark::utf8 && !first.header)
    add_stage(pipeline, "tail -c +4");
  if (script[0] != '\0') {
    char sed[80];
    std::snprintf(sed, sizeof sed, "sed '%s'", script);
    add_stage(pipeline, sed);
  }
  if (take_two) add_stage(pipeline, "awk '{ print $1, $2 }'");
  if (number_them) add_stage(pipeline, "awk 'NF { print n++, $1 }'");
  end_posix(pipeline);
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
  first.plain_decimal_times = data_count > 0;
  for (int l = 0; l < data_count; ++l)
    first.plain_decimal_times = first.plain_decimal_times && begins_with_plain_time(data[l]);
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

NoteLines first_line_advice(const FirstLines& first, StopCause cause, const RunForNotes& run,
                            UsersCommands commands) {
  NoteLines notes = {};
  if (cause == StopCause::unknown) return notes;
  const CommandWords words = words_for(run, commands);
  NoteText& why = notes.line[notes.count++];
  append(why, cause == StopCause::header     ? "The first line looks like column titles. "
              : cause != StopCause::mark     ? ""
              : first.mark == TextMark::utf8 ? "The file begins with a UTF-8 byte-order mark. "
                                             : "The file is UTF-16 text, with a byte-order mark. ");
  const bool unknown = first.comma == CommaRole::unknown;
  append(why, unknown ? "Whether the commas separate the numbers or are decimal commas cannot be"
                        " told. "
              : first.comma == CommaRole::separator ? "Commas separate the numbers. "
              : first.comma == CommaRole::decimal
                  ? (first.semicolons ? "The numbers have decimal commas, and semicolons between"
                                        " them. "
                                      : "The numbers have decimal commas. ")
              : first.semicolons               ? "Semicolons separate the numbers. "
              : cause == StopCause::separators ? "The numbers are separated by commas or"
                                                 " semicolons, or have a decimal comma. "
                                               : "");
  // Quoted, for PowerShell passes 1,3 unquoted as two arguments and takes
  // a lone comma for its array operator.
  const char* const columns = words.posix ? "--columns 1,3" : "--columns \"1,3\"";
  if (first.numbers_per_line >= 3 && !first.pairs_look_like_times)
    append_formatted(why,
                     "The lines hold %d numbers each: --csv reads the first two, and %s the"
                     " first and the third. ",
                     first.numbers_per_line, columns);
  if (!words.input_usable) {
    append_no_command(why, words, run);
    return notes;
  }
  append(why, unknown ? "Where each line holds a time and an amplitude, read it as it is: "
                      : "Read it as it is: ");
  append_tool_run(why, words, run,
                  !unknown      ? "--csv"
                  : words.posix ? "--csv --separator ','"
                                : "--csv --separator \",\"");
  if (!words.converted_usable) return notes;
  NoteText& convert = notes.line[notes.count++];
  if (unknown) {
    append_conversion_start(convert, words,
                            "Or convert it where each line holds a time and an amplitude");
    append_conversion(convert, first, CommaRole::separator, words);
    NoteText& other = notes.line[notes.count++];
    append_conversion_start(other, words,
                            "Where each line holds one number with a decimal comma, convert it"
                            " with the sample's number as its time");
    append_conversion(other, first, CommaRole::decimal, words);
  } else {
    append_conversion_start(convert, words, "Or convert it");
    append_conversion(convert, first, first.comma, words);
  }
  return notes;
}

NoteLines columns_note(const FirstLines& first, const RunForNotes& run, UsersCommands commands) {
  NoteLines notes = {};
  if (first.numbers_per_line == 2 || first.numbers_per_line == 0 || first.pairs_look_like_times)
    return notes;
  const CommandWords words = words_for(run, commands);
  NoteText& note = notes.line[notes.count++];
  if (first.numbers_per_line == 1) {
    append(note,
           "The first lines hold one number each, but the numbers are taken in pairs: a time,"
           " then an amplitude. ");
    if (!words.converted_usable) {
      if (!words.input_usable) append_no_command(note, words, run);
      return notes;
    }
    append_conversion_start(note, words, "Add the sample's number as its time");
    append_conversion(note, first, first.comma, words);
    return notes;
  }
  append_formatted(note,
                   "The first lines hold %d numbers each, but the numbers are taken in pairs:"
                   " a time, then an amplitude. ",
                   first.numbers_per_line);
  if (!words.input_usable) {
    append_no_command(note, words, run);
    return notes;
  }
  append_formatted(note,
                   "Read the time and the second column, as --csv does (%s takes the third): ",
                   words.posix ? "--columns 1,3" : "--columns \"1,3\"");
  append_tool_run(note, words, run, "--csv");
  if (!words.converted_usable) return notes;
  NoteText& convert = notes.line[notes.count++];
  append_conversion_start(convert, words, "Or keep the first two columns alone");
  append_conversion(convert, first, first.comma, words);
  return notes;
}

NoteLines going_on_advice(const FirstLines& first, const RunForNotes& run, UsersCommands commands) {
  NoteLines notes = {};
  const CommandWords words = words_for(run, commands);
  NoteText& note = notes.line[notes.count++];
  append(note, "The rest of the input is left out. ");
  if (!words.input_usable) {
    append_no_command(note, words, run);
    return notes;
  }
  // Lines of two numbers are rows as they are; others only with --csv,
  // which reads the first two columns.
  const bool two = first.numbers_per_line == 2 || first.numbers_per_line == 0;
  append(note, two ? "To skip every line that is not two numbers: "
                   : "To skip every line whose first two columns are not numbers: ");
  append_tool_run(note, words, run, two ? "--skip-bad-lines" : "--csv --skip-bad-lines");
  if (!two || !words.converted_usable) return notes;
  NoteText& keep = notes.line[notes.count++];
  append_conversion_start(keep, words, "Or keep only the lines of two numbers");
  if (!words.posix) {
    NoteText script = {};
    append(script, "@(Get-Content -LiteralPath ");
    append(script, words.input_inner.text);
    append(script, ") -match '^\\s*" NUMBER_PATTERN "\\s+" NUMBER_PATTERN "\\s*\\z'");
    append_out_file(script, words);
    append_powershell(keep, script.text);
    return notes;
  }
  PosixPipeline pipeline = start_posix(keep, words);
  add_stage(pipeline,
            "grep -E '^[[:space:]]*" NUMBER_PATTERN "[[:space:]]+" NUMBER_PATTERN "[[:space:]]*$'");
  end_posix(pipeline);
  return notes;
}

NoteLines time_offset_advice(const FirstLines& first, const RunForNotes& run,
                             UsersCommands commands) {
  NoteLines notes = {};
  const CommandWords words = words_for(run, commands);
  NoteText& note = notes.line[notes.count++];
  if (!words.input_usable) {
    append_no_command(note, words, run);
    return notes;
  }
  append(note, "Count them from the first: ");
  append_tool_run(note, words, run, "--time-from-start");
  if (!first.plain_decimal_times || !words.converted_usable) return notes;
  // In decimal text: doubles would turn 1700000000.001 - 1700000000 into
  // 0.000999928, and a short format 3599.999 into 3600. awk splits each
  // time at its point, subtracts the whole seconds and the decimals as
  // integers (exact up to 2^53, which six decimals leave room for), and
  // prints the difference in full; PowerShell's decimals are exact.
  NoteText& convert = notes.line[notes.count++];
  append_conversion_start(convert, words, "Or convert it");
  if (!words.posix) {
    NoteText script = {};
    append(script, "Get-Content -LiteralPath ");
    append(script, words.input_inner.text);
    append(script,
           " | ForEach-Object { $f = $_.Trim() -split '\\s+'; if ($f[0]) { if ($null -eq $t0)"
           " { $t0 = [decimal]$f[0] }; $f[0] = [string]([decimal]$f[0] - $t0); $f -join ' ' }"
           " }");
    append_out_file(script, words);
    append_powershell(convert, script.text);
    return notes;
  }
  PosixPipeline pipeline = start_posix(convert, words);
  add_stage(
      pipeline,
      "awk 'NF { split($1, t, \".\"); if (!n++) { i0 = t[1]; f0 = t[2] } f = t[2];"
      " l = length(f) > length(f0) ? length(f) : length(f0);"
      " d = (t[1] - i0) * 10 ^ l + (substr(f \"000000\", 1, l) - substr(f0 \"000000\", 1, l));"
      " s = sprintf(\"%.0f\", d < 0 ? -d : d); while (length(s) <= l) s = \"0\" s;"
      " $1 = (d < 0 ? \"-\" : \"\") substr(s, 1, length(s) - l)"
      " (l ? \".\" substr(s, length(s) - l + 1) : \"\"); print }'");
  end_posix(pipeline);
  return notes;
}

namespace {

// Why a line is no row, as the note says it.
void append_why_not_a_row(NoteText& note, const BadLine& bad) {
  const long long column = bad.column;
  switch (bad.why) {
    case NotARow::empty_cell:
      append_formatted(note, "column %lld is empty", column);
      return;
    case NotARow::missing_column:
      append_formatted(note, "it has no column %lld", column);
      return;
    case NotARow::not_a_number:
      append_formatted(note,
                       "column %lld is not a number the tool reads (NaN, a word or a date is"
                       " not)",
                       column);
      return;
    case NotARow::thousands:
      append_formatted(note, "column %lld has thousands separators, which are not read", column);
      return;
    case NotARow::comma_among_points:
      append_formatted(note, "column %lld has a decimal comma, where the numbers have points",
                       column);
      return;
    case NotARow::point_among_commas:
      append_formatted(note, "column %lld has a decimal point, where the numbers have commas",
                       column);
      return;
    case NotARow::more_cells:
      append(note, "it holds more than a time and an amplitude");
      return;
    case NotARow::too_long:
      append_formatted(note, "it is longer than %d bytes", LONGEST_LINE);
      return;
    case NotARow::too_many_digits:
      append(note, "its time is too far from the first to count from it");
      return;
  }
}

void append_bad_text(NoteText& note, const BadLine& bad) {
  append(note, "\"");
  append(note, shown_safely(bad.text, static_cast<std::size_t>(bad.text_length)).text);
  append(note, "\"");
}

void tell_lines(const NoteLines& notes) {
  for (int l = 0; l < notes.count; ++l) tell_on_error("%s", notes.line[l].text);
}

}  // namespace

NoteLines table_notes(const TableReport& report, std::int32_t loaded, const RunForNotes& run,
                      UsersCommands commands) {
  NoteLines notes = {};
  const ShownText input = shown_safely(run.input);
  const long long time_column = report.time_column, amplitude_column = report.amplitude_column;
  NoteText& note = notes.line[notes.count++];
  switch (report.end) {
    case TableEnd::cannot_tell:
      switch (report.undecided) {
        case Undecided::commas:
          append(note,
                 "Whether the commas separate the numbers or are decimal commas cannot be told"
                 " from the first lines: give --separator , where each line holds a time and an"
                 " amplitude, or --decimal-comma with the separator of the columns.");
          break;
        case Undecided::mixed_marks:
          append(note,
                 "The first lines hold numbers with decimal points beside numbers with decimal"
                 " commas: which is a decimal mark cannot be told, and none is guessed. Save the"
                 " file with one decimal mark; --separator and --decimal-comma then say how to"
                 " read it where the tool cannot tell.");
          break;
        case Undecided::thousands:
          append(note,
                 "The numbers have thousands separators (as in 101.325,12), which are not read,"
                 " so that no number is misread: save the file without them (in a spreadsheet,"
                 " a number format without the thousands separator).");
          break;
        case Undecided::no_row_in_first:
          append_formatted(note, "None of the first %lld lines is a row of numbers in ",
                           static_cast<long long>(report.title_lines));
          append_formatted(note, "columns %lld", time_column);
          append_formatted(note,
                           " and %lld: give --columns, --separator or --decimal-comma as the"
                           " file needs.",
                           amplitude_column);
          break;
        case Undecided::nul_bytes:
          append(note,
                 "The file holds NUL bytes: UTF-16 text without its byte-order mark, or no text"
                 " at all. Save it as UTF-8, or as UTF-16 with its mark.");
          break;
      }
      return notes;
    case TableEnd::nothing:
      append(note, input.text);
      append(note, " holds nothing: there is nothing to filter, and its results hold nothing.");
      return notes;
    case TableEnd::no_rows:
      append(note, input.text);
      append_formatted(note, " holds %lld lines of text and no row of numbers in ",
                       static_cast<long long>(report.title_lines));
      append_formatted(note, "columns %lld", time_column);
      append_formatted(note, " and %lld: nothing was loaded, and its results hold nothing.",
                       amplitude_column);
      return notes;
    case TableEnd::stopped: {
      append_formatted(note, "Loading stopped at line %lld, at ",
                       static_cast<long long>(report.bad.line));
      append_bad_text(note, report.bad);
      append(note, ": ");
      append_why_not_a_row(note, report.bad);
      append_formatted(note, "; samples loaded: %d. ", static_cast<int>(loaded));
      const CommandWords words = words_for(run, commands);
      if (!words.input_usable) {
        append_no_command(note, words, run);
      } else {
        append(note, "To skip such lines: ");
        append_tool_run(note, words, run, "--skip-bad-lines");
      }
      break;
    }
    case TableEnd::limit_reached:
    case TableEnd::out_of_room:
      append_formatted(note, "Only the first %d samples were loaded: ", static_cast<int>(loaded));
      append(note, report.end == TableEnd::limit_reached
                       ? "the input holds more, which is left out."
                       : "no more memory could be had for the rest, which is left out.");
      break;
    case TableEnd::whole:
      --notes.count;
      break;
  }
  if (report.skipped > 0) {
    NoteText& skipped = notes.line[notes.count++];
    append_formatted(skipped,
                     report.skipped == 1 ? "%lld line that is no row of numbers was skipped: "
                                         : "%lld lines that are no rows of numbers were skipped: ",
                     static_cast<long long>(report.skipped));
    const std::int64_t shown = std::min<std::int64_t>(report.skipped, SKIPPED_LINES_SHOWN);
    for (std::int64_t i = 0; i < shown; ++i)
      append_formatted(skipped, i == 0 ? "line %lld" : ", %lld",
                       static_cast<long long>(report.skipped_at[i]));
    if (report.skipped > shown)
      append_formatted(skipped, " and %lld more", static_cast<long long>(report.skipped - shown));
    append(skipped, "; the first, ");
    append_bad_text(skipped, report.bad);
    append(skipped, ": ");
    append_why_not_a_row(skipped, report.bad);
    append(skipped, ".");
  }
  if (report.titles_hold_numbers) {
    NoteText& titles = notes.line[notes.count++];
    append_formatted(titles,
                     "The first %lld lines, before the first row of numbers, were taken"
                     " for titles and skipped, though some hold numbers.",
                     static_cast<long long>(report.title_lines));
  }
  if (report.commas_by_titles) {
    NoteText& commas = notes.line[notes.count++];
    append(commas,
           "The commas were taken for separators: each of the first lines holds one, and the"
           " titles name two columns. --decimal-comma reads them as decimal commas.");
  }
  return notes;
}

void tell_what_table_loading_left(const TableReport& report, const TimeHistory& history,
                                  const RunForNotes& run) {
  tell_lines(table_notes(report, history.sample_count, run, users_commands()));
}

void tell_what_loading_left(const LoadReport& report, const TimeHistory& history,
                            const RunForNotes& run) {
  const FirstLines first =
      look_at_first_lines(report.first_bytes, static_cast<std::size_t>(report.first_bytes_length),
                          report.first_bytes_whole);
  const UsersCommands commands = users_commands();
  const StopCause cause = likely_cause(report, history.sample_count);
  const ShownText stop =
      shown_safely(report.stop_text, static_cast<std::size_t>(report.stop_text_length));
  if (report.stopped_at_text) {
    tell_on_error(
        "Loading stopped at line %lld, at \"%s\", which is not a number; samples loaded: %d.",
        static_cast<long long>(report.stop_line), stop.text,
        static_cast<int>(history.sample_count));
    tell_lines(first_line_advice(first, cause, run, commands));
  } else if (history.sample_count == 0) {
    tell_on_error("%s %s: there is nothing to filter, and %s and %s will hold nothing.",
                  shown_safely(run.input).text,
                  report.first_bytes_length == 0 ? "is empty" : "holds no number",
                  shown_safely(run.filtered).text, shown_safely(run.residual).text);
  }
  // A conversion for a stop on the first line takes the columns already.
  if (cause == StopCause::unknown) tell_lines(columns_note(first, run, commands));
  if (report.more_than_fits)
    tell_on_error("Only the first %d samples were loaded: the input holds more, which is left out.",
                  static_cast<int>(history.limit));
  if (report.out_of_room)
    tell_on_error(
        "Memory ran out after %d samples: the rest of the input is left out. Fewer jobs at once"
        " (-j) leave more memory to each.",
        static_cast<int>(history.sample_count));
  // Where loading stopped, the amplitude that could not be read is the
  // text it stopped at: a word such as NaN, not a missing amplitude.
  if (report.last_amplitude_missing && history.last >= 0 && report.stopped_at_text)
    tell_on_error(
        "The last time loaded, %.9g, was taken with amplitude 0: \"%s\" after it is not a number"
        " the tool reads.",
        history.time[history.last], stop.text);
  else if (report.last_amplitude_missing && history.last >= 0)
    tell_on_error("The last time, %.9g, had no amplitude: it was taken as 0.",
                  history.time[history.last]);
  if (report.stopped_at_text && cause == StopCause::unknown)
    tell_lines(going_on_advice(first, run, commands));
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

void tell_about_time_steps(const TimeHistory& history, const LoadReport& report,
                           const RunForNotes& run) {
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
    FirstLines first =
        look_at_first_lines(report.first_bytes, static_cast<std::size_t>(report.first_bytes_length),
                            report.first_bytes_whole);
    // A conversion is given only for what was read whole: only then does
    // every line hold numbers alone, as the command takes them.
    first.plain_decimal_times =
        first.plain_decimal_times && !report.stopped_at_text && !report.more_than_fits;
    const NoteLines advice = time_offset_advice(first, run, users_commands());
    const double largest = std::max(std::fabs(steps.lowest), std::fabs(steps.highest));
    tell_on_error(
        "The times step by %.3g, less than the result's 8 digits show at %.9g (a unit of the"
        " last digit is %g): its time column will show about %lld distinct times. %s",
        steps.usual, largest, last_digit_unit(largest, TIME_DIGITS), static_cast<long long>(shown),
        advice.line[0].text);
    for (int l = 1; l < advice.count; ++l) tell_on_error("%s", advice.line[l].text);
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
