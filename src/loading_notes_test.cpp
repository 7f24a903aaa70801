/*
 * Tests the pure rules behind the loading notes, case by case, with no file reading or standard
 * error. Each test builds bytes, reports or time lists and feeds them to one rule. Small helpers
 * turn the results into strings or vectors of lines, so that a single EXPECT_EQ compares a whole
 * shape or a whole piece of advice and prints it on failure. The advice tests check both the posix
 * and the PowerShell wording with the same run: window 15, 3 passes and no options. One test also
 * undoes the PowerShell -f format, to check what the shells would actually run.
 */
#include "loading_notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "test_support_files.h"

namespace {

// Takes the whole string by default, so a last line without its end still counts;
// LookOnlyAtCompleteLines passes false to see the difference.
FirstLines first_lines_of(const std::string& bytes, bool whole = true) {
  return look_at_first_lines(bytes.data(), bytes.size(), whole);
}

// Short names for the shape strings; "?" covers a value outside the enum, which the switch does
// not return for.
const char* name(TextMark mark) {
  switch (mark) {
    case TextMark::none:
      return "none";
    case TextMark::utf8:
      return "utf8";
    case TextMark::utf16_little_endian:
      return "utf16le";
    case TextMark::utf16_big_endian:
      return "utf16be";
  }
  return "?";
}

// Same for the commas' role; these words appear in the expected shapes below.
const char* name(CommaRole comma) {
  switch (comma) {
    case CommaRole::none:
      return "none";
    case CommaRole::separator:
      return "separator";
    case CommaRole::decimal:
      return "decimal";
    case CommaRole::unknown:
      return "unknown";
  }
  return "?";
}

// Joins the fields in a fixed order, e.g. "none header decimal semicolons 2 times"; a false flag
// adds only a space, so no mark, no header, unknown commas and no count give "none unknown 0".
// plain_decimal_times is left out and tested on its own.
std::string described(const FirstLines& first) {
  return std::string(name(first.mark)) + (first.header ? " header " : " ") + name(first.comma) +
         (first.semicolons ? " semicolons " : " ") + std::to_string(first.numbers_per_line) +
         (first.pairs_look_like_times ? " times" : "");
}

// The shape of the first lines: mark, titles, what the commas are, and the
// numbers a line holds once converted.
TEST(LoadingNotes, TellTheShapeOfTheFirstLines) {
  // An amplitude alone on each line, a 5 Hz sine at 1 kHz.
  std::string sine_alone;
  // The first 40 samples cover a fifth of a period, where the sine rises ever more slowly; taken
  // in pairs, the even-indexed values step less and less, so they must not pass for times.
  for (int i = 0; i < 40; ++i) {
    // 32 bytes hold "%.6f" of a value between -1 and 1 with its line end.
    char line[32];
    std::snprintf(line, sizeof line, "%.6f\n", std::sin(2 * 3.141592653589793 * 5 * i / 1000));
    sine_alone += line;
  }
  // Each input's bytes and the shape described() must give for them.
  const struct {
    std::string bytes;
    std::string shape;
  } cases[] = {
      {"time_s;accel_g\n0,001;0,031411\n0,002;0,062790\n",
       "none header decimal semicolons 2 times"},
      {"time,amplitude\n0,1\n0.001,2\n", "none header separator 2 times"},
      // Commas alone: the titles tell, where they count the columns.
      {"time,value\n0,5\n1,5\n", "none header separator 2 times"},
      {"amplitude\n0,5\n0,7\n", "none header decimal 1 times"},
      {"time value\n0,5 1,5\n1,5 2,5\n", "none header decimal 2 times"},
      {"0,5\n1,5\n", "none unknown 0"},
      {"0,1\n1,2\n", "none unknown 0"},
      {"a,b,c\n0,5\n1,5\n", "none header unknown 0"},
      {"0,5\t1,5\r\n1,5\t2,5\r\n", "none decimal 2 times"},
      {"0, 1\n1, 2\n", "none separator 2 times"},
      {"0.5;1.5\n1;2\n", "none none semicolons 2 times"},
      {"\xEF\xBB\xBF"
       "0 1\n1 2\n",
       "utf8 none 2 times"},
      {"\xEF\xBB\xBFtime;value\n1,5;2\n2,5;3\n", "utf8 header decimal semicolons 2 times"},
      {utf16("time,value\r\n0,1\r\n0.5,2\r\n", true), "utf16le header separator 2 times"},
      {utf16("0 1\n1 2\n", false), "utf16be none 2 times"},
      {"\"Time\";\"Value\"\n0,1;2\n0,2;3\n", "none header decimal semicolons 2 times"},
      // Columns that the pairs would mix up, and pairs over the lines that
      // they would not.
      {"time,ax,ay,az\n0.001,1,2,3\n0.002,4,5,6\n", "none header separator 4"},
      {"0 1 2\n1 2 3\n2 3 4\n", "none none 3"},
      {sine_alone, "none none 1"},
      {"0 1 0.5 2 1.0 3\n1.5 4 2.0 5 2.5 6\n", "none none 6 times"},
      {"0\n1\n0.5\n2\n1.0\n3\n", "none none 1 times"},
      // Lines that differ, or hold text, or are too few, tell no count.
      {"0 1 2\n1 2\n", "none none 0"},
      {"0 1 x\n1 2 y\n", "none none 0"},
      {"0 1 2\n", "none none 0"},
      {"time amplitude\n", "none header none 0"},
      {"", "none none 0"},
      {"\n \n\t\n0 1 2\n\n1 2 3\n", "none none 3"},
  };
  // The bytes are streamed on failure to name the case, since the shapes repeat.
  for (const auto& c : cases) EXPECT_EQ(c.shape, described(first_lines_of(c.bytes))) << c.bytes;
}

// Only complete lines count: a last line without its end is cut short
// unless the input ends there.
TEST(LoadingNotes, LookOnlyAtCompleteLines) {
  // With whole_input false the unfinished "2 3" is dropped, leaving two complete lines of 3
  // numbers each.
  EXPECT_EQ(3, first_lines_of("0 1 2\n1 2 3\n2 3", false).numbers_per_line);
  // As the whole input, "2 3" is a line of 2, the counts differ, and 0 is reported.
  EXPECT_EQ(0, first_lines_of("0 1 2\n1 2 3\n2 3", true).numbers_per_line);
  // "time" with no line end is no complete line unless the input ends there, so no header is seen.
  EXPECT_FALSE(first_lines_of("time", false).header);
  EXPECT_TRUE(first_lines_of("time", true).header);
}

LoadReport stopped_at(std::int64_t line, const std::string& text) {
  LoadReport report = {};
  report.stopped_at_text = line != 0;
  report.stop_line = line;
  std::memcpy(report.stop_text, text.data(), text.size());
  report.stop_text_length = static_cast<int>(text.size());
  return report;
}

// Compared as strings with EXPECT_STREQ, so a failure prints the cause's name.
const char* name(StopCause cause) {
  switch (cause) {
    case StopCause::unknown:
      return "unknown";
    case StopCause::mark:
      return "mark";
    case StopCause::header:
      return "header";
    case StopCause::separators:
      return "separators";
  }
  return "?";
}

// Titles and marks make loading stop before the first sample, on the first
// line; a comma or semicolon there stops it after a time.
TEST(LoadingNotes, TellTheLikelyCauseOfAStopOnTheFirstLine) {
  const struct {
    std::int64_t line;  // 0: not stopped
    std::string text;
    std::int32_t loaded;
    StopCause cause;
  } cases[] = {
      {1, "time,amplitude", 0, StopCause::header},
      {1, "abc", 1, StopCause::unknown},  // after a sample: a word in the data
      {2, "time", 0, StopCause::unknown},
      {1,
       "\xEF\xBB\xBF"
       "0 1",
       0, StopCause::mark},
      {1,
       "\xFF\xFE"
       "0",
       0, StopCause::mark},
      {1, "\xFE\xFF", 0, StopCause::mark},
      {1, "\xEF\xBB\xBF", 1, StopCause::unknown},
      {1, ",1", 1, StopCause::separators},
      {1, ";0.5", 1, StopCause::separators},
      {3, ",1", 2, StopCause::unknown},
      {1, "-x", 1, StopCause::unknown},
      {0, "", 0, StopCause::unknown},
  };
  // Each failure prints the line, the text and the count that were given.
  for (const auto& c : cases)
    EXPECT_STREQ(name(c.cause), name(likely_cause(stopped_at(c.line, c.text), c.loaded)))
        << c.line << " " << c.text << " " << c.loaded;
}

// A run of the dialogue on `input`, window 15 and 3 passes.
RunForNotes run_on(const char* input) { return {input, "f.txt", "r.txt", 15, 3, ""}; }

using Lines = std::vector<std::string>;

// Only the first `count` entries are copied; the rest of the fixed array is ignored, so an empty
// result compares equal to {}.
Lines lines_of(const NoteLines& notes) {
  Lines lines;
  for (int l = 0; l < notes.count; ++l) lines.emplace_back(notes.line[l].text);
  return lines;
}

// The run command for run_on("a_messung.csv"): the advice adds --csv itself, then the run's window
// and passes, with the name in single quotes.
const std::string TOOL_POSIX = "tarnvale --csv -w 15 -p 3 'a_messung.csv'";
// The Windows form calls the executable from the current folder and puts the name in double
// quotes.
const std::string TOOL_WINDOWS = ".\\tarnvale.exe --csv -w 15 -p 3 \"a_messung.csv\"";
// `set -C` in a subshell makes the > redirect refuse to overwrite an existing converted file.
const std::string CONVERT_POSIX =
    "Or convert it, and give the tool a_messung.converted.txt: (set -C; ";
const std::string INTO_POSIX = " > 'a_messung.converted.txt')";
// The Windows conversion runs in a PowerShell started from either shell; INTO_WINDOWS closes its
// quoted -Command.
const std::string CONVERT_WINDOWS =
    "Or convert it, and give the tool a_messung.converted.txt (in cmd or PowerShell):"
    " powershell -NoProfile -Command \"";
// -NoClobber refuses to overwrite, and ascii encoding writes plain text the tool reads.
const std::string INTO_WINDOWS =
    " | Out-File -NoClobber -Encoding ascii -LiteralPath 'a_messung.converted.txt'\"";

// For a stop on the first line: what the first lines hold, the command
// line that reads the file as it is, and the conversion, with the user's
// own names, for both kinds of user.
TEST(LoadingNotes, AdviseOnTheFirstLineWithTheUsersOwnNames) {
  // Each case holds the bytes, the cause of the stop, and the lines expected for each kind of
  // user; the last case, with an unknown cause, expects none.
  const struct {
    std::string bytes;
    StopCause cause;
    Lines posix;
    Lines windows;
  } cases[] = {
      {"Zeit;Wert\r\n0,001;1,25\r\n0,002;-0,5\r\n",
       StopCause::header,
       {"The first line looks like column titles. The numbers have decimal commas, and"
        " semicolons between them. Read it as it is: " +
            TOOL_POSIX,
        CONVERT_POSIX + "sed '1d; s/,/./g; s/;/ /g' 'a_messung.csv'" + INTO_POSIX},
       {"The first line looks like column titles. The numbers have decimal commas, and"
        " semicolons between them. Read it as it is: " +
            TOOL_WINDOWS,
        CONVERT_WINDOWS +
            "(Get-Content -LiteralPath 'a_messung.csv' | Select-Object -Skip 1) -replace"
            " ',','.' -replace ';',' '" +
            INTO_WINDOWS}},
      {"time,amplitude\n0,1\n0.001,2\n",
       StopCause::header,
       {"The first line looks like column titles. Commas separate the numbers. Read it as it"
        " is: " +
            TOOL_POSIX,
        CONVERT_POSIX + "sed '1d; s/,/ /g' 'a_messung.csv'" + INTO_POSIX},
       {"The first line looks like column titles. Commas separate the numbers. Read it as it"
        " is: " +
            TOOL_WINDOWS,
        CONVERT_WINDOWS +
            "(Get-Content -LiteralPath 'a_messung.csv' | Select-Object -Skip 1) -replace"
            " ',',' '" +
            INTO_WINDOWS}},
      {"time\tamplitude\n0\t1\n",
       StopCause::header,
       {"The first line looks like column titles. Read it as it is: " + TOOL_POSIX,
        CONVERT_POSIX + "sed '1d' 'a_messung.csv'" + INTO_POSIX},
       {"The first line looks like column titles. Read it as it is: " + TOOL_WINDOWS,
        CONVERT_WINDOWS + "Get-Content -LiteralPath 'a_messung.csv' | Select-Object -Skip 1" +
            INTO_WINDOWS}},
      {"0.5;1.5\n1;2\n",
       StopCause::separators,
       {"Semicolons separate the numbers. Read it as it is: " + TOOL_POSIX,
        CONVERT_POSIX + "sed 's/;/ /g' 'a_messung.csv'" + INTO_POSIX},
       {"Semicolons separate the numbers. Read it as it is: " + TOOL_WINDOWS,
        CONVERT_WINDOWS + "(Get-Content -LiteralPath 'a_messung.csv') -replace ';',' '" +
            INTO_WINDOWS}},
      // Where the commas' role cannot be told: a command for each reading.
      {"0,1\n1,2\n",
       StopCause::separators,
       {"Whether the commas separate the numbers or are decimal commas cannot be told. Where"
        " each line holds a time and an amplitude, read it as it is: tarnvale --csv"
        " --separator ',' -w 15 -p 3 'a_messung.csv'",
        "Or convert it where each line holds a time and an amplitude, and give the tool"
        " a_messung.converted.txt: (set -C; sed 's/,/ /g' 'a_messung.csv'" +
            INTO_POSIX,
        "Where each line holds one number with a decimal comma, convert it with the sample's"
        " number as its time, and give the tool a_messung.converted.txt: (set -C; sed"
        " 's/,/./g' 'a_messung.csv' | awk 'NF { print n++, $1 }'" +
            INTO_POSIX},
       {"Whether the commas separate the numbers or are decimal commas cannot be told. Where"
        " each line holds a time and an amplitude, read it as it is: .\\tarnvale.exe --csv"
        " --separator \",\" -w 15 -p 3 \"a_messung.csv\"",
        "Or convert it where each line holds a time and an amplitude, and give the tool"
        " a_messung.converted.txt (in cmd or PowerShell): powershell -NoProfile -Command"
        " \"(Get-Content -LiteralPath 'a_messung.csv') -replace ',',' '" +
            INTO_WINDOWS,
        "Where each line holds one number with a decimal comma, convert it with the sample's"
        " number as its time, and give the tool a_messung.converted.txt (in cmd or"
        " PowerShell): powershell -NoProfile -Command \"Invoke-Expression ('{0}n = 0;"
        " (Get-Content -LiteralPath ''a_messung.csv'') -replace '','',''.'' | ForEach-Object"
        " {{ if ({0}_.Trim()) {{ [string]{0}n + '' '' + {0}_.Trim(); {0}n++ }} }} | Out-File"
        " -NoClobber -Encoding ascii -LiteralPath ''a_messung.converted.txt''' -f"
        " [char]36)\""}},
      {"\xEF\xBB\xBF"
       "0;1\n1;2\n",
       StopCause::mark,
       {"The file begins with a UTF-8 byte-order mark. Semicolons separate the numbers. Read"
        " it as it is: " +
            TOOL_POSIX,
        CONVERT_POSIX + "tail -c +4 'a_messung.csv' | sed 's/;/ /g'" + INTO_POSIX},
       {"The file begins with a UTF-8 byte-order mark. Semicolons separate the numbers. Read"
        " it as it is: " +
            TOOL_WINDOWS,
        CONVERT_WINDOWS + "(Get-Content -LiteralPath 'a_messung.csv') -replace ';',' '" +
            INTO_WINDOWS}},
      {utf16("time;value\r\n0,5;1\r\n", false),
       StopCause::mark,
       {"The file is UTF-16 text, with a byte-order mark. The numbers have decimal commas, and"
        " semicolons between them. Read it as it is: " +
            TOOL_POSIX,
        CONVERT_POSIX + "iconv -f UTF-16 -t UTF-8 'a_messung.csv' | sed '1d; s/,/./g; s/;/ /g'" +
            INTO_POSIX},
       {"The file is UTF-16 text, with a byte-order mark. The numbers have decimal commas, and"
        " semicolons between them. Read it as it is: " +
            TOOL_WINDOWS,
        CONVERT_WINDOWS +
            "(Get-Content -LiteralPath 'a_messung.csv' | Select-Object -Skip 1) -replace"
            " ',','.' -replace ';',' '" +
            INTO_WINDOWS}},
      // The columns the pairs would mix up go with the conversion.
      {"time,ax,ay,az\n0.001,1,2,3\n0.002,4,5,6\n",
       StopCause::header,
       {"The first line looks like column titles. Commas separate the numbers. The lines hold"
        " 4 numbers each: --csv reads the first two, and --columns 1,3 the first and the"
        " third. Read it as it is: " +
            TOOL_POSIX,
        CONVERT_POSIX + "sed '1d; s/,/ /g' 'a_messung.csv' | awk '{ print $1, $2 }'" + INTO_POSIX},
       {"The first line looks like column titles. Commas separate the numbers. The lines hold"
        " 4 numbers each: --csv reads the first two, and --columns \"1,3\" the first and the"
        " third. Read it as it is: " +
            TOOL_WINDOWS,
        CONVERT_WINDOWS +
            "(Get-Content -LiteralPath 'a_messung.csv' | Select-Object -Skip 1) -replace"
            " ',',' ' -replace '(?<=^\\s*\\S+\\s+\\S+)\\s.*',''" +
            INTO_WINDOWS}},
      {"0 1\n1 2\n", StopCause::unknown, {}, {}},
  };
  // The shape comes from the bytes, as tell_what_loading_left would see them.
  for (const auto& c : cases) {
    const FirstLines first = first_lines_of(c.bytes);
    const RunForNotes run = run_on("a_messung.csv");
    // The same shape and run give both users' lines, so only the commands and quoting differ.
    EXPECT_EQ(c.posix, lines_of(first_line_advice(first, c.cause, run, UsersCommands::posix)))
        << c.bytes;
    EXPECT_EQ(c.windows,
              lines_of(first_line_advice(first, c.cause, run, UsersCommands::powershell)))
        << c.bytes;
  }
}

// A name that no command can carry gets none, and the reason.
TEST(LoadingNotes, AskForARenameWhereNoCommandCanCarryTheName) {
  // Titles, decimal commas and semicolons, for names that no command can carry.
  const FirstLines first = first_lines_of("Zeit;Wert\n0,5;1\n");
  // A % in the name leaves no command for cmd, so a single line names the shape and asks for a
  // rename.
  EXPECT_EQ((Lines{"The first line looks like column titles. The numbers have decimal commas,"
                   " and semicolons between them. No command can be given for 100%.csv: rename"
                   " it without $, %, quotes, backquotes and control characters, in a shorter"
                   " name, for a command that cmd and PowerShell both take."}),
            lines_of(first_line_advice(first, StopCause::header, run_on("100%.csv"),
                                       UsersCommands::powershell)));
  // Single quotes carry % for posix shells, so the posix advice keeps both of its lines.
  EXPECT_EQ(
      2,
      first_line_advice(first, StopCause::header, run_on("100%.csv"), UsersCommands::posix).count);
  // A line end in the name leaves no posix command either; the name is shown with the byte escaped
  // as \x0A.
  EXPECT_EQ((Lines{"The first line looks like column titles. The numbers have decimal commas,"
                   " and semicolons between them. No command can be given for a\\x0Ab.csv:"
                   " rename it without control characters or bytes of no UTF-8 character, in a"
                   " shorter name."}),
            lines_of(first_line_advice(first, StopCause::header, run_on("a\nb.csv"),
                                       UsersCommands::posix)));
  // Standard input, on the command line, has no name to read it by again.
  EXPECT_EQ(
      (Lines{"The first line looks like column titles. The numbers have decimal commas,"
             " and semicolons between them. Save standard input to a file for a command"
             " that reads or converts it."}),
      lines_of(first_line_advice(first, StopCause::header, run_on("-"), UsersCommands::posix)));
}

// The note comes only where the first lines agree on a count other than two and their pairs do not
// look like times.
TEST(LoadingNotes, SayWhenTheFirstLinesHoldOtherThanTwoNumbers) {
  const struct {
    std::string bytes;
    Lines posix;
    Lines windows;
  } cases[] = {
      {"0.001 1 2 3\n0.002 4 5 6\n0.003 7 8 9\n",
       {"The first lines hold 4 numbers each, but the numbers are taken in pairs: a time, then"
        " an amplitude. Read the time and the second column, as --csv does (--columns 1,3"
        " takes the third): " +
            TOOL_POSIX,
        "Or keep the first two columns alone, and give the tool a_messung.converted.txt: (set"
        " -C; awk '{ print $1, $2 }' 'a_messung.csv'" +
            INTO_POSIX},
       {"The first lines hold 4 numbers each, but the numbers are taken in pairs: a time, then"
        " an amplitude. Read the time and the second column, as --csv does (--columns \"1,3\""
        " takes the third): " +
            TOOL_WINDOWS,
        "Or keep the first two columns alone, and give the tool a_messung.converted.txt (in cmd"
        " or PowerShell): powershell -NoProfile -Command \"(Get-Content -LiteralPath"
        " 'a_messung.csv') -replace '(?<=^\\s*\\S+\\s+\\S+)\\s.*',''" +
            INTO_WINDOWS}},
      {"0.5\n0.7\n0.2\n0.9\n0.1\n",
       {"The first lines hold one number each, but the numbers are taken in pairs: a time, then"
        " an amplitude. Add the sample's number as its time, and give the tool"
        " a_messung.converted.txt: (set -C; awk 'NF { print n++, $1 }' 'a_messung.csv'" +
        INTO_POSIX},
       {"The first lines hold one number each, but the numbers are taken in pairs: a time, then"
        " an amplitude. Add the sample's number as its time, and give the tool"
        " a_messung.converted.txt (in cmd or PowerShell): powershell -NoProfile -Command"
        " \"Invoke-Expression ('{0}n = 0; Get-Content -LiteralPath ''a_messung.csv'' |"
        " ForEach-Object {{ if ({0}_.Trim()) {{ [string]{0}n + '' '' + {0}_.Trim(); {0}n++ }}"
        " }} | Out-File -NoClobber -Encoding ascii -LiteralPath ''a_messung.converted.txt'''"
        " -f [char]36)\""}},
      {"0 1\n1 2\n", {}, {}},
      {"0 1 0.5 2\n1.0 3 1.5 4\n", {}, {}},
      {"0 1 2\n1 2\n", {}, {}},
  };
  // Four numbers each, one number each, two, four that pair into even times, and counts that
  // differ: only the first two get lines.
  for (const auto& c : cases) {
    const FirstLines first = first_lines_of(c.bytes);
    const RunForNotes run = run_on("a_messung.csv");
    EXPECT_EQ(c.posix, lines_of(columns_note(first, run, UsersCommands::posix))) << c.bytes;
    EXPECT_EQ(c.windows, lines_of(columns_note(first, run, UsersCommands::powershell))) << c.bytes;
  }
}

// An extended regular expression for a line of exactly two numbers: optional sign, digits with an
// optional point or a point and digits, an optional exponent, and whitespace around them.
const char ROW_POSIX[] =
    "'^[[:space:]]*[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]*)?[[:space:]]+[-+]?([0-9]+"
    "[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]*)?[[:space:]]*$'";
// The same pattern for PowerShell's -match, with \s for whitespace and \z for the string's end.
const char ROW_WINDOWS[] =
    "'^\\s*[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]*)?\\s+[-+]?([0-9]+[.]?[0-9]*|[.]"
    "[0-9]+)([eE][-+]?[0-9]*)?\\s*\\z'";

// Past a line in the middle that stopped loading: skip such lines, or keep
// the lines of two numbers; and epoch times counted from the first.
TEST(LoadingNotes, SayHowToGoOnAndHowToCountTimesFromTheFirst) {
  // Lines of two numbers get both the skip option and a grep conversion; lines of four get only
  // the option.
  const FirstLines two = first_lines_of("0 1\n1 2\n");
  const FirstLines four = first_lines_of("0 1 2 3\n1 2 3 4\n");
  // A name with a space shows the quoting in both shells.
  const RunForNotes run = run_on("log 1.txt");
  EXPECT_EQ((Lines{"The rest of the input is left out. To skip every line that is not two"
                   " numbers: tarnvale --skip-bad-lines -w 15 -p 3 'log 1.txt'",
                   "Or keep only the lines of two numbers, and give the tool log"
                   " 1.converted.txt: (set -C; grep -E " +
                       std::string(ROW_POSIX) + " 'log 1.txt' > 'log 1.converted.txt')"}),
            lines_of(going_on_advice(two, run, UsersCommands::posix)));
  EXPECT_EQ((Lines{"The rest of the input is left out. To skip every line that is not two"
                   " numbers: .\\tarnvale.exe --skip-bad-lines -w 15 -p 3 \"log 1.txt\"",
                   "Or keep only the lines of two numbers, and give the tool log"
                   " 1.converted.txt (in cmd or PowerShell): powershell -NoProfile -Command"
                   " \"@(Get-Content -LiteralPath 'log 1.txt') -match " +
                       std::string(ROW_WINDOWS) +
                       " | Out-File -NoClobber -Encoding ascii -LiteralPath 'log"
                       " 1.converted.txt'\""}),
            lines_of(going_on_advice(two, run, UsersCommands::powershell)));
  // Four columns take --csv, and the wording speaks of the first two columns, since those are what
  // it reads.
  EXPECT_EQ((Lines{"The rest of the input is left out. To skip every line whose first two"
                   " columns are not numbers: tarnvale --csv --skip-bad-lines -w 15 -p 3 'log"
                   " 1.txt'"}),
            lines_of(going_on_advice(four, run, UsersCommands::posix)));
  // The command line's own options come along, once.
  const RunForNotes csv = {"log 1.txt", "f.txt", "r.txt", 5, -2, "--csv --columns 1,3"};
  // The run's own options come before --skip-bad-lines once, and passes of -2 are written as -p 0.
  EXPECT_EQ(
      "The rest of the input is left out. To skip every line whose first two columns are"
      " not numbers: tarnvale --csv --columns 1,3 --skip-bad-lines -w 5 -p 0 'log 1.txt'",
      lines_of(going_on_advice(four, csv, UsersCommands::posix))[0]);

  // Integer seconds with three digits after a point are plain decimal times.
  const FirstLines epoch = first_lines_of("1700000000.000 0.5\n1700000000.001 1\n");
  EXPECT_TRUE(epoch.plain_decimal_times);
  // The awk subtracts in decimal text: the integer parts apart, the fractions padded to the longer
  // length l. For 1700000000.001 after 1700000000.000: l = 3, d = 0·1000 + (1 − 0) = 1, s is
  // padded to "0001", and the time becomes 0.001.
  EXPECT_EQ((Lines{"Count them from the first: tarnvale --time-from-start -w 15 -p 3 'log"
                   " 1.txt'",
                   "Or convert it, and give the tool log 1.converted.txt: (set -C; awk 'NF {"
                   " split($1, t, \".\"); if (!n++) { i0 = t[1]; f0 = t[2] } f = t[2]; l ="
                   " length(f) > length(f0) ? length(f) : length(f0); d = (t[1] - i0) * 10 ^ l"
                   " + (substr(f \"000000\", 1, l) - substr(f0 \"000000\", 1, l)); s ="
                   " sprintf(\"%.0f\", d < 0 ? -d : d); while (length(s) <= l) s = \"0\" s; $1"
                   " = (d < 0 ? \"-\" : \"\") substr(s, 1, length(s) - l) (l ? \".\" substr(s,"
                   " length(s) - l + 1) : \"\"); print }' 'log 1.txt' > 'log"
                   " 1.converted.txt')"}),
            lines_of(time_offset_advice(epoch, run, UsersCommands::posix)));
  // PowerShell subtracts in [decimal]. Each $ is written {0} and filled in by -f [char]36, with
  // braces and single quotes doubled for the format and its string.
  EXPECT_EQ((Lines{"Count them from the first: .\\tarnvale.exe --time-from-start -w 15 -p 3"
                   " \"log 1.txt\"",
                   "Or convert it, and give the tool log 1.converted.txt (in cmd or"
                   " PowerShell): powershell -NoProfile -Command \"Invoke-Expression"
                   " ('Get-Content -LiteralPath ''log 1.txt'' | ForEach-Object {{ {0}f ="
                   " {0}_.Trim() -split ''\\s+''; if ({0}f[0]) {{ if ({0}null -eq {0}t0) {{"
                   " {0}t0 = [decimal]{0}f[0] }}; {0}f[0] = [string]([decimal]{0}f[0] -"
                   " {0}t0); {0}f -join '' '' }} }} | Out-File -NoClobber -Encoding ascii"
                   " -LiteralPath ''log 1.converted.txt''' -f [char]36)\""}),
            lines_of(time_offset_advice(epoch, run, UsersCommands::powershell)));
  // Times in other forms are counted by the command line alone.
  for (const char* bytes : {"1.7e9 1\n1.7e9 2\n", "1700000000.0000001 1\n", "-5 1\n-4 2\n"}) {
    // An exponent, seven digits after the point, or a leading minus is no plain decimal time.
    EXPECT_FALSE(first_lines_of(bytes).plain_decimal_times) << bytes;
    // For these, only the --time-from-start line is given.
    EXPECT_EQ(1, time_offset_advice(first_lines_of(bytes), run, UsersCommands::posix).count);
  }
}

// What PowerShell does with a line of the Windows advice: the text it runs
// after the -f operator puts each $ in, and its single quotes undoubled.
std::string as_powershell_runs_it(const std::string& command) {
  // Only lines wrapped in Invoke-Expression with the -f format are rewritten; any other is
  // returned as it is.
  const std::string start = "Invoke-Expression ('", end = "' -f [char]36)";
  // rfind at position 0 tests only whether the command starts with `start`.
  if (command.rfind(start, 0) != 0) return command;
  // Removes the wrapper from both ends, leaving the format string alone.
  const std::string format =
      command.substr(start.size(), command.size() - start.size() - end.size());
  std::string script;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // {0} becomes $; the extra 2 and the loop's step skip all three characters.
    if (format.compare(i, 3, "{0}") == 0) {
      script += '$';
      i += 2;
    } else if (format.compare(i, 2, "{{") == 0 || format.compare(i, 2, "}}") == 0 ||
               format.compare(i, 2, "''") == 0) {
      // A doubled brace or quote gives one character, and the second is skipped.
      script += format[i++];
    } else {
      // A lone brace or single quote would break the -f format or end the string, so it fails the
      // test.
      EXPECT_TRUE(format[i] != '{' && format[i] != '}' && format[i] != '\'') << format;
      script += format[i];
    }
  }
  return script;
}

