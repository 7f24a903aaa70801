// End-to-end runs of the built tool where the user needs help beyond the
// dialogue: standard output stays the dialogue, byte for byte, and standard
// error says what went wrong and what to do. A clean run writes nothing
// there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform.h"
#include "test_support_tool.h"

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

const char COLUMN_TITLES_HINT[] =
    "tarnvale: The first line looks like column titles. Drop it, and turn commas or semicolons into"
    " blanks: sed '1d; s/[,;]/ /g' data.csv > data.txt";
const char SEPARATORS_HINT[] =
    "tarnvale: The numbers are separated by commas or semicolons, or have a decimal comma. Turn the"
    " separators into blanks: sed 's/[;,]/ /g' data.csv > data.txt (with a decimal comma and"
    " semicolons: tr ',;' '. ' < data.csv > data.txt)";

INSTANTIATE_TEST_SUITE_P(
    Help, LoadingNoteTest,
    ::testing::Values(
        LoadingCase{
            "HeaderLine",
            "time,amplitude\n0,1\n0.001,2\n",
            -1,
            {"tarnvale: Loading stopped at line 1, at \"time,amplitude\", which is not a number;"
             " samples loaded: 0.",
             COLUMN_TITLES_HINT}},
        LoadingCase{
            "ByteOrderMark",
            "\xEF\xBB\xBF"
            "0 1\n1 2\n",
            -1,
            {"tarnvale: Loading stopped at line 1, at \"\\xEF\\xBB\\xBF0 1\", which is not a"
             " number; samples loaded: 0.",
             "tarnvale: The file begins with a byte-order mark: save it as plain text without"
             " one."}},
        LoadingCase{
            "CommaSeparated",
            "0,1\n1,2\n",
            0,
            {"tarnvale: Loading stopped at line 1, at \",1\", which is not a number; samples"
             " loaded: 1.",
             SEPARATORS_HINT, "tarnvale: The last time, 0, had no amplitude: it was taken as 0."}},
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
        LoadingCase{
            "TimesGoBackAndJump",
            "0 1\n1 2\n2 1\n1.5 3\n3 2\n4 1\n9 5\n",
            6,
            {"tarnvale: The times are not evenly spaced: 1 go back, 0 repeat, 1 jump by more than"
             " twice the usual step (the first at sample 3, time 1.5). The window counts"
             " samples, not seconds."}},
        // The jitter of a real data logger says nothing.
        LoadingCase{"JitterIsNotMentioned", "0 1\n1.01 2\n1.99 1\n3.02 3\n3.98 2\n", 4, {}}),
    case_name<LoadingCase>);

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
  create_new_file(folder.file("nodir/f.txt").c_str(), made_folder, made, exists);
  const std::string no_folder = reason_of_last_error();

  const ToolRun result = run("absent.txt\ndata\n~/in.txt\nin.txt\nnodir/f.txt\nf r 3 1\n");
  EXPECT_EQ(OPENING + "\n Failed to open file: absent.txt \n" + RETRY_INPUT +
                "\n Failed to open file: data \n" + RETRY_INPUT +
                "\n Failed to open file: ~/in.txt \n" + RETRY_INPUT + opened("in.txt") +
                RESULT_PROMPT + "\n Failed to create file: nodir/f.txt \n" + RESULT_PROMPT +
                RESULT_PROMPT + WINDOW_PROMPT + PASSES_PROMPT + report(1, 2) + CLOSING,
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
  // What standard error says; ABSENT stands for the system's words for a
  // name that leads to nothing.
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
  open_input(folder.file("absent.txt").c_str());
  const std::string absent = reason_of_last_error();
  const ToolRun result = run(c.answers + "in.txt f r 3 1\n");
  std::string console = OPENING;
  for (const std::string& name : c.refused)
    console += "\n Failed to open file: " + name + " \n" + RETRY_INPUT;
  EXPECT_EQ(console + opened("in.txt") + RESULT_PROMPT + RESULT_PROMPT + WINDOW_PROMPT +
                PASSES_PROMPT + report(1, 2) + CLOSING,
            result.console);
  std::string expected;
  for (std::string line : c.lines) {
    if (const std::size_t at = line.find(ABSENT); at != std::string::npos)
      line.replace(at, ABSENT.size(), absent);
    expected += line + "\n";
  }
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

// A named pipe that nobody reads cannot take results: the user learns that
// no program reads it, not only the system's words.
TEST_F(HelpTest, APipeThatNobodyReadsIsExplained) {
  SKIP_WITHOUT(ToolFeature::named_pipes);
  ASSERT_TRUE(make_named_pipe(folder.file("p")));
  const ToolRun result = run("in.txt p f r 3 1\n");
  EXPECT_EQ(OPENING + opened("in.txt") + RESULT_PROMPT + "\n Failed to create file: p \n" +
                RESULT_PROMPT + RESULT_PROMPT + WINDOW_PROMPT + PASSES_PROMPT + report(1, 2) +
                CLOSING,
            result.console);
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

// Arguments change nothing but a note on standard error; asked for help or
// the version, the note tells the version and where the manual is.
TEST_F(HelpTest, ArgumentsGetANoteAndChangeNothingElse) {
  const std::string answers = "in.txt f r 3 1\n";
  const std::string takes_none =
      "tarnvale: arguments are not used: the tool asks for its files and settings at the "
      "console.\n";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"data.txt"}, std::vector<std::string>{"--help"},
        std::vector<std::string>{"-V"}}) {
    ToolOptions options;
    options.arguments = arguments;
    const ToolRun result = run_tool(folder.path(), answers, options);
    EXPECT_EQ(straight_run("in.txt", 1, 2), result.console);
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ(0u, result.errors.find(takes_none)) << result.errors;
    const bool asked = arguments[0] != "data.txt";
    EXPECT_EQ(asked,
              result.errors.find("tarnvale: version 1.0, built from commit ") != std::string::npos)
        << result.errors;
    EXPECT_EQ(asked, result.errors.find("Its manual: ") != std::string::npos) << result.errors;
  }
}

// A note the tool cannot write, with standard error a pipe nobody reads,
// must not end the run: the dialogue goes on as without arguments.
TEST_F(HelpTest, ANoteNobodyReadsChangesNothing) {
  ToolOptions unread;
  unread.arguments = {"--help"};
  unread.errors_closed = true;
  const ToolRun result = run_tool(folder.path(), "in.txt f r 3 1\n", unread);
  EXPECT_EQ(straight_run("in.txt", 1, 2), result.console);
  EXPECT_EQ(1, result.exit_status);
}

}  // namespace
