// End-to-end runs of the built tool where something goes wrong: no user's
// file may be lost, left mixing old and new lines, or reported as written
// when it was not.

#include "file_safety.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>

#include "test_support_tool.h"

namespace {

const std::string OLD_FILTERED = "old filtered results\r\n";
const std::string OLD_RESIDUAL = "old residual results\r\n";

// A signal of `count` samples.
std::string ramp(int count) {
  std::string samples;
  for (int i = 0; i < count; ++i)
    samples += std::to_string(i) + " " + std::to_string(i % 100) + ".5\n";
  return samples;
}

class FileSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override { folder.write("in.txt", "0 1\n0.5 2\n1.0 3\n"); }
  bool exists(const std::string& name) { return std::filesystem::exists(folder.file(name)); }
  // The results of a run that went right, for comparison.
  void write_reference(const std::string& answers_after_names) {
    ASSERT_EQ(1, run_tool(folder.path(), "in.txt ref_f ref_r " + answers_after_names).exit_status);
  }
  ScratchFolder folder;
};

struct AbandonCase {
  const char* name;
  const char* answers;
  int exit_status;
  bool answers_follow_an_unreadable_input = false;
};

void PrintTo(const AbandonCase& c, std::ostream* out) { *out << c.name; }
std::string abandon_case_name(const ::testing::TestParamInfo<AbandonCase>& info) {
  return info.param.name;
}

class AbandonedDialogueTest : public FileSafetyTest,
                              public ::testing::WithParamInterface<AbandonCase> {};