// The Windows lines, read as cmd and PowerShell 5.1 and 7 read them: the
// command inside powershell -Command "..." holds nothing either shell
// expands or ends the quotes at, whatever the name; the scripts that need
// $ put it in with -f, and read as the plain scripts a user would type.
TEST(LoadingNotes, WindowsLinesRunInCmdAndPowerShellAlike) {
  // Names with a space, a non-ASCII letter, brackets, a leading dash, braces, and cmd's & and |.
  const std::string inputs[] = {"a_messung.csv", "run 07.txt", "Messung ä [1].csv",
                                "-x.csv",        "a{1}.csv",   "a&b|c.txt"};
  // Inputs that bring out each kind of advice: titles, four columns, commas of unknown role,
  // UTF-16, one number a line, epoch times, and more columns.
  const std::string files[] = {"Zeit;Wert\r\n0,001;1,25\r\n",
                               "time,ax,ay,az\n0.001,1,2,3\n0.002,4,5,6\n",
                               "0,1\n1,2\n",
                               utf16("0 1\r\n1 2\r\n", true),
                               "0.5\n0.7\n0.2\n",
                               "1700000000.000 0.5\n1700000000.001 1\n",
                               "0 1 2 3\n1 2 3 4\n2 3 4 5\n"};
  const std::string launch = "powershell -NoProfile -Command \"";
  // Counts the lines checked, so that the test fails if the loops stop reaching commands.
  int scripts_checked = 0;
  for (const std::string& input : inputs) {
    const RunForNotes run = run_on(input.c_str());
    for (const std::string& file : files) {
      const FirstLines first = first_lines_of(file);
      // Every adviser is asked on every file, whether or not its note applies; lines without a
      // PowerShell launch are skipped.
      for (const NoteLines& notes :
           {first_line_advice(first, StopCause::header, run, UsersCommands::powershell),
            columns_note(first, run, UsersCommands::powershell),
            going_on_advice(first, run, UsersCommands::powershell),
            time_offset_advice(first, run, UsersCommands::powershell)}) {
        for (const std::string& line : lines_of(notes)) {
          const std::size_t at = line.find(launch);
          if (at == std::string::npos) continue;
          // The line must end with the quote that closes -Command.
          ASSERT_EQ('"', line.back()) << line;
          // The command text between the launch and that closing quote.
          const std::string command =
              line.substr(at + launch.size(), line.size() - at - launch.size() - 1);
          // cmd expands %, PowerShell expands $ and `, and " would end the argument; none may
          // appear, whatever the name.
          EXPECT_EQ(std::string::npos, command.find_first_of("$%`\"")) << line;
          const std::string script = as_powershell_runs_it(command);
          // The names as -LiteralPath takes them.
          const std::string name = input[0] == '-' ? ".\\" + input : input;
          EXPECT_NE(std::string::npos, script.find("-LiteralPath '" + name + "'")) << script;
          EXPECT_NE(std::string::npos,
                    script.find(" | Out-File -NoClobber -Encoding ascii -LiteralPath '"))
              << script;
          // The input's name and the converted name each carry the name's braces, so those are
          // taken out twice; the braces left are the script's own, and they must pair.
          EXPECT_EQ(std::count(script.begin(), script.end(), '{') -
                        std::count(name.begin(), name.end(), '{') * 2,
                    std::count(script.begin(), script.end(), '}') -
                        std::count(name.begin(), name.end(), '}') * 2)
              << script;
          // Once undoubled, the single quotes open and close each literal, so their number is
          // even.
          EXPECT_EQ(0, std::count(script.begin(), script.end(), '\'') % 2) << script;
          ++scripts_checked;
        }
      }
    }
  }
  // Seven files and six names give far more than 50 command lines when the advisers work.
  EXPECT_GT(scripts_checked, 50);
}

