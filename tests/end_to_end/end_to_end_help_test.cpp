// End-to-end runs of the built tool where the user needs help beyond the
// dialogue: standard output stays the dialogue, byte for byte, and standard
// error says what went wrong and what to do. A clean run writes nothing
// there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "delimited_text.h"
#include "platform.h"
#include "test_support_tool.h"
#include "time_history.h"

namespace {

class HelpTest : public ToolRunTest {};

// The system's words for the error of the last call the test made itself,
// as the tool must show them for the same call.
std::string reason_of_last_error() {
  char reason[256];
  describe_system_error(last_system_error(), reason, sizeof reason);
  return reason;
}

bool has_line(const std::string& errors, const std::string& line) {
  return ("\n" + errors).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(HelpTest, ACleanRunWritesNothingOnStandardError) {
  const ToolRun result = run("in.txt f r 3 1\n");
  EXPECT_EQ(straight_run("in.txt", 1, 2), result.console);
  EXPECT_EQ("", result.errors);
}

struct LoadingCase {
  const char* name;
  std::string input;
  int last;
  std::vector<std::string> lines;  // what standard error says, in this order
};

void PrintTo(const LoadingCase& c, std::ostream* out) { *out << c.name; }

class LoadingNoteTest : public HelpTest, public ::testing::WithParamInterface<LoadingCase> {};

// The dialogue is what the loading rules make it (last=-1 for a header
// line); standard error says where loading stopped and why.
TEST_P(LoadingNoteTest, SaysWhereLoadingStoppedAndLeavesTheDialogueAlone) {
  const LoadingCase& c = GetParam();
  folder.write("data.txt", c.input);
  const ToolRun result = run("data.txt f r 3 1\n");
  EXPECT_EQ(straight_run("data.txt", 1, c.last), result.console);
  EXPECT_EQ(1, result.exit_status);
  std::string expected;
  for (const std::string& line : c.lines) expected += line + "\n";
  EXPECT_EQ(expected, result.errors);
}

// The line as the tool writes it on this system: with POSIX commands, or
// with PowerShell's on Windows.
std::string for_system(const std::string& posix, const std::string& powershell) {
  return users_commands() == UsersCommands::posix ? posix : powershell;
}

// The command line's run of data.txt, as the advice gives it for the
// dialogue's window 3 and pass 1.
std::string tool_run(const std::string& options) {
  return for_system("tarnvale " + options + " -w 3 -p 1 'data.txt'",
                    ".\\tarnvale.exe " + options + " -w 3 -p 1 \"data.txt\"");
}

// A line that converts data.txt into data.converted.txt: a POSIX pipeline
// under the shell's guard, or a PowerShell script (given whole where it
// writes the file itself) for cmd and PowerShell alike.
std::string conversion(const std::string& what, const std::string& posix,
                       const std::string& powershell) {
  const std::string out =
      " | Out-File -NoClobber -Encoding ascii -LiteralPath 'data.converted.txt'";
  return what +
         for_system(", and give the tool data.converted.txt: (set -C; " + posix +
                        " > 'data.converted.txt')",
                    ", and give the tool data.converted.txt (in cmd or PowerShell): powershell"
                    " -NoProfile -Command \"" +
                        powershell + (powershell.rfind("Invoke-Expression", 0) == 0 ? "" : out) +
                        "\"");
}

std::string converted_by(const std::string& what, const std::string& posix,
                         const std::string& powershell) {
  return "tarnvale: " + conversion(what, posix, powershell);
}

const std::string KEEP_TWO_NUMBERS = converted_by(
    "Or keep only the lines of two numbers",
    "grep -E '^[[:space:]]*[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]*)?[[:space:]]+[-+]?"
    "([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]*)?[[:space:]]*$' 'data.txt'",
    "@(Get-Content -LiteralPath 'data.txt') -match '^\\s*[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE]"
    "[-+]?[0-9]*)?\\s+[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]*)?\\s*\\z'");
const std::string SKIP_BAD_LINES =
    "tarnvale: The rest of the input is left out. To skip every line that is not two numbers: " +
    tool_run("--skip-bad-lines");

// Times from 1700000000 s at 1 ms, and amplitudes from `amplitude(i)`.
template <typename Amplitude>
std::string record(double first_time, double step, int samples, Amplitude amplitude) {
  std::string text;
  for (int i = 0; i < samples; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%.3f %.4f\n", first_time + i * step, amplitude(i));
    text += line;
  }
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Help, LoadingNoteTest,
    ::testing::Values(
        LoadingCase{"HeaderLine",
                    "time,amplitude\n0,1\n0.001,2\n",
                    -1,
                    {"tarnvale: Loading stopped at line 1, at \"time,amplitude\", which is not a"
                     " number; samples loaded: 0.",
                     "tarnvale: The first line looks like column titles. Commas separate the"
                     " numbers. Read it as it is: " +
                         tool_run("--csv"),
                     converted_by("Or convert it", "sed '1d; s/,/ /g' 'data.txt'",
                                  "(Get-Content -LiteralPath 'data.txt' | Select-Object -Skip 1)"
                                  " -replace ',',' '")}},
        // The tool's own hint once turned these commas into blanks too.
        LoadingCase{"HeaderLineAndDecimalCommas",
                    "time_s;accel_g\n0,001;0,031411\n0,002;0,062790\n",
                    -1,
                    {"tarnvale: Loading stopped at line 1, at \"time_s;accel_g\", which is not a"
                     " number; samples loaded: 0.",
                     "tarnvale: The first line looks like column titles. The numbers have"
                     " decimal commas, and semicolons between them. Read it as it is: " +
                         tool_run("--csv"),
                     converted_by("Or convert it", "sed '1d; s/,/./g; s/;/ /g' 'data.txt'",
                                  "(Get-Content -LiteralPath 'data.txt' | Select-Object -Skip 1)"
                                  " -replace ',','.' -replace ';',' '")}},
        LoadingCase{"ByteOrderMark",
                    "\xEF\xBB\xBF"
                    "0 1\n1 2\n",
                    -1,
                    {"tarnvale: Loading stopped at line 1, at \"\\xEF\\xBB\\xBF0 1\", which is not"
                     " a number; samples loaded: 0.",
                     "tarnvale: The file begins with a UTF-8 byte-order mark. Read it as it is: " +
                         tool_run("--csv"),
                     converted_by("Or convert it", "tail -c +4 'data.txt'",
                                  "Get-Content -LiteralPath 'data.txt'")}},
        // What Windows PowerShell 5.1 and Notepad's "Unicode" write.
        LoadingCase{"Utf16LittleEndian",
                    utf16("0 1\r\n1 2\r\n", true),
                    -1,
                    {"tarnvale: Loading stopped at line 1, at \"\\xFF\\xFE0\\x00 \\x001\\x00\","
                     " which is not a number; samples loaded: 0.",
                     "tarnvale: The file is UTF-16 text, with a byte-order mark. Read it as it"
                     " is: " +
                         tool_run("--csv"),
                     converted_by("Or convert it", "iconv -f UTF-16 -t UTF-8 'data.txt'",
                                  "Get-Content -LiteralPath 'data.txt'")}},
        LoadingCase{
            "Utf16BigEndianWithTitles",
            utf16("time;value\r\n0,5;1\r\n", false),
            -1,
            {"tarnvale: Loading stopped at line 1, at \"\\xFE\\xFF\\x00t\\x00i\\x00m\\x00e\\x00;"
             "\\x00v\\x00a\\x00l\\x00u\\x00e\\x00\", which is not a number; samples"
             " loaded: 0.",
             "tarnvale: The file is UTF-16 text, with a byte-order mark. The numbers have decimal"
             " commas, and semicolons between them. Read it as it is: " +
                 tool_run("--csv"),
             converted_by("Or convert it",
                          "iconv -f UTF-16 -t UTF-8 'data.txt' | sed '1d; s/,/./g; s/;/ /g'",
                          "(Get-Content -LiteralPath 'data.txt' | Select-Object -Skip 1)"
                          " -replace ',','.' -replace ';',' '")}},
        LoadingCase{
            "CommaSeparated",
            "0,1\n1,2\n",
            0,
            {"tarnvale: Loading stopped at line 1, at \",1\", which is not a number; samples"
             " loaded: 1.",
             "tarnvale: Whether the commas separate the numbers or are decimal commas cannot be"
             " told. Where each line holds a time and an amplitude, read it as it is: " +
                 tool_run(for_system("--csv --separator ','", "--csv --separator \",\"")),
             converted_by("Or convert it where each line holds a time and an amplitude",
                          "sed 's/,/ /g' 'data.txt'",
                          "(Get-Content -LiteralPath 'data.txt') -replace ',',' '"),
             converted_by("Where each line holds one number with a decimal comma, convert it"
                          " with the sample's number as its time",
                          "sed 's/,/./g' 'data.txt' | awk 'NF { print n++, $1 }'",
                          "Invoke-Expression ('{0}n = 0; (Get-Content -LiteralPath ''data.txt'')"
                          " -replace '','',''.'' | ForEach-Object {{ if ({0}_.Trim()) {{"
                          " [string]{0}n + '' '' + {0}_.Trim(); {0}n++ }} }} | Out-File"
                          " -NoClobber -Encoding ascii -LiteralPath ''data.converted.txt''' -f"
                          " [char]36)"),
             "tarnvale: The last time loaded, 0, was taken with amplitude 0: \",1\" after it is"
             " not a number the tool reads."}},
        LoadingCase{"ControlBytesAreShownSafely",
                    "0 1\n1 2\n\x1b[2J\x07x\n",
                    1,
                    {"tarnvale: Loading stopped at line 3, at \"\\x1B[2J\\x07x\", which is not a"
                     " number; samples loaded: 2.",
                     SKIP_BAD_LINES, KEEP_TWO_NUMBERS}},
        // A logger's comment in the middle: loading stops, and the advice
        // goes on past it.
        LoadingCase{"CommentInTheMiddle",
                    "0 1\n1 2\n# restart at 12:00\n2 3\n3 4\n",
                    1,
                    {"tarnvale: Loading stopped at line 3, at \"# restart at 12:00\", which is not"
                     " a number; samples loaded: 2.",
                     SKIP_BAD_LINES, KEEP_TWO_NUMBERS}},
        // NaN is a word the tool does not read, not a missing amplitude.
        LoadingCase{"NaNAmplitude",
                    "0 1\n1 2\n2 NaN\n3 4\n",
                    2,
                    {"tarnvale: Loading stopped at line 3, at \"NaN\", which is not a number;"
                     " samples loaded: 3.",
                     "tarnvale: The last time loaded, 2, was taken with amplitude 0: \"NaN\" after"
                     " it is not a number the tool reads.",
                     SKIP_BAD_LINES, KEEP_TWO_NUMBERS}},
        LoadingCase{"EmptyFile",
                    "",
                    -1,
                    {"tarnvale: data.txt is empty: there is nothing to filter, and f and r will"
                     " hold nothing."}},
        LoadingCase{"BlanksAlone",
                    " \r\n\n",
                    -1,
                    {"tarnvale: data.txt holds no number: there is nothing to filter, and f and"
                     " r will hold nothing."}},
        LoadingCase{"LoneLastNumber",
                    "0 1\n1 2\n2\n",
                    2,
                    {"tarnvale: The last time, 2, had no amplitude: it was taken as 0."}},
        // A time,ax,ay,az export after conversion: loaded whole, mis-paired.
        LoadingCase{
            "FourColumns",
            "0.001 1 2 3\n0.002 4 5 6\n0.003 7 8 9\n",
            5,
            {"tarnvale: The first lines hold 4 numbers each, but the numbers are taken in pairs: a"
             " time, then an amplitude. Read the time and the second column, as --csv does"
             " (" +
                 for_system("--columns 1,3", "--columns \"1,3\"") +
                 " takes the third): " + tool_run("--csv"),
             converted_by("Or keep the first two columns alone",
                          "awk '{ print $1, $2 }' 'data.txt'",
                          "(Get-Content -LiteralPath 'data.txt') -replace"
                          " '(?<=^\\s*\\S+\\s+\\S+)\\s.*',''"),
             "tarnvale: The times are not evenly spaced: 2 go back, 0 repeat, 2 jump by more than"
             " twice the usual step (the first at sample 2, time 0.002). The window"
             " counts samples, not seconds."}},
        LoadingCase{
            "OneColumn",
            "0.5\n0.7\n0.2\n0.9\n0.1\n0.6\n",
            2,
            {"tarnvale: The first lines hold one number each, but the numbers are taken in pairs:"
             " a time, then an amplitude. " +
                 conversion("Add the sample's number as its time",
                            "awk 'NF { print n++, $1 }' 'data.txt'",
                            "Invoke-Expression ('{0}n = 0; Get-Content -LiteralPath"
                            " ''data.txt'' | ForEach-Object {{ if ({0}_.Trim()) {{ [string]{0}n"
                            " + '' '' + {0}_.Trim(); {0}n++ }} }} | Out-File -NoClobber"
                            " -Encoding ascii -LiteralPath ''data.converted.txt''' -f"
                            " [char]36)"),
             "tarnvale: The times are not evenly spaced: 2 go back, 0 repeat, 0 jump by more than"
             " twice the usual step (the first at sample 1, time 0.2). The window counts"
             " samples, not seconds."}},
        LoadingCase{
            "TimesGoBackAndJump",
            "0 1\n1 2\n2 1\n1.5 3\n3 2\n4 1\n9 5\n",
            6,
            {"tarnvale: The times are not evenly spaced: 1 go back, 0 repeat, 1 jump by more than"
             " twice the usual step (the first at sample 3, time 1.5). The window counts"
             " samples, not seconds."}},
        // The jitter of a real data logger says nothing.
        LoadingCase{"JitterIsNotMentioned", "0 1\n1.01 2\n1.99 1\n3.02 3\n3.98 2\n", 4, {}},
        LoadingCase{
            "EpochTimes",
            record(1700000000, 0.001, 60'000, [](int i) { return i % 7 * 0.5; }),
            59'999,
            {"tarnvale: The times step by 0.001, less than the result's 8 digits show at"
             " 1.70000006e+09 (a unit of the last digit is 100): its time column will show about"
             " 2 distinct times. Count them from the first: " +
                 tool_run("--time-from-start"),
             converted_by(
                 "Or convert it",
                 "awk 'NF { split($1, t, \".\"); if (!n++) { i0 = t[1]; f0 = t[2] } f = t[2]; l ="
                 " length(f) > length(f0) ? length(f) : length(f0); d = (t[1] - i0) * 10 ^ l +"
                 " (substr(f \"000000\", 1, l) - substr(f0 \"000000\", 1, l)); s ="
                 " sprintf(\"%.0f\", d < 0 ? -d : d); while (length(s) <= l) s = \"0\" s; $1 ="
                 " (d < 0 ? \"-\" : \"\") substr(s, 1, length(s) - l) (l ? \".\" substr(s,"
                 " length(s) - l + 1) : \"\"); print }' 'data.txt'",
                 "Invoke-Expression ('Get-Content -LiteralPath ''data.txt'' | ForEach-Object {{"
                 " {0}f = {0}_.Trim() -split ''\\s+''; if ({0}f[0]) {{ if ({0}null -eq {0}t0) {{"
                 " {0}t0 = [decimal]{0}f[0] }}; {0}f[0] = [string]([decimal]{0}f[0] - {0}t0);"
                 " {0}f -join '' '' }} }} | Out-File -NoClobber -Encoding ascii -LiteralPath"
                 " ''data.converted.txt''' -f [char]36)")}},
        LoadingCase{
            "SmallRippleOnALargeOffset",
            record(0, 0.001, 1'000, [](int i) { return 1000 + i % 3 * 0.0001; }),
            999,
            {"tarnvale: The amplitudes vary from 1000 to 1000.0002, by less than the result's 6"
             " digits show at 1000.0002 (a unit of the last digit is 0.01): the filtered"
             " file will not show it. Subtract their offset first, as the README's"
             " paragraph on offsets says."}},
        LoadingCase{"ConstantRecordSaysNothing",
                    record(0, 0.001, 3'000, [](int) { return 1000.0; }),
                    2'999,
                    {}},
        LoadingCase{"AllZeroRecordSaysNothing",
                    record(0, 0.001, 3'000, [](int) { return 0.0; }),
                    2'999,
                    {}}),
    case_name<LoadingCase>);

// The commands the advice gives, taken from what the tool says and run in
// the folder of the user's file, with its own name: each writes a new file
// that loads whole as intended, and refuses to write it again over the
// first; and the command line's way of reading the file as it is reads the
// same samples from the original. The commands are POSIX ones: Windows
// users get PowerShell's, which Wine cannot run.
struct ConvertingCase {
  const char* name;
  std::string file;  // the user's file, its name as typed
  std::string input;
  std::size_t conversion;  // which of the conversions said, from 0
  std::string reading;     // the options the advice reads it with as it is
  bool reads_the_same;     // ... and they read what the conversion makes
  std::vector<std::pair<double, double>> samples;
};

void PrintTo(const ConvertingCase& c, std::ostream* out) { *out << c.name; }

class HintCommandTest : public HelpTest, public ::testing::WithParamInterface<ConvertingCase> {};

// The conversions in `errors`: each at the end of its line.
std::vector<std::string> conversions_in(const std::string& errors) {
  std::vector<std::string> commands;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);)
    if (const std::size_t at = line.find("(set -C; "); at != std::string::npos)
      commands.push_back(line.substr(at));
  return commands;
}

// The options of the command line's run that the advice gives.
std::string reading_in(const std::string& errors) {
  const std::size_t at = errors.find(": tarnvale ");
  if (at == std::string::npos) return "";
  const std::size_t options = at + std::strlen(": tarnvale ");
  return errors.substr(options, errors.find(" -w ", options) - options);
}

// The command line's run the advice gives, as the user would paste it.
std::string command_line_in(const std::string& errors) {
  const std::size_t at = errors.find(": tarnvale ");
  if (at == std::string::npos) return "";
  return errors.substr(at + 2, errors.find('\n', at) - at - 2);
}

// The file a conversion writes: its last word, unquoted.
std::string written_by(const std::string& command) {
  std::string word = command.substr(command.rfind(" > '") + 4);
  word.resize(word.size() - 2);  // the quote and the parenthesis
  for (std::size_t at; (at = word.find("'\\''")) != std::string::npos;) word.replace(at, 4, "'");
  return word;
}

TableLayout layout_for(const std::string& options) {
  TableLayout layout = options.find("--csv") == 0 ? csv_layout() : plain_lines_layout();
  if (options.find("--separator ','") != std::string::npos) take_separator(",", layout);
  layout.skip_bad_lines = options.find("--skip-bad-lines") != std::string::npos;
  layout.time_from_start = options.find("--time-from-start") != std::string::npos;
  return layout;
}

using Samples = std::vector<std::pair<double, double>>;

Samples loaded(const TimeHistory& history) {
  Samples samples;
  for (std::int32_t i = 0; i < history.sample_count; ++i)
    samples.emplace_back(history.time[i], history.amplitude[i]);
  return samples;
}

TEST_P(HintCommandTest, ConvertsTheFileItWasGivenFor) {
  if (users_commands() != UsersCommands::posix)
    GTEST_SKIP() << "the hints here give PowerShell commands, which Wine does not run";
  const ConvertingCase& c = GetParam();
  folder.write(c.file, c.input);
  const ToolRun result = run(c.file + " f r 3 1\n");
  const std::vector<std::string> commands = conversions_in(result.errors);
  ASSERT_LT(c.conversion, commands.size()) << result.errors;
  const std::string& command = commands[c.conversion];
  const std::string cd = "cd '" + folder.path() + "' && ";
  ASSERT_EQ(0, std::system((cd + command).c_str())) << command;
  const std::string made = written_by(command);
  const std::string converted = folder.read(made);
  EXPECT_NE(0, std::system((cd + command + " 2>/dev/null").c_str())) << command;
  EXPECT_EQ(converted, folder.read(made));

  static FixedSamples stored;
  TimeHistory history = history_in(stored);
  LoadReport report;
  File file = open_input(folder.file(made).c_str());
  ASSERT_TRUE(is_open(file)) << made;
  ASSERT_TRUE(read_time_history(history, file, report));
  close_file(file);
  EXPECT_FALSE(report.stopped_at_text) << converted;
  EXPECT_FALSE(report.last_amplitude_missing) << converted;
  EXPECT_EQ(c.samples, loaded(history)) << converted;

  EXPECT_EQ(c.reading, reading_in(result.errors)) << result.errors;
  if (!c.reads_the_same) return;
  static FixedSamples read_as_it_is;
  TimeHistory table = history_in(read_as_it_is);
  TableReport table_report;
  file = open_input(folder.file(c.file).c_str());
  ASSERT_TRUE(read_delimited_text(table, file, layout_for(c.reading), table_report));
  close_file(file);
  EXPECT_EQ(TableEnd::whole, table_report.end);
  EXPECT_EQ(loaded(history), loaded(table)) << c.reading;

  // And end to end: the advice's command line, run as pasted, writes the
  // bytes the dialogue writes for the file converted.
  ASSERT_EQ(1, run(made + " converted_f converted_r 3 1\n").exit_status);
  const std::string line = command_line_in(result.errors);
  const std::string tool_folder = std::filesystem::path(TARNVALE_BINARY).parent_path().string();
  ASSERT_EQ(0, std::system((cd + "PATH='" + tool_folder + "':\"$PATH\" " + line).c_str())) << line;
  const std::string stem = c.file.substr(0, c.file.rfind('.'));
  EXPECT_EQ(folder.read("converted_f"), folder.read(stem + ".filtered.txt")) << line;
  EXPECT_EQ(folder.read("converted_r"), folder.read(stem + ".residual.txt")) << line;
}

// Times of a logger at 1 ms from an epoch second, and those times counted
// from the first as decimal text gives them.
std::string epoch_record() {
  std::string text;
  for (long long ms = 1'699'999'999'998; ms < 1'700'000'002'500; ++ms)
    text += std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1) + " 1\n";
  return text;
}

Samples epoch_counted() {
  Samples samples;
  for (int i = 0; i < 2'502; ++i) {
    const std::string time =
        std::to_string(i / 1000) + "." + std::to_string(1000 + i % 1000).substr(1);
    samples.emplace_back(std::strtod(time.c_str(), nullptr), 1);
  }
  return samples;
}

INSTANTIATE_TEST_SUITE_P(
    Help, HintCommandTest,
    ::testing::Values(
        ConvertingCase{"TitlesAndDecimalCommas",
                       "a_messung.csv",
                       "Zeit;Wert\r\n0,001;0,031411\r\n0,002;-0,062790\r\n",
                       0,
                       "--csv",
                       true,
                       {{0.001, 0.031411}, {0.002, -0.06279}}},
        ConvertingCase{"AQuoteInTheName",
                       "it's.csv",
                       "\xEF\xBB\xBFZeit;Wert\r\n0,001;1,25\r\n0,002;-0,5\r\n",
                       0,
                       "--csv",
                       true,
                       {{0.001, 1.25}, {0.002, -0.5}}},
        ConvertingCase{"ANameLikeAnOption",
                       "-x.csv",
                       "time,amplitude\n0,1\n0.001,2\n",
                       0,
                       "--csv",
                       true,
                       {{0, 1}, {0.001, 2}}},
        ConvertingCase{"TitlesAndDecimalCommasBetweenBlanks",
                       "data.csv",
                       "time value\n0,5 1,5\n1,5\t2,5\n",
                       0,
                       "--csv",
                       true,
                       {{0.5, 1.5}, {1.5, 2.5}}},
        ConvertingCase{"CommasThatSeparate",
                       "data.csv",
                       "0,1\n1,2\n",
                       0,
                       "--csv --separator ','",
                       true,
                       {{0, 1}, {1, 2}}},
        ConvertingCase{"CommasThatAreDecimal",
                       "data.csv",
                       "0,5\n0,7\n",
                       1,
                       "--csv --separator ','",
                       false,
                       {{0, 0.5}, {1, 0.7}}},
        ConvertingCase{
            "Semicolons", "a&b;c.csv", "0.5;1.5\n1;2\n", 0, "--csv", true, {{0.5, 1.5}, {1, 2}}},
        ConvertingCase{"MarkAndSemicolons",
                       "data.csv",
                       "\xEF\xBB\xBF"
                       "0;1\n1;2\n",
                       0,
                       "--csv",
                       true,
                       {{0, 1}, {1, 2}}},
        ConvertingCase{"MarkAndTitles",
                       "data.csv",
                       "\xEF\xBB\xBFtime,value\n0,1\n1,2\n",
                       0,
                       "--csv",
                       true,
                       {{0, 1}, {1, 2}}},
        ConvertingCase{"Utf16WithTitles",
                       "Messung_ä.csv",
                       utf16("time;value\r\n0,5;1\r\n1,5;2\r\n", true),
                       0,
                       "--csv",
                       true,
                       {{0.5, 1}, {1.5, 2}}},
        ConvertingCase{"Utf16BigEndian",
                       "data.csv",
                       utf16("0 1\r\n1 2\r\n", false),
                       0,
                       "--csv",
                       true,
                       {{0, 1}, {1, 2}}},
        ConvertingCase{"TitlesAndFourColumns",
                       "data.csv",
                       "time,ax,ay,az\n0.001,1,2,3\n0.002,4,5,6\n0.003,7,8,9\n",
                       0,
                       "--csv",
                       true,
                       {{0.001, 1}, {0.002, 4}, {0.003, 7}}},
        ConvertingCase{"FourColumns",
                       "data.txt",
                       "0.001 1 2 3\n0.002 4 5 6\n0.003 7 8 9\n",
                       0,
                       "--csv",
                       true,
                       {{0.001, 1}, {0.002, 4}, {0.003, 7}}},
        ConvertingCase{"OneColumn",
                       "data.txt",
                       "0.5\n0.7\n\n0.2\n0.9\n",
                       0,
                       "",
                       false,
                       {{0, 0.5}, {1, 0.7}, {2, 0.2}, {3, 0.9}}},
        ConvertingCase{"CommentInTheMiddle",
                       "log.txt",
                       "0 1\n1 2\n# restart at 12:00\n2 3\r\n3 4e\n",
                       0,
                       "--skip-bad-lines",
                       true,
                       {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        ConvertingCase{"NaNAmplitude",
                       "log.txt",
                       "0 1\n1 2\n2 NaN\n3 4\n4 5 6\n-.5 +1.5e-1\n",
                       0,
                       "--skip-bad-lines",
                       true,
                       {{0, 1}, {1, 2}, {3, 4}, {-0.5, 0.15}}},
        ConvertingCase{"EpochTimes", "epoch.txt", epoch_record(), 0, "--time-from-start", true,
                       epoch_counted()}),
    case_name<ConvertingCase>);

TEST_F(HelpTest, SaysWhenMoreThanFitsWasLeftOut) {
  std::string pairs;
  for (int i = 0; i < 2'000'001; ++i) pairs += "1 2 ";
  folder.write("big.txt", pairs);
  const ToolRun result = run("big.txt f r 1 0\n");
  EXPECT_EQ(straight_run("big.txt", 0, 1'999'999), result.console);
  EXPECT_TRUE(
      has_line(result.errors,
               "tarnvale: Only the first 2000000 samples were loaded: the input holds more, which"
               " is left out."))
      << result.errors;
}

// Every failure to open or create a file comes with the system's reason,
// and with what to do where a name was typed the way that trips users up.
TEST_F(HelpTest, FailuresComeWithTheSystemsReason) {
  std::filesystem::create_directory(folder.file("data"));
  open_input(folder.file("absent.txt").c_str());
  const std::string absent = reason_of_last_error();
  open_input(folder.file("~/in.txt").c_str());
  const std::string no_home = reason_of_last_error();
  char made[PATH_ROOM];
  File made_folder = NO_FILE;
  bool exists = false;
  SystemError error;
  create_new_file(folder.file("nodir/f.txt").c_str(), made_folder, made, exists, error);
  char no_folder[256];
  describe_system_error(error, no_folder, sizeof no_folder);

  const ToolRun result = run("absent.txt\ndata\n~/in.txt\nin.txt\nnodir/f.txt\nf r 3 1\n");
  EXPECT_EQ(run_after_refusals(
                {.input = {cannot_open("absent.txt"), cannot_open("data"), cannot_open("~/in.txt")},
                 .first_result = {cannot_create("nodir/f.txt")}}),
            result.console);
  EXPECT_EQ("tarnvale: absent.txt: " + absent + ".\n" +
                "tarnvale: data is a folder, not a file.\n" + "tarnvale: ~/in.txt: " + no_home +
                ".\n" +
                "tarnvale: The tool does not expand ~: give the folder's full name instead.\n" +
                "tarnvale: Cannot create nodir/f.txt: " + no_folder + ".\n" +
                "tarnvale: The folder nodir does not exist.\n",
            result.errors);
}

const char BLANKS_NOTE[] =
    "tarnvale: A name ends at the first blank, and quotes are part of it: the words after it answer"
    " the next questions. Use a folder and a name without blanks.";

struct TypedNameCase {
  const char* name;
  std::string answers;               // the input names tried, then a line that goes through
  std::vector<std::string> refused;  // the input names refused before in.txt
  std::string file_present;          // made in the folder first, when not empty
  // What standard error says; ABSENT stands for the system's words for
  // opening the name before it.
  std::vector<std::string> lines;
};

void PrintTo(const TypedNameCase& c, std::ostream* out) { *out << c.name; }

class TypedNameTest : public HelpTest, public ::testing::WithParamInterface<TypedNameCase> {};

const std::string ABSENT = "ABSENT";

// Quotes, which a file manager adds to a path dragged onto a terminal, are
// part of a name: the note says to drop them. A name ends at its first
// blank: where the words after it make a file's name with it, the note
// says so, once; where they do not (answers shifted by a typo), a note on
// blanks would mislead, and none comes.
TEST_P(TypedNameTest, HelpFitsHowTheNameWasTyped) {
  const TypedNameCase& c = GetParam();
  if (!c.file_present.empty()) folder.write(c.file_present, "0 1\n");
  // The system's words for opening each name, before the run makes files
  // by some of them: a quote makes a name invalid on Windows rather than
  // absent.
  std::string expected;
  for (std::string line : c.lines) {
    if (const std::size_t at = line.find(": " + ABSENT); at != std::string::npos) {
      const std::size_t name = line.find(": ") + 2;
      ASSERT_FALSE(is_open(open_input(folder.file(line.substr(name, at - name)).c_str())));
      line.replace(at + 2, ABSENT.size(), reason_of_last_error());
    }
    expected += line + "\n";
  }
  const ToolRun result = run(c.answers + "in.txt f r 3 1\n");
  std::string console = OPENING;
  for (const std::string& name : c.refused)
    console += "\n Failed to open file: " + name + " \n" + RETRY_INPUT;
  EXPECT_EQ(console + opened("in.txt") + RESULT_PROMPT + RESULT_PROMPT + WINDOW_PROMPT +
                PASSES_PROMPT + report(1, 2) + CLOSING,
            result.console);
  EXPECT_EQ(expected, result.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Help, TypedNameTest,
    ::testing::Values(
        TypedNameCase{
            "SingleQuotesOfADraggedPath",
            "'in.txt'\n",
            {"'in.txt'"},
            "",
            {"tarnvale: 'in.txt': ABSENT.",
             "tarnvale: Quotes are part of a name here: type it without them, as in.txt"}},
        TypedNameCase{
            "DoubleQuotes",
            "\"in.txt\"\n",
            {"\"in.txt\""},
            "",
            {"tarnvale: \"in.txt\": ABSENT.",
             "tarnvale: Quotes are part of a name here: type it without them, as in.txt"}},
        TypedNameCase{"NameWithABlank",
                      "My Data.txt\n",
                      {"My", "Data.txt"},
                      "My Data.txt",
                      {"tarnvale: My: ABSENT.", BLANKS_NOTE, "tarnvale: Data.txt: ABSENT."}},
        // A typo in the first name shifts every answer after it; no blank
        // is to blame.
        TypedNameCase{"AnswersShiftedByATypo",
                      "inn.txt f r 9 4\n",
                      {"inn.txt", "f", "r", "9", "4"},
                      "",
                      {"tarnvale: inn.txt: ABSENT.", "tarnvale: f: ABSENT.", "tarnvale: r: ABSENT.",
                       "tarnvale: 9: ABSENT.", "tarnvale: 4: ABSENT."}},
        TypedNameCase{"AbsentNameAlone",
                      "absent.txt\n",
                      {"absent.txt"},
                      "",
                      {"tarnvale: absent.txt: ABSENT."}}),
    case_name<TypedNameCase>);

// A link in a folder the user may write, to an old result in one the user
// may not: the new file must be made beside the old one, and the note
// names that folder, not the link's.
TEST_F(HelpTest, ALinkIntoAFolderThatCannotBeWrittenNamesThatFolder) {
  SKIP_WITHOUT(ToolFeature::unprivileged_user);
  SKIP_WITHOUT(ToolFeature::symbolic_links);
  namespace fs = std::filesystem;
  fs::create_directory(folder.file("locked"));
  folder.write("locked/old.txt", "old\n");
  fs::permissions(folder.file("locked/old.txt"), fs::perms::all & ~fs::perms::owner_exec &
                                                     ~fs::perms::group_exec &
                                                     ~fs::perms::others_exec);
  fs::permissions(folder.file("locked"), fs::perms::all & ~fs::perms::owner_write &
                                             ~fs::perms::group_write & ~fs::perms::others_write);
  fs::permissions(folder.path(), fs::perms::all);
  fs::create_symlink("locked/old.txt", folder.file("link.txt"));
  ToolOptions as_ordinary_user;
  as_ordinary_user.user = ToolUser::unprivileged;
  const ToolRun result = run_tool(folder.path(), "in.txt link.txt f r 3 1\n", as_ordinary_user);
  EXPECT_EQ(run_after_refusals({.first_result = {cannot_create("link.txt")}}), result.console);
  const std::string locked = fs::canonical(folder.file("locked")).string();
  EXPECT_TRUE(has_line(result.errors, "tarnvale: link.txt leads to " + locked +
                                          "/old.txt: the new file must be made in " + locked + "."))
      << result.errors;
  EXPECT_EQ("old\n", folder.read("locked/old.txt"));
}

// A named pipe that nobody reads cannot take results: the user learns that
// no program reads it, not only the system's words.
TEST_F(HelpTest, APipeThatNobodyReadsIsExplained) {
  SKIP_WITHOUT(ToolFeature::named_pipes);
  ASSERT_TRUE(make_named_pipe(folder.file("p")));
  const ToolRun result = run("in.txt p f r 3 1\n");
  EXPECT_EQ(run_after_refusals({.first_result = {cannot_create("p")}}), result.console);
  EXPECT_TRUE(
      has_line(result.errors,
               "tarnvale: p is a named pipe that no program is reading: start the program that"
               " reads it first."))
      << result.errors;
  EXPECT_EQ(std::string::npos, result.errors.find("blank")) << result.errors;
}

struct AnswerNoteCase {
  const char* name;
  std::string answers;  // from the window prompt on
  int window_prompts;
  int k;
  std::vector<std::string> lines;  // what standard error says
};

void PrintTo(const AnswerNoteCase& c, std::ostream* out) { *out << c.name; }

class AnswerNoteTest : public HelpTest, public ::testing::WithParamInterface<AnswerNoteCase> {};

const char NOTHING_FILTERED[] =
    " The filtered file holds the input unchanged, and the residual zeros.";

// A refused window and a run that filters nothing are said, with why; the
// dialogue stays what it is.
TEST_P(AnswerNoteTest, SaysWhyAnAnswerWasRefusedOrChangedNothing) {
  const AnswerNoteCase& c = GetParam();
  const ToolRun result = run("in.txt f r " + c.answers);
  std::string console = OPENING + opened("in.txt") + RESULT_PROMPT + RESULT_PROMPT;
  for (int i = 0; i < c.window_prompts; ++i) console += WINDOW_PROMPT;
  EXPECT_EQ(console + PASSES_PROMPT + report(c.k, 2) + CLOSING, result.console);
  EXPECT_EQ(1, result.exit_status);
  std::string expected;
  for (const std::string& line : c.lines) expected += line + "\n";
  EXPECT_EQ(expected, result.errors);
}

const std::string WINDOW_RULE =
    "tarnvale: The window must be an odd number of samples from 1 to 31: ";

INSTANTIATE_TEST_SUITE_P(
    Help, AnswerNoteTest,
    ::testing::Values(
        AnswerNoteCase{"EvenWindow", "4\n3 1\n", 2, 1, {WINDOW_RULE + "4 is even."}},
        AnswerNoteCase{
            "WindowAboveTheLargest", "33\n3 1\n", 2, 1, {WINDOW_RULE + "33 is more than 31."}},
        AnswerNoteCase{"WindowsBelowOne",
                       "0\n-1\n3 1\n",
                       3,
                       1,
                       {WINDOW_RULE + "0 is less than 1.", WINDOW_RULE + "-1 is less than 1."}},
        // A name where the window was asked for: the answers have run ahead.
        AnswerNoteCase{"NameForAWindow",
                       "residual.txt 5\n3 1\n",
                       2,
                       1,
                       {WINDOW_RULE + "\"residual.txt\" is not a number."}},
        AnswerNoteCase{
            "NoPasses",
            "3 0\n",
            1,
            1,
            {"tarnvale: No pass is run: the number of passes is 0; it must be 1 or more to"
             " filter." +
             std::string(NOTHING_FILTERED)}},
        AnswerNoteCase{
            "NegativePasses",
            "5 -2\n",
            1,
            2,
            {"tarnvale: No pass is run: the number of passes is -2; it must be 1 or more to"
             " filter." +
             std::string(NOTHING_FILTERED)}},
        AnswerNoteCase{"PassesNotANumber",
                       "3 several\n",
                       1,
                       1,
                       {"tarnvale: No pass is run: \"several\" is not a number of passes." +
                        std::string(NOTHING_FILTERED)}},
        AnswerNoteCase{
            "FractionOfAWindow",
            "3.5\n",
            1,
            1,
            {"tarnvale: No pass is run: the window was taken as 3, and \".5\" after it is no"
             " number of passes." +
             std::string(NOTHING_FILTERED)}}),
    case_name<AnswerNoteCase>);

// Standard input that fails to be read is not an input that ended: the
// dialogue ends as for the end of the answers, and standard error says why.
TEST_F(HelpTest, AnswersThatCannotBeReadAreExplained) {
  SKIP_WITHOUT(ToolFeature::unreadable_answers);
  ToolOptions folder_as_input;
  folder_as_input.answers_file = ".";
  ToolOptions closed_input;
  closed_input.answers_closed = true;
  char is_a_folder[256];
  describe_system_error(EISDIR, is_a_folder, sizeof is_a_folder);
  const std::pair<ToolOptions, std::string> cases[] = {
      {folder_as_input,
       "tarnvale: Standard input could not be read: " + std::string(is_a_folder) + ".\n"},
      {closed_input,
       "tarnvale: Standard input is closed: the answers must come from the keyboard, a pipe or a "
       "file.\n"}};
  for (const auto& [options, said] : cases) {
    const ToolRun result = run_tool(folder.path(), "", options);
    EXPECT_EQ(OPENING + INPUT_ENDED, result.console);
    EXPECT_EQ(2, result.exit_status);
    EXPECT_EQ(said, result.errors);
  }
}

// A failed write says why, and what the file holds now.
TEST_F(HelpTest, AFailedWriteComesWithTheSystemsReasonAndWhatTheFileHolds) {
  SKIP_WITHOUT(ToolFeature::file_size_limit);
  std::string samples;
  for (int i = 0; i < 100'000; ++i) samples += std::to_string(i) + " 1\n";  // 3.2 MB out
  folder.write("in.txt", samples);
  folder.write("old", "old results\n");
  ToolOptions limited;
  limited.file_size_limit = 1'000'000;
  const ToolRun result = run_tool(folder.path(), "in.txt old new 3 1\n", limited);
  EXPECT_EQ(3, result.exit_status);
  char too_large[256];
  describe_system_error(EFBIG, too_large, sizeof too_large);  // where there is a size limit
  EXPECT_EQ("tarnvale: old: " + std::string(too_large) + ". It is left as it was.\n" +
                "tarnvale: new: " + too_large + ". It is removed: it held nothing before.\n",
            result.errors);
}

// Arguments without an option (a file dropped onto the program) change
// nothing but a note on standard error, which says how the command line is
// used instead.
TEST_F(HelpTest, ArgumentsWithoutOptionsGetANoteAndChangeNothingElse) {
  const std::string answers = "in.txt f r 3 1\n";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"data.txt"}, std::vector<std::string>{"in.txt", "x y.txt"},
        std::vector<std::string>{"-"}}) {
    ToolOptions options;
    options.arguments = arguments;
    const ToolRun result = run_tool(folder.path(), answers, options);
    EXPECT_EQ(straight_run("in.txt", 1, 2), result.console);
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ(
        "tarnvale: arguments without options are not used: the tool asks for its files and"
        " settings at the console. To filter files without the dialogue: tarnvale -w K -p N"
        " FILE... (tarnvale --help says more).\n",
        result.errors);
  }
}

// A note the tool cannot write, with standard error a pipe nobody reads,
// must not end the run: the dialogue goes on as without arguments.
TEST_F(HelpTest, ANoteNobodyReadsChangesNothing) {
  ToolOptions unread;
  unread.arguments = {"data.txt"};
  unread.errors_closed = true;
  const ToolRun result = run_tool(folder.path(), "in.txt f r 3 1\n", unread);
  EXPECT_EQ(straight_run("in.txt", 1, 2), result.console);
  EXPECT_EQ(1, result.exit_status);
}

}  // namespace
