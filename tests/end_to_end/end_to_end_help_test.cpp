// End-to-end runs of the built tool where the user needs help beyond the
// dialogue: standard output stays the dialogue, byte for byte, and standard
// error says what went wrong and what to do. A clean run writes nothing
// there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
        LoadingCase{
            "HeaderLine",
            "time,amplitude\n0,1\n0.001,2\n",
            -1,
            {"tarnvale: Loading stopped at line 1, at \"time,amplitude\", which is not a number;"
             " samples loaded: 0.",
             for_system("tarnvale: The first line looks like column titles. Commas separate the"
                        " numbers. Convert it: sed '1d; s/,/ /g' data.csv > data.txt",
                        "tarnvale: The first line looks like column titles. Commas separate the"
                        " numbers. Convert it in PowerShell: Get-Content data.csv |"
                        " Select-Object -Skip 1 | ForEach-Object { $_ -replace ',',' ' }"
                        " | Set-Content -Encoding ascii data.txt")}},
        // The tool's own hint once turned these commas into blanks too.
        LoadingCase{
            "HeaderLineAndDecimalCommas",
            "time_s;accel_g\n0,001;0,031411\n0,002;0,062790\n",
            -1,
            {"tarnvale: Loading stopped at line 1, at \"time_s;accel_g\", which is not a number;"
             " samples loaded: 0.",
             for_system("tarnvale: The first line looks like column titles. The numbers have"
                        " decimal commas, and semicolons between them. Convert it: sed"
                        " '1d; s/,/./g; s/;/ /g' data.csv > data.txt",
                        "tarnvale: The first line looks like column titles. The numbers have"
                        " decimal commas, and semicolons between them. Convert it in"
                        " PowerShell: Get-Content data.csv | Select-Object -Skip 1 |"
                        " ForEach-Object { $_ -replace ',','.' -replace ';',' ' } |"
                        " Set-Content -Encoding ascii data.txt")}},
        LoadingCase{
            "ByteOrderMark",
            "\xEF\xBB\xBF"
            "0 1\n1 2\n",
            -1,
            {"tarnvale: Loading stopped at line 1, at \"\\xEF\\xBB\\xBF0 1\", which is not a"
             " number; samples loaded: 0.",
             for_system("tarnvale: The file begins with a UTF-8 byte-order mark. Convert it: tail"
                        " -c +4 data.csv > data.txt",
                        "tarnvale: The file begins with a UTF-8 byte-order mark. Convert it in"
                        " PowerShell: Get-Content data.csv | Set-Content -Encoding ascii"
                        " data.txt; or open it in Notepad and save it by File, Save As,"
                        " with Encoding ANSI")}},
        // What Windows PowerShell 5.1 and Notepad's "Unicode" write.
        LoadingCase{
            "Utf16LittleEndian",
            utf16("0 1\r\n1 2\r\n", true),
            -1,
            {"tarnvale: Loading stopped at line 1, at \"\\xFF\\xFE0\\x00 \\x001\\x00\", which is"
             " not a number; samples loaded: 0.",
             for_system("tarnvale: The file is UTF-16 text, with a byte-order mark. Convert it:"
                        " iconv -f UTF-16 -t UTF-8 data.csv > data.txt",
                        "tarnvale: The file is UTF-16 text, with a byte-order mark. Convert it in"
                        " PowerShell: Get-Content data.csv | Set-Content -Encoding ascii"
                        " data.txt; or open it in Notepad and save it by File, Save As,"
                        " with Encoding ANSI")}},
        LoadingCase{
            "Utf16BigEndianWithTitles",
            utf16("time;value\r\n0,5;1\r\n", false),
            -1,
            {"tarnvale: Loading stopped at line 1, at \"\\xFE\\xFF\\x00t\\x00i\\x00m\\x00e\\x00;"
             "\\x00v\\x00a\\x00l\\x00u\\x00e\\x00\", which is not a number; samples"
             " loaded: 0.",
             for_system("tarnvale: The file is UTF-16 text, with a byte-order mark. The numbers"
                        " have decimal commas, and semicolons between them. Convert it:"
                        " iconv -f UTF-16 -t UTF-8 data.csv | sed '1d; s/,/./g; s/;/ /g'"
                        " > data.txt",
                        "tarnvale: The file is UTF-16 text, with a byte-order mark. The numbers"
                        " have decimal commas, and semicolons between them. Convert it in"
                        " PowerShell: Get-Content data.csv | Select-Object -Skip 1 |"
                        " ForEach-Object { $_ -replace ',','.' -replace ';',' ' } |"
                        " Set-Content -Encoding ascii data.txt")}},
        LoadingCase{
            "CommaSeparated",
            "0,1\n1,2\n",
            0,
            {"tarnvale: Loading stopped at line 1, at \",1\", which is not a number; samples"
             " loaded: 1.",
             for_system("tarnvale: Whether the commas separate the numbers or are decimal commas"
                        " cannot be told: where each line holds a time and an amplitude,"
                        " sed 's/,/ /g' data.csv > data.txt; where each line holds one"
                        " number with a decimal comma, sed 's/,/./g' data.csv > data.txt",
                        "tarnvale: Whether the commas separate the numbers or are decimal commas"
                        " cannot be told. In PowerShell, where each line holds a time and"
                        " an amplitude, Get-Content data.csv | ForEach-Object { $_"
                        " -replace ',',' ' } | Set-Content -Encoding ascii data.txt;"
                        " where each line holds one number with a decimal comma,"
                        " Get-Content data.csv | ForEach-Object { $_ -replace ',','.' } |"
                        " Set-Content -Encoding ascii data.txt"),
             "tarnvale: The last time, 0, had no amplitude: it was taken as 0."}},
        LoadingCase{
            "ControlBytesAreShownSafely",
            "0 1\n1 2\n\x1b[2J\x07x\n",
            1,
            {"tarnvale: Loading stopped at line 3, at \"\\x1B[2J\\x07x\", which is not a number;"
             " samples loaded: 2."}},
        LoadingCase{"LoneLastNumber",
                    "0 1\n1 2\n2\n",
                    2,
                    {"tarnvale: The last time, 2, had no amplitude: it was taken as 0."}},
        // A time,ax,ay,az export after conversion: loaded whole, mis-paired.
        LoadingCase{
            "FourColumns",
            "0.001 1 2 3\n0.002 4 5 6\n0.003 7 8 9\n",
            5,
            {for_system("tarnvale: The first lines hold 4 numbers each, but the numbers are taken"
                        " in pairs: a time, then an amplitude. Keep the time and one"
                        " column: awk 'NF { print $1, $2 }' data.txt > pairs.txt (another"
                        " column: its number in place of 2)",
                        "tarnvale: The first lines hold 4 numbers each, but the numbers are taken"
                        " in pairs: a time, then an amplitude. Keep the time and one"
                        " column, in PowerShell: Get-Content data.txt | ForEach-Object {"
                        " $f = $_.Trim() -split '\\s+'; if ($f[0]) { $f[0] + ' ' + $f[1]"
                        " } } | Set-Content -Encoding ascii pairs.txt (another column:"
                        " its number from 0 in place of 1)"),
             "tarnvale: The times are not evenly spaced: 2 go back, 0 repeat, 2 jump by more than"
             " twice the usual step (the first at sample 2, time 0.002). The window"
             " counts samples, not seconds."}},
        LoadingCase{
            "OneColumn",
            "0.5\n0.7\n0.2\n0.9\n0.1\n0.6\n",
            2,
            {for_system("tarnvale: The first lines hold one number each, but the numbers are"
                        " taken in pairs: a time, then an amplitude. Add the sample's"
                        " number as its time: awk 'NF { print n++, $1 }' data.txt >"
                        " pairs.txt",
                        "tarnvale: The first lines hold one number each, but the numbers are"
                        " taken in pairs: a time, then an amplitude. Add the sample's"
                        " number as its time, in PowerShell: $n = 0; Get-Content data.txt"
                        " | ForEach-Object { if ($_.Trim()) { \"$n $_\"; $n++ } } |"
                        " Set-Content -Encoding ascii pairs.txt"),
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
        LoadingCase{"EpochTimes",
                    record(1700000000, 0.001, 60'000, [](int i) { return i % 7 * 0.5; }),
                    59'999,
                    {"tarnvale: The times step by 0.001, less than the result's 8 digits show at"
                     " 1.70000006e+09 (a unit of the last digit is 100): its time column will"
                     " show about 2 distinct times. Count the times from the start of the"
                     " record, as the README's paragraph on offsets says."}},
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

// The commands the hints give, taken from what the tool says and run on
// the file they were given for, make a file that loads as intended. The
// commands are POSIX ones: Windows users get PowerShell's, which Wine
// cannot run.
struct ConvertingCase {
  const char* name;
  const char* file;
  std::string input;
  std::vector<int> commands_run;  // which of the commands said, in order
  std::vector<std::pair<double, double>> samples;
};

void PrintTo(const ConvertingCase& c, std::ostream* out) { *out << c.name; }

class HintCommandTest : public HelpTest, public ::testing::WithParamInterface<ConvertingCase> {};

// The commands in `errors`, in order: each begins with a tool a hint uses
// and ends with the file it makes.
std::vector<std::string> commands_in(const std::string& errors) {
  std::vector<std::string> commands;
  std::size_t at = 0;
  for (;;) {
    std::size_t begin = std::string::npos;
    for (const char* tool : {"sed '", "tail -c", "iconv -f", "awk '"})
      begin = std::min(begin, errors.find(tool, at));
    if (begin == std::string::npos) return commands;
    const std::size_t into = errors.find(" > ", begin);
    const std::size_t end = errors.find_first_of(" ;\n", into + 3);
    commands.push_back(errors.substr(begin, end - begin));
    at = end;
  }
}

TEST_P(HintCommandTest, ConvertsTheFileItWasGivenFor) {
  if (users_commands() != UsersCommands::posix)
    GTEST_SKIP() << "the hints here give PowerShell commands, which Wine does not run";
  const ConvertingCase& c = GetParam();
  folder.write(c.file, c.input);
  const ToolRun result = run(std::string(c.file) + " f r 1 0\n");
  const std::vector<std::string> commands = commands_in(result.errors);
  std::string made;
  for (const int index : c.commands_run) {
    ASSERT_LT(static_cast<std::size_t>(index), commands.size()) << result.errors;
    const std::string& command = commands[static_cast<std::size_t>(index)];
    ASSERT_EQ(0, std::system(("cd '" + folder.path() + "' && " + command).c_str())) << command;
    made = command.substr(command.rfind(' ') + 1);
  }
  static FixedSamples stored;
  TimeHistory history = history_in(stored);
  LoadReport report;
  File file = open_input(folder.file(made).c_str());
  ASSERT_TRUE(is_open(file)) << made;
  ASSERT_TRUE(read_time_history(history, file, report));
  close_file(file);
  EXPECT_FALSE(report.stopped_at_text) << folder.read(made);
  EXPECT_FALSE(report.more_than_fits) << folder.read(made);
  std::vector<std::pair<double, double>> samples;
  for (std::int32_t i = 0; i < history.sample_count; ++i)
    samples.emplace_back(history.time[i], history.amplitude[i]);
  EXPECT_EQ(c.samples, samples) << folder.read(made);
}

INSTANTIATE_TEST_SUITE_P(
    Help, HintCommandTest,
    ::testing::Values(
        ConvertingCase{"TitlesAndDecimalCommas",
                       "data.csv",
                       "time_s;accel_g\r\n0,001;0,031411\r\n0,002;-0,062790\r\n",
                       {0},
                       {{0.001, 0.031411}, {0.002, -0.06279}}},
        ConvertingCase{"TitlesAndCommas",
                       "data.csv",
                       "time,amplitude\n0,1\n0.001,2\n",
                       {0},
                       {{0, 1}, {0.001, 2}}},
        ConvertingCase{"TitlesAndDecimalCommasBetweenBlanks",
                       "data.csv",
                       "time value\n0,5 1,5\n1,5\t2,5\n",
                       {0},
                       {{0.5, 1.5}, {1.5, 2.5}}},
        ConvertingCase{"CommasThatSeparate", "data.csv", "0,1\n1,2\n", {0}, {{0, 1}, {1, 2}}},
        ConvertingCase{"Semicolons", "data.csv", "0.5;1.5\n1;2\n", {0}, {{0.5, 1.5}, {1, 2}}},
        ConvertingCase{"MarkAndSemicolons",
                       "data.csv",
                       "\xEF\xBB\xBF"
                       "0;1\n1;2\n",
                       {0},
                       {{0, 1}, {1, 2}}},
        ConvertingCase{"MarkAndTitles",
                       "data.csv",
                       "\xEF\xBB\xBFtime,value\n0,1\n1,2\n",
                       {0},
                       {{0, 1}, {1, 2}}},
        ConvertingCase{"Utf16WithTitles",
                       "data.csv",
                       utf16("time;value\r\n0,5;1\r\n1,5;2\r\n", true),
                       {0},
                       {{0.5, 1}, {1.5, 2}}},
        ConvertingCase{
            "Utf16BigEndian", "data.csv", utf16("0 1\r\n1 2\r\n", false), {0}, {{0, 1}, {1, 2}}},
        ConvertingCase{"TitlesAndFourColumns",
                       "data.csv",
                       "time,ax,ay,az\n0.001,1,2,3\n0.002,4,5,6\n0.003,7,8,9\n",
                       {0, 1},
                       {{0.001, 1}, {0.002, 4}, {0.003, 7}}},
        ConvertingCase{"OneColumn",
                       "data.txt",
                       "0.5\n0.7\n\n0.2\n0.9\n",
                       {0},
                       {{0, 0.5}, {1, 0.7}, {2, 0.2}, {3, 0.9}}}),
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