// What reading delimited text tells: nothing for a clean read; where it
// stopped or could not tell, why, and the options that go on.
TEST(LoadingNotes, TellWhatReadingDelimitedTextLeftOutOrGuessed) {
  // The run already had --csv, as a run through delimited text would.
  const RunForNotes run = {"a_messung.csv", "f.txt", "r.txt", 15, 3, "--csv"};
  // A report with the time in column 1 and the amplitude in column 2, and nothing else set.
  auto report_of = [](TableEnd end) {
    TableReport report = {};
    report.end = end;
    report.time_column = 1;
    report.amplitude_column = 2;
    return report;
  };
  // Adds a bad row at `line` for `why`, in column 2, with its text copied by length.
  auto with_bad = [&report_of](TableEnd end, std::int64_t line, NotARow why, const char* text) {
    TableReport report = report_of(end);
    report.bad = {line, why, 2, {}, static_cast<int>(std::strlen(text))};
    std::memcpy(report.bad.text, text, std::strlen(text));
    return report;
  };
  // Seven skipped lines; the expected text lists five of the recorded lines and then "and 2 more".
  TableReport skipped = with_bad(TableEnd::whole, 3, NotARow::not_a_number, "0,002;NaN");
  skipped.skipped = 7;
  for (int i = 0; i < SKIPPED_LINES_SHOWN; ++i) skipped.skipped_at[i] = 3 + 10 * i;
  // One skipped line takes the singular wording.
  TableReport skipped_once = skipped;
  skipped_once.skipped = 1;
  // Two title lines that hold numbers, with commas taken as separators because of the titles.
  TableReport titles = report_of(TableEnd::whole);
  titles.titles_hold_numbers = true;
  titles.title_lines = 2;
  titles.commas_by_titles = true;
  const struct {
    TableReport report;
    Lines lines;
  } cases[] = {
      {report_of(TableEnd::whole), {}},
      {with_bad(TableEnd::stopped, 701, NotARow::not_a_number, "# Neustart \x1B[2J"),
       {"Loading stopped at line 701, at \"# Neustart \\x1B[2J\": column 2 is not a number the"
        " tool reads (NaN, a word or a date is not); samples loaded: 42. To skip such lines:"
        " tarnvale --csv --skip-bad-lines -w 15 -p 3 'a_messung.csv'"}},
      {skipped,
       {"7 lines that are no rows of numbers were skipped: line 3, 13, 23, 33, 43 and 2 more;"
        " the first, \"0,002;NaN\": column 2 is not a number the tool reads (NaN, a word or a"
        " date is not)."}},
      {skipped_once,
       {"1 line that is no row of numbers was skipped: line 3; the first, \"0,002;NaN\":"
        " column 2 is not a number the tool reads (NaN, a word or a date is not)."}},
      {titles,
       {"The first 2 lines, before the first row of numbers, were taken for titles and"
        " skipped, though some hold numbers.",
        "The commas were taken for separators: each of the first lines holds one, and the"
        " titles name two columns. --decimal-comma reads them as decimal commas."}},
      {report_of(TableEnd::cannot_tell),
       {"Whether the commas separate the numbers or are decimal commas cannot be told from"
        " the first lines: give --separator , where each line holds a time and an amplitude,"
        " or --decimal-comma with the separator of the columns."}},
      {report_of(TableEnd::nothing),
       {"a_messung.csv holds nothing: there is nothing to filter, and its results hold"
        " nothing."}},
      {report_of(TableEnd::limit_reached),
       {"Only the first 42 samples were loaded: the input holds more, which is left out."}},
  };
  // Every case is told with 42 samples loaded, which appears in the stopped and limit messages.
  for (const auto& c : cases)
    EXPECT_EQ(c.lines, lines_of(table_notes(c.report, 42, run, UsersCommands::posix)))
        << c.lines.size();
}

