// End-to-end runs of the built tool on what only Windows has: names that
// differ in case or separator yet lead to one file, and its devices. Built
// only for Windows; the shared tables of end_to_end_test run there too.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support_tool.h"

namespace {

class WindowsRunTest : public ::testing::Test {
 protected:
  void SetUp() override { folder.write("in.txt", "0 1\n0.5 2\n1.0 3\n"); }
  ToolRun run(const std::string& answers) { return run_tool(folder.path(), answers); }
  std::string refused_as_input(const std::string& name) {
    return "\n File: " + name + " is the input file and must not be overwritten. \n" +
           RESULT_PROMPT;
  }
  ScratchFolder folder;
};

std::string with_separator(std::string path, char separator) {
  for (char& c : path)
    if (c == '/' || c == '\\') c = separator;
  return path;
}

// Names are compared by the file they lead to, and Windows leads many
// spellings to one: any case, either separator, a folder and back, the
// full path, a hard link.
TEST_F(WindowsRunTest, EverySpellingOfTheInputIsRefusedAsAResult) {
  std::filesystem::create_directory(folder.file("sub"));
  std::filesystem::create_hard_link(folder.file("in.txt"), folder.file("hard-link"));
  const std::string original = folder.read("in.txt");
  const std::vector<std::string> spellings = {
      ".\\in.txt",
      "IN.TXT",
      "In.Txt",
      "sub\\..\\in.txt",
      "SUB/../IN.txt",
      ".\\sub/..\\in.txt",
      with_separator(folder.file("in.txt"), '\\'),
      with_separator(folder.file("IN.TXT"), '/'),
      "HARD-LINK",
      "sub\\..\\hard-link",
  };
  std::string answers = "In.TXT\n";
  std::string expected = OPENING + opened("In.TXT") + RESULT_PROMPT;
  for (const std::string& name : spellings) {
    answers += name + "\n";
    expected += refused_as_input(name);
  }
  const ToolRun result = run(answers + "f r 3 1\n");
  EXPECT_EQ(expected + RESULT_PROMPT + WINDOW_PROMPT + PASSES_PROMPT + report(1, 2) + CLOSING,
            result.console);
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ(original, folder.read("in.txt"));
}

TEST_F(WindowsRunTest, FirstResultUnderAnotherSpellingIsRefusedAsTheSecond) {
  const ToolRun result = run("in.txt\nout.txt\nOUT.TXT .\\out.txt r\n3\n1\n");
  EXPECT_EQ(OPENING + opened("in.txt") + RESULT_PROMPT + RESULT_PROMPT +
                "\n File: OUT.TXT is already the first output file. \n" + RESULT_PROMPT +
                "\n File: .\\out.txt is already the first output file. \n" + RESULT_PROMPT +
                WINDOW_PROMPT + PASSES_PROMPT + report(1, 2) + CLOSING,
            result.console);
  EXPECT_EQ(1, result.exit_status);
}

// As /dev/null on Linux: the null device takes both results, under any
// spelling, but is the input when it was opened as the input.
TEST_F(WindowsRunTest, NullDeviceTakesBothResultsButIsNotOverwrittenAsTheInput) {
  const ToolRun both = run("in.txt nul \\\\.\\NUL 3 1\n");
  EXPECT_EQ(OPENING + opened("in.txt") + RESULT_PROMPT + RESULT_PROMPT + WINDOW_PROMPT +
                PASSES_PROMPT + report(1, 2) + CLOSING,
            both.console);
  EXPECT_EQ(1, both.exit_status);

  const ToolRun as_input = run("NUL nul f r 3 1\n");
  EXPECT_EQ(OPENING + opened("NUL") + RESULT_PROMPT + refused_as_input("nul") + RESULT_PROMPT +
                WINDOW_PROMPT + PASSES_PROMPT + report(1, -1) + CLOSING,
            as_input.console);
  EXPECT_EQ(1, as_input.exit_status);
}

// Without a console (as /dev/tty without a controlling terminal), the
// console's names lead nowhere.
TEST_F(WindowsRunTest, ConsoleNamesWithoutAConsoleCannotServe) {
  const ToolRun result = run("CON CONIN$ in.txt CON CONOUT$ f r 3 1\n");
  EXPECT_EQ(OPENING + "\n Failed to open file: CON \n" + RETRY_INPUT +
                "\n Failed to open file: CONIN$ \n" + RETRY_INPUT + opened("in.txt") +
                RESULT_PROMPT + "\n Failed to create file: CON \n" + RESULT_PROMPT +
                "\n Failed to create file: CONOUT$ \n" + RESULT_PROMPT + RESULT_PROMPT +
                WINDOW_PROMPT + PASSES_PROMPT + report(1, 2) + CLOSING,
            result.console);
  EXPECT_EQ(1, result.exit_status);
}

}  // namespace