// The old results f and r stay as they were; new ones (n) are removed.
TEST_P(AbandonedDialogueTest, KeepsOldResultsAndRemovesNewOnes) {
  std::string answers = GetParam().answers;
  if (GetParam().answers_follow_an_unreadable_input) {
    if (UNREADABLE_FILE == nullptr) GTEST_SKIP() << "no file here opens but cannot be read";
    answers = UNREADABLE_FILE + (" " + answers);
  }
  folder.write("f", OLD_FILTERED);
  folder.write("r", OLD_RESIDUAL);
  const ToolRun result = run_tool(folder.path(), answers);
  EXPECT_EQ(GetParam().exit_status, result.exit_status) << result.console;
  EXPECT_EQ(OLD_FILTERED, folder.read("f"));
  EXPECT_EQ(OLD_RESIDUAL, folder.read("r"));
  EXPECT_FALSE(exists("n"));
  EXPECT_FALSE(exists("5"));
  EXPECT_EQ("0 1\n0.5 2\n1.0 3\n", folder.read("in.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    FileSafety, AbandonedDialogueTest,
    ::testing::Values(AbandonCase{"AnswersEndAtTheWindowPrompt", "in.txt f r\n", 2},
                      AbandonCase{"AnswersEndAfterANewResult", "in.txt n\n", 2},
                      AbandonCase{"AnswersEndAfterOldAndNewResults", "in.txt f n 4\n", 2},
                      // A typo shifts the answers: f becomes the input, r and 5
                      // the results, 1 the window; then the answers run out.
                      AbandonCase{"MistypedInputShiftsTheAnswers", "inn.txt f r 5 1\n", 2},
                      AbandonCase{"InputCannotBeRead", "f n 3 1\n", 4, true}),
    abandon_case_name);

std::string signal_name(const ::testing::TestParamInfo<int>& info) {
  if (info.param == SIGINT) return "Interrupt";
  if (info.param == SIGTERM) return "Terminate";
  return "HangUp";
}

class InterruptedRunTest : public FileSafetyTest, public ::testing::WithParamInterface<int> {};

TEST_P(InterruptedRunTest, AtAPromptKeepsOldResultsAndRemovesNewOnes) {
  SKIP_WITHOUT(ToolFeature::signals);
  folder.write("f", OLD_FILTERED);
  ToolSession session(folder.path());
  session.answer("in.txt f n\n");
  ASSERT_TRUE(session.wait_for(WINDOW_PROMPT));
  session.signal(GetParam());
  const ToolRun result = session.finish();
  EXPECT_EQ(128 + GetParam(), result.exit_status) << result.console;
  EXPECT_EQ(OLD_FILTERED, folder.read("f"));
  EXPECT_FALSE(exists("n"));
}

// A long filter has written no line yet: the run ends as one that never
// reached writing, old results whole, new ones removed, nothing said to be
// incomplete.
TEST_P(InterruptedRunTest, BeforeTheFirstLineKeepsOldResultsAndRemovesNewOnes) {
  SKIP_WITHOUT(ToolFeature::signals);
  folder.write("f", OLD_FILTERED);
  folder.write("five.txt", "0 1\n1 2\n2 3\n3 4\n4 5\n");
  ToolSession session(folder.path());
  session.answer("five.txt f n 3 2000000000\n");  // minutes of filtering
  ASSERT_TRUE(session.wait_for(report(1, 4)));
  session.signal(GetParam());
  const ToolRun result = session.finish();
  EXPECT_EQ(128 + GetParam(), result.exit_status) << result.console;
  EXPECT_EQ(std::string::npos, result.console.find("Interrupted")) << result.console;
  EXPECT_EQ(OLD_FILTERED, folder.read("f"));
  EXPECT_FALSE(exists("n"));
}

// The residual file has taken nothing yet when the tool is caught in the
// first write of the filtered results (a named pipe the test does not
// read): it keeps its old content whole, and only the pipe is named.
TEST_P(InterruptedRunTest, WhileWritingTheOtherFileKeepsAFileThatTookNothing) {
  SKIP_WITHOUT(ToolFeature::named_pipes);
  SKIP_WITHOUT(ToolFeature::signals);
  // A constant: every line of both files is 32 bytes long, so the filtered
  // buffer fills first and its write comes before the residual's.
  std::string constant;
  for (int i = 0; i < 200'000; ++i) constant += std::to_string(i) + " 2.5\n";
  folder.write("in.txt", constant);
  const std::string old_residual(3'000'000, 'x');
  folder.write("r", old_residual);
  ASSERT_TRUE(make_named_pipe(folder.file("f")));
  NamedPipeReader filtered(folder.file("f"));
  ToolSession session(folder.path());
  session.answer("in.txt f r 3 1\n");
  // The pipe full and unread: the tool is held in its first write there.
  ASSERT_TRUE(wait_until([&] { return filtered.bytes_waiting() >= 65536; }));
  session.signal(GetParam());
  const ToolRun result = session.finish();
  EXPECT_EQ(128 + GetParam(), result.exit_status);
  EXPECT_NE(std::string::npos, result.console.find("\n Interrupted: file f is incomplete. \n"));
  EXPECT_EQ(std::string::npos, result.console.find("file r is incomplete"));
  EXPECT_TRUE(old_residual == folder.read("r")) << "the residual file was changed";
}

// The filtered results go into a named pipe that the test reads only in
// part, so that the tool is caught for certain in the middle of writing.
// The residual file, which held old content, must then hold only whole
// lines of its new content, and the console must name both files.
TEST_P(InterruptedRunTest, WhileWritingLeavesCleanPrefixesAndSaysSo) {
  SKIP_WITHOUT(ToolFeature::signals);
  SKIP_WITHOUT(ToolFeature::named_pipes);
  constexpr int SAMPLES = 200'000;  // 6.4 MB in each result file
  folder.write("in.txt", ramp(SAMPLES));
  write_reference("3 1\n");
  const std::string expected = folder.read("ref_r");
  folder.write("r", std::string(10'000'000, 'x'));
  ASSERT_TRUE(make_named_pipe(folder.file("f")));
  NamedPipeReader filtered(folder.file("f"));
  ToolSession session(folder.path());
  session.answer("in.txt f r 3 1\n");
  // A little over a buffer's worth, so that the residual file has taken
  // its first buffer, and then no more: the tool blocks on the pipe.
  ASSERT_TRUE(filtered.read_at_least(3 << 19));
  ASSERT_TRUE(wait_until([&] { return folder.read("r").substr(0, 1) != "x"; }));
  session.signal(GetParam());
  const ToolRun result = session.finish();
  EXPECT_EQ(128 + GetParam(), result.exit_status);
  EXPECT_NE(std::string::npos, result.console.find("\n Interrupted: file f is incomplete. \n"));
  EXPECT_NE(std::string::npos, result.console.find("\n Interrupted: file r is incomplete. \n"));
  const std::string residual = folder.read("r");
  EXPECT_GT(residual.size(), 0u);
  EXPECT_LT(residual.size(), expected.size());
  EXPECT_TRUE(residual.ends_with("\r\n")) << "a line is cut";
  EXPECT_EQ(expected.substr(0, residual.size()), residual) << "not a clean prefix";
}

INSTANTIATE_TEST_SUITE_P(FileSafety, InterruptedRunTest, ::testing::ValuesIn(INTERRUPTING_SIGNALS),
                         signal_name);

// When one result cannot be written, the other is still written whole, and
// only the failed one is named.
TEST_F(FileSafetyTest, OneFullResultLeavesTheOtherComplete) {
  if (ALWAYS_FULL_FILE == nullptr) GTEST_SKIP() << "no device here is always full";
  const std::string full = ALWAYS_FULL_FILE;
  folder.write("in.txt", ramp(100'000));
  write_reference("3 1\n");
  for (const bool filtered_full : {true, false}) {
    folder.write("other", std::string(5'000'000, 'x'));
    const ToolRun result = run_tool(
        folder.path(), "in.txt " + (filtered_full ? full + " other" : "other " + full) + " 3 1\n");
    EXPECT_EQ(3, result.exit_status);
    EXPECT_NE(std::string::npos, result.console.find("\n Failed to write file: " + full + " \n"));
    EXPECT_EQ(std::string::npos, result.console.find("Failed to write file: other"));
    EXPECT_EQ(std::string::npos, result.console.find("Calculation complete"));
    EXPECT_EQ(folder.read(filtered_full ? "ref_r" : "ref_f"), folder.read("other"));
  }
}

// A limit on file sizes (ulimit -f) is a write error like a full disk: the
// tool says so, and each file keeps only whole lines.
TEST_F(FileSafetyTest, FileSizeLimitIsReportedAsAWriteError) {
  SKIP_WITHOUT(ToolFeature::file_size_limit);
  folder.write("in.txt", ramp(100'000));
  write_reference("3 1\n");
  ToolOptions limited;
  limited.file_size_limit = 1'500'000;
  const ToolRun result = run_tool(folder.path(), "in.txt f r 3 1\n", limited);
  EXPECT_EQ(3, result.exit_status) << result.console;
  EXPECT_NE(std::string::npos, result.console.find("\n Failed to write file: f \n"));
  EXPECT_NE(std::string::npos, result.console.find("\n Failed to write file: r \n"));
  for (const char* name : {"f", "r"}) {
    const std::string written = folder.read(name);
    const std::string expected = folder.read(std::string("ref_") + name);
    EXPECT_LE(written.size(), 1'500'000u) << name;
    EXPECT_EQ(expected.substr(0, written.size()), written) << name;
    EXPECT_TRUE(written.empty() || written.ends_with("\r\n")) << name << ": a line is cut";
  }
}

TEST_F(FileSafetyTest, ResultsMayNotBeTheStandardStreams) {
  std::string answers = "in.txt answers.txt ";
  std::string expected = OPENING + opened("in.txt") + RESULT_PROMPT;
  expected += "\n File: answers.txt is the standard input and must not be overwritten. \n";
  expected += RESULT_PROMPT;
  // So is a name that leads to the standard output, where the system has one.
  if (OWN_STANDARD_OUTPUT != nullptr) {
    const std::string name = OWN_STANDARD_OUTPUT;
    answers += name + " ";
    expected += "\n File: " + name + " is the standard output and must not be overwritten. \n";
    expected += RESULT_PROMPT;
  }
  // And the log that standard error goes to.
  answers += "log.txt f r 3 1\n";
  expected += "\n File: log.txt is the standard error and must not be overwritten. \n";
  expected += RESULT_PROMPT;
  folder.write("answers.txt", answers);
  folder.write("log.txt", "an earlier run's log\n");
  ToolOptions from_file;
  from_file.answers_file = "answers.txt";
  from_file.errors_file = "log.txt";
  const ToolRun result = run_tool(folder.path(), "", from_file);
  EXPECT_EQ(expected + RESULT_PROMPT + WINDOW_PROMPT + PASSES_PROMPT + report(1, 2) + CLOSING,
            result.console);
  EXPECT_EQ(answers, folder.read("answers.txt"));
  EXPECT_EQ("an earlier run's log\n", folder.read("log.txt"));
}

TEST_F(FileSafetyTest, InputThatCannotBeReadIsReportedWithItsOwnStatus) {
  if (UNREADABLE_FILE == nullptr) GTEST_SKIP() << "no file here opens but cannot be read";
  const std::string unreadable = UNREADABLE_FILE;
  folder.write("f", OLD_FILTERED);
  const ToolRun result = run_tool(folder.path(), unreadable + " f n 3 1\n");
  EXPECT_EQ(OPENING + opened(unreadable) + RESULT_PROMPT + RESULT_PROMPT + WINDOW_PROMPT +
                PASSES_PROMPT + "\n Failed to read file: " + unreadable + " \n",
            result.console);
  EXPECT_EQ(4, result.exit_status);
  EXPECT_EQ(OLD_FILTERED, folder.read("f"));
  EXPECT_FALSE(exists("n"));
}

// As `yes | tarnvale | head` leaves it: answers without end, and the
// reader of the prompts gone in the middle of the dialogue. The tool must
// not go on asking into the closed pipe; were it to, it would take every
// answer and end only when they run out, with status 2.
TEST_F(FileSafetyTest, ClosedConsoleEndsAnEndlessDialogue) {
  SKIP_WITHOUT(ToolFeature::closing_the_console);
  ToolSession session(folder.path());
  session.answer("y\n");
  ASSERT_TRUE(session.wait_for(RETRY_INPUT));
  session.close_console();
  std::string endless;
  for (int i = 0; i < 2'000'000; ++i) endless += "y\n";
  session.answer(endless);
  EXPECT_EQ(5, session.finish().exit_status);
}

TEST_F(FileSafetyTest, NamedPipeInputWaitsForItsWriter) {
  SKIP_WITHOUT(ToolFeature::named_pipes);
  ASSERT_TRUE(make_named_pipe(folder.file("pipe")));
  ToolSession session(folder.path());
  session.answer("pipe f r 3 1\n");
  ASSERT_TRUE(feed_named_pipe(folder.file("pipe"), "0 1\n1 2\n"));
  const ToolRun result = session.finish();
  EXPECT_EQ(OPENING + opened("pipe") + RESULT_PROMPT + RESULT_PROMPT + WINDOW_PROMPT +
                PASSES_PROMPT + report(1, 1) + CLOSING,
            result.console);
}

// A NUL byte would cut the name short: "in" would be opened for "in\0x",
// and "g" created for "g\0h".
TEST_F(FileSafetyTest, NameWithANulByteIsRefused) {
  folder.write("in", "5 6\n");
  using namespace std::string_literals;
  const ToolRun result = run_tool(folder.path(), "in\0x in.txt g\0h f r 3 1\n"s);
  EXPECT_EQ(OPENING + "\n Failed to open file: in \n" + RETRY_INPUT + opened("in.txt") +
                RESULT_PROMPT + "\n Failed to create file: g \n" + RESULT_PROMPT + RESULT_PROMPT +
                WINDOW_PROMPT + PASSES_PROMPT + report(1, 2) + CLOSING,
            result.console);
  EXPECT_FALSE(exists("g"));
}

}  // namespace