// A list of times and the counts, first uneven sample and usual step expected for it.
struct StepCase {
  std::vector<double> times;
  std::int64_t back, repeated, jumps;
  std::int32_t first_uneven;  // where a count is not 0
  double usual;
};

// Times for failure messages, each with six decimals.
std::string listed(const std::vector<double>& values) {
  std::string text;
  for (const double value : values) text += std::to_string(value) + " ";
  return text;
}

// The counts come from two steps at a time and a tail: each case puts its
// uneven steps in the lanes, or in the tail (an odd last index), or both.
TEST(LoadingNotes, CountTheStepsThatGoBackRepeatOrJump) {
  // {0,1,2,3,4,6.5}: the steps are 1,1,1,1,2.5, the median 1, and 2.5 is more than twice, so one
  // jump ending at sample 5. With 6 the last step is exactly 2, so no jump. In {0,10,11,…} the
  // first step, 10, is the jump ending at 1.
  const StepCase cases[] = {
      {{}, 0, 0, 0, 0, 0},
      {{5}, 0, 0, 0, 0, 0},
      {{1, 0}, 0, 0, 0, 0, 0},  // one step has nothing to compare with
      {{0, 1, 0.5}, 1, 0, 0, 2, 1},
      {{0, 1, 2, 3, 4, 5}, 0, 0, 0, 0, 1},
      // Twice the usual step is no jump; more is.
      {{0, 1, 2, 3, 4, 6}, 0, 0, 0, 0, 1},
      {{0, 1, 2, 3, 4, 6.5}, 0, 0, 1, 5, 1},
      {{0, 1, 3.5, 4.5, 5.5, 6.5}, 0, 0, 1, 2, 1},
      {{0, 1, 3, 4, 5, 6}, 0, 0, 0, 0, 1},
      // A repeat is not a step back, in the lanes or in the tail.
      {{0, 1, 1, 2, 3, 3}, 0, 2, 0, 2, 1},
      {{0, 1, 2, 2, 3, 4}, 0, 1, 0, 3, 1},
      {{0, 1, 2, 3, 4, 3}, 1, 0, 0, 5, 1},
      {{0, 1, 2, 3, 2, 5}, 1, 0, 1, 4, 1},
      // The usual step is the median, not the first.
      {{0, 10, 11, 12, 13, 14, 15}, 0, 0, 1, 1, 1},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20}, 0, 0, 1, 12, 1},
  };
  for (const StepCase& c : cases) {
    // The last index is size − 1, so the empty list passes −1.
    const TimeSteps steps =
        count_time_steps(c.times.data(), static_cast<std::int32_t>(c.times.size()) - 1);
    EXPECT_EQ(c.back, steps.back) << listed(c.times);
    EXPECT_EQ(c.repeated, steps.repeated) << listed(c.times);
    EXPECT_EQ(c.jumps, steps.jumps) << listed(c.times);
    // first_uneven is meaningful only where some count is not 0.
    if (c.back + c.repeated + c.jumps != 0) {
      EXPECT_EQ(c.first_uneven, steps.first_uneven) << listed(c.times);
    }
    // The medians here are exact in binary, so exact equality holds.
    EXPECT_EQ(c.usual, steps.usual) << listed(c.times);
  }
}

