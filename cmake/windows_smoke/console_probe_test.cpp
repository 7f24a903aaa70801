#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "test_support_process_windows.h"

namespace {

TEST(RunProgram, AnswersArriveRawOutputInTextModeAndTheKeyWaitEndsAtOnce) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("tarnvale-probe-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const ProcessRun run = run_program(folder_of_this_program() + "console_probe.exe",
                                     folder.string(), "a b\r\nc\n\x1a\n");
  std::filesystem::remove_all(folder);
  // Standard output in text mode: each "\n" written arrives as CR LF. The
  // answers keep their CR LF and Ctrl+Z: the tool applies its own rules.
  EXPECT_EQ(
      "read 9:a b<0d><0a>c<0a><1a><0a>\r\n"
      "key -1\r\n"
      "folder " +
          folder.filename().string() + "\r\n",
      run.console);
  EXPECT_EQ(1, run.exit_status);
}

TEST(RunProgram, NoAnswersAtAllIsAnEmptyInput) {
  const ProcessRun run =
      run_program(folder_of_this_program() + "console_probe.exe", folder_of_this_program(), "");
  EXPECT_EQ(0u, run.console.rfind("read 0:\r\nkey -1\r\n", 0)) << run.console;
  EXPECT_EQ(1, run.exit_status);
}

TEST(RunProgram, AProgramThatCannotStartReportsMinusOne) {
  const ProcessRun run =
      run_program(folder_of_this_program() + "absent.exe", folder_of_this_program(), "");
  EXPECT_EQ("", run.console);
  EXPECT_EQ(-1, run.exit_status);
}

}  // namespace
