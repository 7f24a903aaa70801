// End-to-end runs of the built tool: the whole console text, byte for byte,
// the exit status, and what happens to the files named in the dialogue.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "test_support_tool.h"

namespace {

TEST_F(ToolRunTest, CompleteRunShowsEveryMessageInOrderAndExitsWithOne) {
  const ToolRun result = run("in.txt\nfiltered.txt\nresidual.txt\n5\n2\n");
  EXPECT_EQ(OPENING +
                "\n File: in.txt opened. \n"
                "\n Enter the output filename: \n"
                "\n Enter the output filename: \n"
                "\n Enter the window size.  Must be odd number. <=31 \n"
                "\n Enter the number of passes \n"
                "\n k=2  last=2\n"
                "\n Calculation complete. \n"
                "\n Press any key to exit.\n",
            result.console);
  EXPECT_EQ(1, result.exit_status);
  EXPECT_TRUE(std::filesystem::exists(folder.file("filtered.txt")));
  EXPECT_TRUE(std::filesystem::exists(folder.file("residual.txt")));
}

// A folder opens for reading on this system, but counts as a file that
// cannot be opened. The rest of the line answers the new prompt.
TEST_F(ToolRunTest, InputThatCannotBeOpenedIsReportedAndAskedForAgain) {
  std::filesystem::create_directory(folder.file("data"));
  for (const std::string name : {"absent.txt", "data"}) {
    const ToolRun result = run(name + " in.txt\nf\nr\n3\n1\n");
    EXPECT_EQ(run_after_refusals({.input = {cannot_open(name)}}), result.console);
    EXPECT_EQ(1, result.exit_status);
  }
}

TEST_F(ToolRunTest, AnswersMayShareLinesAndBlankLinesAnswerNothing) {
  const char* answer_layouts[] = {
      "in.txt f r\n5 2\n", "\n\n   \nin.txt\n\t\nf\nr\n\n5\n\n2\n",
      "in.txt\r\nf\r\nr\r\n5\r\n2\r\n",
      "in.txt f r 5 2",  // no line end at all before the input ends
  };
  for (const char* answers : answer_layouts) {
    const ToolRun result = run(answers);
    EXPECT_EQ(straight_run("in.txt", 2, 2), result.console) << answers;
    EXPECT_EQ(1, result.exit_status) << answers;
  }
}

struct WindowCase {
  const char* name;
  const char* answers;  // what is typed from the window prompt on
  int window_prompts;
  int window;  // the window and pass count the answers must leave
  int passes;
};

// Shown by name in test listings, not as raw bytes.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class WindowAnswerTest : public ToolRunTest, public ::testing::WithParamInterface<WindowCase> {};

// A signal on which every window and pass count leaves different values.
std::string ramp_with_spike() {
  std::string samples;
  for (int i = 0; i < 40; ++i)
    samples += std::to_string(i) + " " + std::to_string(i % 7 == 3 ? 100 + i * i : i) + "\n";
  return samples;
}

TEST_P(WindowAnswerTest, OnlyOddWindowsUpTo31AreAccepted) {
  const WindowCase& c = GetParam();
  folder.write("in.txt", ramp_with_spike());
  const ToolRun result = run(std::string("in.txt\nf\nr\n") + c.answers);
  std::string expected = OPENING + opened("in.txt") + RESULT_PROMPT + RESULT_PROMPT;
  for (int i = 0; i < c.window_prompts; ++i) expected += WINDOW_PROMPT;
  expected += PASSES_PROMPT + report((c.window - 1) / 2, 39) + CLOSING;
  EXPECT_EQ(expected, result.console);
  EXPECT_EQ(1, result.exit_status);
  // The files are those of a run answered plainly with the values taken.
  const ToolRun plain =
      run("in.txt f2 r2 " + std::to_string(c.window) + " " + std::to_string(c.passes) + "\n");
  ASSERT_EQ(1, plain.exit_status);
  EXPECT_EQ(folder.read("f2"), folder.read("f"));
  EXPECT_EQ(folder.read("r2"), folder.read("r"));
}

INSTANTIATE_TEST_SUITE_P(
    Dialogue, WindowAnswerTest,
    ::testing::Values(
        WindowCase{"SmallestWindow", "1\n1\n", 1, 1, 1},
        WindowCase{"LargestWindow", "31\n1\n", 1, 31, 1},
        WindowCase{"EvenAndOutOfRangeRefused", "0\n2\n33\n-1\n7\n1\n", 5, 7, 1},
        WindowCase{"PassesOnTheSameLine", "3 2\n", 1, 3, 2},
        WindowCase{"FractionLeavesNoPasses", "3.5\n", 1, 3, 0},  // ".5" answers the passes
        WindowCase{"SignsAreTaken", "+5\n-0\n", 1, 5, 0},
        WindowCase{"DigitsWrapModulo2To32", "4294967299\n4294967298\n", 1, 3, 2},
        WindowCase{"RestOfABadLineDropped", "abc 5\n3\n1\n", 2, 3, 1},
        WindowCase{"LoneSignIsNotANumber", "-x\n\n9\n1\n", 2, 9, 1},
        WindowCase{"RefusedThenBadLine", "30 abc\n29\n1\n", 3, 29, 1},
        WindowCase{"PassesNotANumber", "5\nseveral\n", 1, 5, 0},
        WindowCase{"LargestPassCountOfWindowOne", "1\n2147483647\n", 1, 1, 2147483647}),
    case_name<WindowCase>);

// The input of the dialogue tests (0 1, 0.5 2, 1.0 3) as the filtered file
// shows it when no pass has changed it, and the residual of that.
const std::string UNCHANGED =
    "0.0000000e+000 \t 1.00000e+000 \r\n"
    "5.0000000e-001 \t 2.00000e+000 \r\n"
    "1.0000000e+000 \t 3.00000e+000 \r\n";
const std::string NO_RESIDUAL =
    "0.0000000e+000 \t 0.00000e+000 \r\n"
    "5.0000000e-001 \t 0.00000e+000 \r\n"
    "1.0000000e+000 \t 0.00000e+000 \r\n";

TEST_F(ToolRunTest, WindowOfOneOrNoPassLeavesTheValuesAsLoaded) {
  for (const char* settings : {"1 5\n", "31 0\n", "3 -2\n"}) {
    ASSERT_EQ(1, run(std::string("in.txt f r ") + settings).exit_status);
    EXPECT_EQ(UNCHANGED, folder.read("f")) << settings;
    EXPECT_EQ(NO_RESIDUAL, folder.read("r")) << settings;
  }
}

struct EndCase {
  const char* name;
  const char* answers;
  int prompts_shown;  // how far the dialogue came: 1 input, 2 and 3 results, 4 window, 5 passes
  int window_refusals = 0;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class InputEndTest : public ToolRunTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(InputEndTest, EndOfAnswersStopsTheRunWithItsOwnStatus) {
  const EndCase& c = GetParam();
  const ToolRun result = run(c.answers);
  std::string expected = OPENING;
  if (c.prompts_shown >= 2) expected += opened("in.txt") + RESULT_PROMPT;
  if (c.prompts_shown >= 3) expected += RESULT_PROMPT;
  for (int i = 0; c.prompts_shown >= 4 && i <= c.window_refusals; ++i) expected += WINDOW_PROMPT;
  if (c.prompts_shown >= 5) expected += PASSES_PROMPT;
  EXPECT_EQ(expected + INPUT_ENDED, result.console);
  EXPECT_EQ(2, result.exit_status);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogue, InputEndTest,
    ::testing::Values(EndCase{"Nothing", "", 1}, EndCase{"BlankLinesOnly", "\n  \n", 1},
                      EndCase{"AtFirstResult", "in.txt", 2},
                      EndCase{"AtSecondResult", "in.txt\nf\n", 3},
                      EndCase{"AtWindow", "in.txt\nf\nr\n", 4},
                      EndCase{"AfterRefusedWindow", "in.txt\nf\nr\n4\n", 4, 1},
                      EndCase{"AfterWindowNotANumber", "in.txt\nf\nr\nabc", 4, 1},
                      EndCase{"AtPasses", "in.txt\nf\nr\n3\n", 5},
                      EndCase{"AfterLoneSignAtPasses", "in.txt\nf\nr\n3\n-", 5},
                      EndCase{"CtrlZAtLineStart", "in.txt\n\x1a\nf\nr\n3\n1\n", 2},
                      EndCase{"CtrlZAfterCrLf", "in.txt\r\n\x1a", 2},
                      EndCase{"CtrlZFirst", "\x1a in.txt f r 3 1\n", 1}),
    case_name<EndCase>);

TEST_F(ToolRunTest, CtrlZInsideALineIsAnOrdinaryByte) {
  SKIP_WITHOUT(ToolFeature::control_bytes_in_names);
  folder.write("a\x1a", "1 2\n");
  const ToolRun result = run("a\x1a f r 1 1\n");
  EXPECT_EQ(straight_run("a\x1a", 0, 0), result.console);
}

// Types each of `names` for the first result, before f, and checks that
// the dialogue refused each with `refusal`, asked again, and went on.
void expect_each_first_result_refused(const ScratchFolder& folder,
                                      const std::vector<std::string>& names,
                                      std::string (*refusal)(const std::string&)) {
  std::string answers = "in.txt\n";
  Refusals refusals;
  for (const std::string& name : names) {
    answers += name + " ";
    refusals.first_result.push_back(refusal(name));
  }
  const ToolRun result = run_tool(folder.path(), answers + "f\nr 3 1\n");
  EXPECT_EQ(run_after_refusals(refusals), result.console);
  EXPECT_EQ(1, result.exit_status);
}

// More spellings that only Windows has are tried in end_to_end_windows_test.
TEST_F(ToolRunTest, ResultNameThatIsTheInputFileIsRefusedAndTheInputKept) {
  const std::string original = folder.read("in.txt");
  std::vector<std::string> names = {"in.txt", "./in.txt", "sub/../in.txt"};
  if (missing(ToolFeature::symbolic_links) == nullptr) {
    std::filesystem::create_symlink("in.txt", folder.file("via-link"));
    names.push_back("via-link");
  }
  std::filesystem::create_hard_link(folder.file("in.txt"), folder.file("hard-link"));
  names.push_back("hard-link");
  std::filesystem::create_directory(folder.file("sub"));
  expect_each_first_result_refused(folder, names, is_the_input);
  EXPECT_EQ(original, folder.read("in.txt"));
}

TEST_F(ToolRunTest, SecondResultNameThatIsTheFirstIsRefused) {
  const ToolRun result = run("in.txt\nf\nf ./f r\n3\n1\n");
  EXPECT_EQ(
      run_after_refusals({.second_result = {is_the_first_result("f"), is_the_first_result("./f")}}),
      result.console);
}

TEST_F(ToolRunTest, DeviceMayTakeBothResults) {
  const std::string device = NULL_DEVICE;
  const ToolRun result = run("in.txt " + device + " " + device + " 3 1\n");
  EXPECT_EQ(straight_run("in.txt", 1, 2), result.console);
  EXPECT_EQ(1, result.exit_status);
  // Even the input: nothing of it is lost by writing to a device.
  const ToolRun all_null = run(device + " " + device + " " + device + " 3 1\n");
  EXPECT_EQ(straight_run(device, 1, -1), all_null.console);
}

TEST_F(ToolRunTest, ResultFileThatCannotBeCreatedIsAskedForAgain) {
  std::vector<std::string> names = {"missing/f", "."};
  if (missing(ToolFeature::named_pipes) == nullptr) {
    ASSERT_TRUE(make_named_pipe(folder.file("pipe")));  // nobody reads it: opening must not hang
    names.push_back("pipe");
  }
  expect_each_first_result_refused(folder, names, cannot_create);
}

TEST_F(ToolRunTest, NamesLongerThan259BytesAreRefused) {
  const std::string longest(259, 'x');  // fits, but no such file exists
  const std::string too_long(260, 'y');
  const ToolRun result =
      run(longest + "\n" + too_long + "\nin.txt\n" + too_long + "\nf\nr\n3\n1\n");
  const std::string refused = "\n The name is longer than 259 bytes. \n";
  EXPECT_EQ(
      run_after_refusals({.input = {cannot_open(longest), refused}, .first_result = {refused}}),
      result.console);
}

TEST_F(ToolRunTest, FileWithoutReadablePairsReportsLastMinusOne) {
  folder.write("titles.txt", "time amplitude\n0 1\n");
  const ToolRun result = run("titles.txt\nf\nr\n3\n1\n");
  EXPECT_EQ(straight_run("titles.txt", 1, -1), result.console);
  EXPECT_EQ(1, result.exit_status);
}

// Hostile inputs: whatever the files and answers hold, the run ends cleanly
// with what the loading rules determine, and nothing is lost.

std::size_t line_count(const std::string& text) {
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines;
}

TEST_F(ToolRunTest, BinaryFileLoadsWhatPrecedesTheFirstNonNumber) {
  std::mt19937 random(7);
  std::string bytes = "0 1\n2 3\n";
  for (int i = 0; i < (1 << 20); ++i) bytes += static_cast<char>(random());
  bytes[8] = '\x01';  // the binary part never begins a number
  folder.write("binary.bin", bytes);
  const ToolRun result = run("binary.bin f r 3 2\n");
  EXPECT_EQ(1, result.exit_status);
  EXPECT_NE(std::string::npos, result.console.find(report(1, 1))) << result.console;
  EXPECT_EQ(2u, line_count(folder.read("f")));
  EXPECT_EQ(2u, line_count(folder.read("r")));
}

TEST_F(ToolRunTest, OneHugeLineOfTooManyPairsIsCutAtTheCapacity) {
  std::string line;
  for (int i = 0; i < 2'000'005; ++i) line += "0 1 ";
  folder.write("huge.txt", line);
  const ToolRun result = run("huge.txt f r 1 1\n");
  EXPECT_EQ(1, result.exit_status);
  EXPECT_NE(std::string::npos, result.console.find(report(0, 1'999'999)));
  EXPECT_EQ(2'000'000u * 32u, folder.read("f").size());
}

TEST_F(ToolRunTest, NumberOfThousandsOfDigitsIsTakenIn349CharacterPieces) {
  // 5000 digits: 14 pieces of 349 and one of 114, then 7 completes a pair.
  folder.write("digits.txt", "1" + std::string(4999, '0') + " 7\n");
  const ToolRun result = run("digits.txt f r 1 1\n");
  EXPECT_EQ(1, result.exit_status);
  EXPECT_NE(std::string::npos, result.console.find(report(0, 7)));
  const std::string filtered = folder.read("f");
  EXPECT_EQ(0u, filtered.find("1.#INF000e+000 \t 0.00000e+000 \r\n"));  // 1e348 overflows
  EXPECT_EQ(filtered.size() - 32, filtered.rfind("0.0000000e+000 \t 7.00000e+000 \r\n"));
}

TEST_F(ToolRunTest, DevicesAsInputEndAtOnce) {
  for (const std::string& name : DEVICES_WITHOUT_SAMPLES) {
    const ToolRun result = run(name + " f r 3 1\n");
    EXPECT_EQ(1, result.exit_status) << name;
    EXPECT_NE(std::string::npos, result.console.find(report(1, -1))) << name;
  }
}

TEST_F(ToolRunTest, InputEndingInTheMiddleOfANameTakesWhatWasTyped) {
  const ToolRun result = run("in.tx");
  EXPECT_EQ(OPENING + "\n Failed to open file: in.tx \n" + RETRY_INPUT + INPUT_ENDED,
            result.console);
  EXPECT_EQ(2, result.exit_status);
}

TEST_F(ToolRunTest, ReadOnlyResultFolderIsRefusedAndAskedAgain) {
  SKIP_WITHOUT(ToolFeature::unprivileged_user);
  // Run as an ordinary user: the superuser may write anywhere.
  std::filesystem::create_directory(folder.file("locked"));
  // Readable and searchable by all, writable by nobody.
  std::filesystem::permissions(folder.file("locked"), std::filesystem::perms::all &
                                                          ~std::filesystem::perms::owner_write &
                                                          ~std::filesystem::perms::group_write &
                                                          ~std::filesystem::perms::others_write);
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
  ToolOptions as_ordinary_user;
  as_ordinary_user.user = ToolUser::unprivileged;
  const ToolRun result = run_tool(folder.path(), "in.txt locked/f f r 3 1\n", as_ordinary_user);
  EXPECT_EQ(run_after_refusals({.first_result = {cannot_create("locked/f")}}), result.console);
  EXPECT_EQ(1, result.exit_status);
}

// The folder goes with the first result the run made in it: the second
// name there is refused, and the first result, which its name no longer
// leads to, is not taken for written.
TEST_F(ToolRunTest, ResultFolderThatVanishesDuringTheDialogueIsRefused) {
  SKIP_WITHOUT(ToolFeature::removing_open_folders);
  std::filesystem::create_directory(folder.file("results"));
  ToolSession session(folder.path());
  session.answer("in.txt results/f\n");
  ASSERT_TRUE(session.wait_for(RESULT_PROMPT, 2));
  std::filesystem::remove_all(folder.file("results"));
  session.answer("results/r\nr\n3\n1\n");
  const ToolRun result = session.finish();
  EXPECT_EQ(OPENING + opened("in.txt") + RESULT_PROMPT + RESULT_PROMPT +
                "\n Failed to create file: results/r \n" + RESULT_PROMPT + WINDOW_PROMPT +
                PASSES_PROMPT + report(1, 2) + "\n Failed to write file: results/f \n" +
                "\n Press any key to exit.\n",
            result.console);
  EXPECT_NE(std::string::npos, result.errors.find("was removed or replaced by another program"))
      << result.errors;
  EXPECT_EQ(3, result.exit_status);
}

// What the built tool writes into the result files, from piped answers.
class ResultRunTest : public ::testing::Test {
 protected:
  ToolRun run(const std::string& input, const std::string& answers) {
    folder.write("in.txt", input);
    return run_tool(folder.path(), "in.txt filtered.txt residual.txt " + answers);
  }
  ScratchFolder folder;
};

struct ResultBytesCase {
  const char* name;
  const char* input;
  const char* answers;  // window and passes
  const char* filtered;
  const char* residual;
};

TEST_F(ResultRunTest, ResultsHoldExactBytes) {
  const ResultBytesCase cases[] = {
      {"worked example", "0 0\n0.001 0\n0.002 9\n0.003 0\n0.004 0\n", "3 1\n",
       "0.0000000e+000 \t 0.00000e+000 \r\n"
       "1.0000000e-003 \t 3.00000e+000 \r\n"
       "2.0000000e-003 \t 4.00000e+000 \r\n"
       "3.0000000e-003 \t 1.33333e+000 \r\n"
       "4.0000000e-003 \t 6.66667e-001 \r\n",
       "0.0000000e+000 \t 0.00000e+000 \r\n"
       "1.0000000e-003 \t -3.00000e+000 \r\n"
       "2.0000000e-003 \t 5.00000e+000 \r\n"
       "3.0000000e-003 \t -1.33333e+000 \r\n"
       "4.0000000e-003 \t -6.66667e-001 \r\n"},
      // No passes repeat the input and leave zero residuals.
      {"no passes", "0 1.5\n0.5 -2\n1 123456.789\n", "5 0\n",
       "0.0000000e+000 \t 1.50000e+000 \r\n"
       "5.0000000e-001 \t -2.00000e+000 \r\n"
       "1.0000000e+000 \t 1.23457e+005 \r\n",
       "0.0000000e+000 \t 0.00000e+000 \r\n"
       "5.0000000e-001 \t 0.00000e+000 \r\n"
       "1.0000000e+000 \t 0.00000e+000 \r\n"},
      // -inf meets +inf in the first window: invalid arithmetic, then it
      // spreads; infinities and the not-a-number show their markers.
      {"infinities", "0 -1e999\n1 1e999\n1e999 1\n", "3 1\n",
       "0.0000000e+000 \t -1.#IND0e+000 \r\n"
       "1.0000000e+000 \t -1.#IND0e+000 \r\n"
       "1.#INF000e+000 \t -1.#IND0e+000 \r\n",
       "0.0000000e+000 \t -1.#IND0e+000 \r\n"
       "1.0000000e+000 \t -1.#IND0e+000 \r\n"
       "1.#INF000e+000 \t -1.#IND0e+000 \r\n"},
  };
  for (const ResultBytesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun result = run(c.input, c.answers);
    EXPECT_EQ(1, result.exit_status);
    EXPECT_EQ(c.filtered, folder.read("filtered.txt"));
    EXPECT_EQ(c.residual, folder.read("residual.txt"));
  }
}

TEST_F(ResultRunTest, EmptyInputLeavesTwoEmptyFiles) {
  const ToolRun result = run("", "3 1\n");
  EXPECT_EQ(1, result.exit_status);
  EXPECT_NE(std::string::npos, result.console.find("last=-1"));
  EXPECT_EQ("", folder.read("filtered.txt"));
  EXPECT_EQ("", folder.read("residual.txt"));
}

TEST_F(ResultRunTest, FullDiskIsReportedAndNotTakenForSuccess) {
  if (ALWAYS_FULL_FILE == nullptr) GTEST_SKIP() << "no device here is always full";
  const std::string full = ALWAYS_FULL_FILE;
  folder.write("in.txt", "0 1\n1 2\n");
  const ToolRun result = run_tool(folder.path(), "in.txt " + full + " residual.txt 3 1\n");
  EXPECT_EQ(3, result.exit_status);
  EXPECT_NE(std::string::npos, result.console.find("\n Failed to write file: " + full + " \n"));
  EXPECT_EQ(std::string::npos, result.console.find("Calculation complete"));
  EXPECT_NE(std::string::npos, result.console.find("\n Press any key to exit.\n"));
}

TEST_F(ResultRunTest, ResultFileFedBackLoadsWhatWasWritten) {
  std::string input;
  for (int i = 0; i < 1000; ++i)
    input += std::to_string(i / 3.0) + " " + std::to_string(std::sin(i * 0.1) / 7.0) + "\n";
  ASSERT_EQ(1, run(input, "7 3\n").exit_status);
  const std::string first = folder.read("filtered.txt");
  // Fed back with no passes, every time and value comes out as it went in.
  folder.write("again.txt", first);
  ASSERT_EQ(1, run_tool(folder.path(), "again.txt f2.txt r2.txt 1 0\n").exit_status);
  EXPECT_EQ(first, folder.read("f2.txt"));
  const std::string residual = folder.read("r2.txt");
  std::size_t zero_lines = 0;
  for (std::size_t at = 0; (at = residual.find(" \t 0.00000e+000 \r\n", at)) != std::string::npos;
       ++at)
    ++zero_lines;
  EXPECT_EQ(1000u, zero_lines);
}

}  // namespace