// Thousands of steps, with the uneven ones at both ends and between. The
// step is exact in binary, so that the one after a repeat is exactly twice
// the usual, which is no jump.
TEST(LoadingNotes, CountTheStepsOfALongRecord) {
  std::vector<double> times;
  // A step of 0.5 is exact in binary, so every difference is exact.
  for (int i = 0; i < 100'001; ++i) times.push_back(i * 0.5);
  // Repeats time 0 at sample 1, which makes sample 1 the first uneven one. The step after it is 1,
  // exactly twice the usual.
  times[1] = times[0];
  // The step into 1e9 jumps, and the step out of it goes back.
  times[50'000] = 1e9;  // a jump, then a step back
  // A repeat in the last step.
  times[100'000] = times[99'999];
  // 100000 steps: the usual step comes from a spread sample of them, and the few uneven ones leave
  // the median at 0.5.
  const TimeSteps steps = count_time_steps(times.data(), 100'000);
  EXPECT_EQ(1, steps.back);
  EXPECT_EQ(2, steps.repeated);
  EXPECT_EQ(1, steps.jumps);
  EXPECT_EQ(1, steps.first_uneven);
  EXPECT_EQ(0.5, steps.usual);
  EXPECT_EQ(0.0, steps.lowest);
}

// The unit is 10 to the magnitude's decimal exponent minus digits plus one: 1.7e9 at 8 digits
// gives 10^(9−7) = 100, and 999.9 at 6 gives 10^(2−5) = 0.001. 999.99999 keeps 0.001, because the
// unit follows the value's own exponent.
TEST(LoadingNotes, FindTheUnitOfTheLastDigitShown) {
  const struct {
    double magnitude;
    int digits;
    double unit;
  } cases[] = {
      {1.7e9, 8, 100}, {1700000059.999, 8, 100}, {1000.0002, 6, 0.01},  {999.9, 6, 0.001},
      {1, 8, 1e-7},    {0.5, 6, 1e-6},           {60, 8, 1e-6},         {1e-30, 6, 1e-35},
      {1e40, 8, 1e33}, {1000, 6, 0.01},          {999.99999, 6, 0.001}, {1e-3, 8, 1e-10},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.unit, last_digit_unit(c.magnitude, c.digits)) << c.magnitude;
  // Zero and infinity come back unchanged, as the header says.
  EXPECT_EQ(0.0, last_digit_unit(0, 6));
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(infinity, last_digit_unit(infinity, 8));
}

// Epoch times at a millisecond: the result's 8 digits show only the
// hundreds of seconds.
TEST(LoadingNotes, CountTheDistinctTimesTheResultShows) {
  // 1.7e9 to 1.7e9 + 59.999 at a unit of 100 shows 1700000000 and 1700000100, so 2. Up to 999.999
  // it shows the hundreds 0 to 1000, so 11. A step of 100 equals the unit and is not below it, so
  // 0.
  const struct {
    double usual, lowest, highest;
    std::int32_t samples;
    std::int64_t shown;  // 0: nothing to say
  } cases[] = {
      {0.001, 1.7e9, 1.7e9 + 59.999, 60'000, 2},
      {0.001, 1.7e9, 1.7e9 + 999.999, 1'000'000, 11},
      {0.001, 0, 59.999, 60'000, 0},  // counted from the start
      {200, 1.7e9, 1.7e9 + 2e5, 1'000, 0},
      {100, 1.7e9, 1.7e9 + 1e5, 1'000, 0},                    // one unit a step still shows
      {0, 1.7e9, 1.7e9, 1'000, 0},                            // constant times: said as repeats
      {0.001, 1.7e9, 1.7e9 + 1e6, 5, 5},                      // never more than the samples
      {1, 0, std::numeric_limits<double>::infinity(), 3, 0},  // an infinity shows as one
      {1e-5, -1e4 - 0.5, -1e4, 50'001, 501},
  };
  // Only usual, lowest and highest are set; the other fields stay zero.
  for (const auto& c : cases) {
    TimeSteps steps = {};
    steps.usual = c.usual;
    steps.lowest = c.lowest;
    steps.highest = c.highest;
    // The last case: the unit at 1e4 with 8 digits is 0.001, and 0.5 / 0.001 + 1 gives 501.
    EXPECT_EQ(c.shown, distinct_times_shown(steps, c.samples)) << c.usual << " " << c.lowest;
  }
}

// "The last in the tail" marks lists of odd length; the last case mixes a signed zero with
// extremes of both signs.
TEST(LoadingNotes, FindTheRangeOfValues) {
  const struct {
    std::vector<double> values;
    double lowest, highest;
  } cases[] = {
      {{3}, 3, 3},
      {{3, 1}, 1, 3},
      {{3, 1, 7}, 1, 7},
      {{3, 5, 4, -2}, -2, 5},  // the last in the tail
      {{3, 5, 4, 2, 9}, 2, 9},
      {{-0.0, 1e300, -1e300, 0}, -1e300, 1e300},
  };
  for (const auto& c : cases) {
    // Called with the last index, as count_time_steps is.
    const ValueRange range =
        range_of(c.values.data(), static_cast<std::int32_t>(c.values.size()) - 1);
    EXPECT_EQ(c.lowest, range.lowest) << listed(c.values);
    EXPECT_EQ(c.highest, range.highest) << listed(c.values);
  }
}

// The unit of the 6th digit at 1000 is 0.01, so a range of 0.0001 is below it, and one of 0.02 is
// not. At 1e-9 the unit is 1e-14, so 1e-9 is not below it. Equal values do not vary, and
// infinities are never below.
TEST(LoadingNotes, SayWhenAmplitudesVaryBelowTheDigitsShown) {
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    double lowest, highest;
    bool below;
  } cases[] = {
      {1000, 1000.0001, true},
      {-1000.0001, -1000, true},
      {1, 1.000001, true},
      {1000, 1000.02, false},
      {0, 1e-9, false},
      {1000, 1000, false},
      {0, 0, false},
      {-infinity, infinity, false},
      {infinity, infinity, false},
      {999.99999, 1000.00001, true},
  };
  // Each failure prints the range it was given.
  for (const auto& c : cases)
    EXPECT_EQ(c.below, amplitudes_vary_below_digits({c.lowest, c.highest}))
        << c.lowest << " " << c.highest;
}

}  // namespace
