// End-to-end runs of the command line on Windows: names as UTF-16 carried
// as UTF-8 through the tool and each child of a batch, wildcards the
// program expands itself, the statuses, a batch's children and their
// messages, and Ctrl+C typed at a console that a batch shares with its
// children. Built only for Windows, where the suite runs under Wine.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support_console_windows.h"
#include "test_support_tool.h"
#include "test_support_windows.h"

namespace {

// A signal long enough that the passes move every sample, in the tool's
// input form.
std::string signal_of(int samples, int seed) {
  std::string text;
  for (int i = 0; i < samples; ++i)
    text += std::to_string(i) + " " + std::to_string((i * 37 + seed * 11) % 23 - 11) + "\n";
  return text;
}

ToolRun run_command(const ScratchFolder& folder, const std::vector<std::string>& arguments) {
  ToolOptions options;
  options.arguments = arguments;
  return run_tool(folder.path(), "", options);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
    ++found;
  return found;
}

// The names a batch's lines begin with after the tool's, in the order
// told: "tarnvale: NAME: ...".
std::vector<std::string> inputs_told(const std::string& errors) {
  std::vector<std::string> told;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    const std::string prefix = "tarnvale: ";
    const std::size_t end = line.find(": ", prefix.size());
    if (line.rfind(prefix, 0) != 0 || end == std::string::npos) continue;
    const std::string name = line.substr(prefix.size(), end - prefix.size());
    if (told.empty() || told.back() != name) told.push_back(name);
  }
  return told;
}

// Names as the user gives them, with blanks and letters of any script, in
// any code page: read as UTF-16 by the tool, and carried to each child of a
// batch quoted so that they arrive whole.
TEST(CommandLineNames, NamesWithBlanksAndLettersOfAnyScriptWork) {
  const std::vector<std::string> inputs = {
      "run 07.txt",
      "Messung_\xC3\xA4.txt",                               // Messung_ä.txt
      "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 data.txt",  // Ωμέγα data.txt
      "sub dir\\Stra\xC3\x9F"
      "e \xE6\xB8\xAC\xE5\xAE\x9A.txt",  // sub dir\Straße 測定.txt
  };
  const std::vector<std::string> stems = {"run 07", "Messung_\xC3\xA4",
                                          "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 data",
                                          "sub dir\\Stra\xC3\x9F"
                                          "e \xE6\xB8\xAC\xE5\xAE\x9A"};
  // Each alone, read by the tool itself; then all in one batch, each in a
  // child of its own.
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "alone");
    ScratchFolder folder;
    std::filesystem::create_directory(folder.file("sub dir"));
    folder.write("plain.txt", signal_of(50, 1));
    ASSERT_EQ(1, run_tool(folder.path(), "plain.txt ref_f ref_r 5 2\n").exit_status);
    for (const std::string& input : inputs) folder.write(input, signal_of(50, 1));
    const std::vector<std::string> settings = {"-w", "5", "-p", "2", "-j", "2"};
    std::vector<std::vector<std::string>> runs;
    for (const std::string& input : inputs)
      if (!batch) runs.push_back({"-w", "5", "-p", "2", input});
    if (batch) {
      runs.push_back(settings);
      runs.back().insert(runs.back().end(), inputs.begin(), inputs.end());
    }
    for (const std::vector<std::string>& arguments : runs) {
      const ToolRun result = run_command(folder, arguments);
      EXPECT_EQ(0, result.exit_status) << result.errors;
      EXPECT_EQ("", result.errors);
    }
    for (const std::string& stem : stems) {
      EXPECT_EQ(folder.read("ref_f"), folder.read(stem + ".filtered.txt")) << stem;
      EXPECT_EQ(folder.read("ref_r"), folder.read(stem + ".residual.txt")) << stem;
    }
  }
}

// What no file's name can hold still reaches each child of a batch as it
// was given: quotes, and backslashes before a quote or at the end. Each
// child says it cannot open the name it got, and the batch tells that
// under the name it gave.
TEST(CommandLineNames, EveryArgumentReachesEachChildOfABatchWhole) {
  const std::vector<std::string> names = {
      "tail\\", "a\"b.txt", "two\\\\", "blank \\\"quoted\\\" \xC3\xA4\\\\", "x\\\\\"",
  };
  ScratchFolder folder;
  std::vector<std::string> arguments = {"-w", "3", "-p", "1"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  const ToolRun result = run_command(folder, arguments);
  EXPECT_EQ(4, result.exit_status) << result.errors;
  for (const std::string& name : names)
    EXPECT_NE(std::string::npos,
              result.errors.find("tarnvale: " + name + ": Failed to open file: " + name + "\n"))
        << name << "\n"
        << result.errors;
}

// On Windows the program expands * and ? itself: long names only (never a
// file that only its 8.3 name matches), files only, sorted, letters of
// either case alike. Each input here stops loading at a comment line, so
// that the batch, one input at a time, tells each in its order.
struct WildcardCase {
  const char* name;
  const char* pattern;
  std::vector<std::string> inputs;  // as expanded, in order; none: refused
};

void PrintTo(const WildcardCase& c, std::ostream* out) { *out << c.name; }

class Wildcards : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(Wildcards, AreExpandedToTheFilesWhoseLongNamesMatchSorted) {
  const WildcardCase& c = GetParam();
  ScratchFolder folder;
  const std::string stops = "0 1\n# stop\n1 2\n";
  std::filesystem::create_directory(folder.file("sub"));
  for (const char* name : {"first.dat", "b.txt", "a.txt", "C.TXT", "ab.txt", "long.txtx",
                           "notes.csv", "sub\\z.txt", "sub\\y.txt", "Mess \xC3\xA4.txt"})
    folder.write(name, stops);
  std::filesystem::create_directory(folder.file("dir.txt"));
  // The system's own matching takes 8.3 names and folders too: that is
  // what the tool must not do.
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((from_utf8(folder.path()) + L"\\long*").c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, search);
  FindClose(search);
  const std::wstring short_name = found.cAlternateFileName;
  if (short_name.empty() || short_name.find(L".TXT") == std::wstring::npos)
    GTEST_SKIP() << "long.txtx has no 8.3 name ending in .TXT here";

  const ToolRun result =
      run_command(folder, {"-w", "3", "-p", "1", "-j", "1", "first.dat", c.pattern});
  EXPECT_EQ("", result.console);
  if (c.inputs.empty()) {
    EXPECT_EQ(2, result.exit_status);
    EXPECT_EQ(std::string("tarnvale: No file matches ") + c.pattern +
                  ".\ntarnvale: Try 'tarnvale --help'.\n",
              result.errors);
    EXPECT_FALSE(std::filesystem::exists(folder.file("first.filtered.txt")));
    return;
  }
  EXPECT_EQ(6, result.exit_status) << result.errors;
  std::vector<std::string> expected = {"first.dat"};
  expected.insert(expected.end(), c.inputs.begin(), c.inputs.end());
  EXPECT_EQ(expected, inputs_told(result.errors)) << result.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Wildcards,
    ::testing::Values(
        WildcardCase{"Star", "*.txt", {"a.txt", "ab.txt", "b.txt", "C.TXT", "Mess \xC3\xA4.txt"}},
        WildcardCase{
            "UpperCase", "*.TXT", {"a.txt", "ab.txt", "b.txt", "C.TXT", "Mess \xC3\xA4.txt"}},
        WildcardCase{"QuestionMark", "?.txt", {"a.txt", "b.txt", "C.TXT"}},
        WildcardCase{"Both", "?b*", {"ab.txt"}},
        WildcardCase{"NonAscii", "*\xC3\x84*", {"Mess \xC3\xA4.txt"}},
        WildcardCase{"InAFolder", "sub\\*.txt", {"sub\\y.txt", "sub\\z.txt"}},
        WildcardCase{"InAFolderWithSlash", "sub/?.TXT", {"sub/y.txt", "sub/z.txt"}},
        WildcardCase{"OnlyAShortNameMatches", "long*.txt", {}},
        WildcardCase{"OnlyAFolderMatches", "dir*", {}},
        WildcardCase{"NothingMatches", "*.nothing", {}}),
    case_name<WildcardCase>);

// What only Windows refuses, with its status: a result with the read-only
// attribute (3, in the tool or a batch's child, whose status the batch
// takes as the highest), and two inputs whose results differ only in case
// (2, before anything is touched). Standard output stays empty.
struct StatusCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class WindowsStatuses : public ::testing::TestWithParam<StatusCase> {};

TEST_P(WindowsStatuses, TellWhatOnlyWindowsRefuses) {
  const StatusCase& c = GetParam();
  ScratchFolder folder;
  folder.write("in.txt", signal_of(20, 0));
  folder.write("in2.txt", signal_of(20, 1));
  folder.write("Same.txt", signal_of(20, 2));
  folder.write("same.csv", signal_of(20, 3));
  folder.write("in2.filtered.txt", "old\r\n");
  folder.write("ro.txt", "old\r\n");
  for (const char* locked : {"in2.filtered.txt", "ro.txt"})
    ASSERT_TRUE(SetFileAttributesW(wide(folder.file(locked)).c_str(), FILE_ATTRIBUTE_READONLY));
  const ToolRun result = run_command(folder, c.arguments);
  for (const char* locked : {"in2.filtered.txt", "ro.txt"})
    SetFileAttributesW(wide(folder.file(locked)).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(c.status, result.exit_status) << result.errors;
  EXPECT_EQ("", result.console);
  EXPECT_EQ("old\r\n", folder.read("ro.txt"));
  EXPECT_EQ("old\r\n", folder.read("in2.filtered.txt"));
  if (c.status == 2) {
    EXPECT_TRUE(result.errors.ends_with("\ntarnvale: Try 'tarnvale --help'.\n")) << result.errors;
    EXPECT_FALSE(std::filesystem::exists(folder.file("in.filtered.txt")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("same.filtered.txt")));
  }
  EXPECT_TRUE(partial_files(folder).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WindowsStatuses,
    ::testing::Values(
        StatusCase{"ResultReadOnly",
                   {"-w", "3", "-p", "1", "--filtered", "ro.txt", "--residual", "r.txt", "in.txt"},
                   3},
        StatusCase{"BatchChildsResultReadOnly", {"-w", "3", "-p", "1", "in.txt", "in2.txt"}, 3},
        StatusCase{"BatchReadOnlyAndMissing",
                   {"-w", "3", "-p", "1", "in2.txt", "missing.txt", "in.txt"},
                   4},
        // Same.filtered.txt and same.filtered.txt are one file here.
        StatusCase{"ResultsClashInAnyCase", {"-w", "3", "-p", "1", "Same.txt", "same.csv"}, 2}),
    case_name<StatusCase>);

// Where standard error is a console, a name shows there as it was named,
// in a code page that has none of its letters too: the command line's
// notes are UTF-8, and the console is given them as UTF-16. The tool says
// it itself, and a batch tells its children's lines.
TEST(CommandLineConsole, NamesShowOnTheConsoleAsNamed) {
  const std::string german = "Messung_\xC3\xA4.txt";                         // Messung_ä.txt
  const std::string greek = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.txt";  // Ωμέγα.txt
  const struct {
    std::vector<std::string> arguments;
    const char* status;
    std::vector<std::string> lines;
  } runs[] = {
      {{german}, "4", {"tarnvale: Failed to open file: " + german}},
      {{german, greek},
       "4",
       {"tarnvale: " + german + ": Failed to open file: " + german,
        "tarnvale: " + greek + ": Failed to open file: " + greek}},
      // A usage error quotes the argument.
      {{"--gr\xC3\xB6\xC3\x9F"
        "e",
        german},
       "2",
       {"tarnvale: Unknown option: --gr\xC3\xB6\xC3\x9F"
        "e."}},
  };
  for (const auto& run : runs) {
    ScratchFolder folder;
    ConsoleRunOptions options;
    options.show_screen = true;
    options.code_page = 850;  // has ä, not Ω
    options.arguments = {"-w", "3", "-p", "1"};
    options.arguments.insert(options.arguments.end(), run.arguments.begin(), run.arguments.end());
    ConsoleSession session(folder, options);
    ASSERT_TRUE(session.wait_for_report("screen-end")) << session.report();
    const std::string report = session.report();
    EXPECT_NE(std::string::npos, report.find(std::string("status=") + run.status + " ")) << report;
    for (const std::string& line : run.lines)
      EXPECT_NE(std::string::npos, report.find("\r\n" + line + "\r\n")) << line << "\n" << report;
  }
}

// Named pipes that give each reader a few samples and then hold it, never
// ending the input: a tool that reads one is under way, for certain, until
// it is ended. Every instance a reader opens is kept (the batch and the
// child look at the name before they read it, each opening it once).
class HeldInputs {
 public:
  explicit HeldInputs(int count) {
    static std::atomic<int> made{0};
    for (int i = 0; i < count; ++i) {
      names_.push_back("\\\\.\\pipe\\tarnvale-held-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(made++));
      servers_.emplace_back([this, name = from_utf8(names_.back())] { serve(name); });
    }
  }
  ~HeldInputs() {
    ending_ = true;
    // A last reader of each pipe lets its server's wait for one end.
    for (const std::string& name : names_) {
      const HANDLE last = CreateFileW(from_utf8(name).c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (last != INVALID_HANDLE_VALUE) CloseHandle(last);
    }
    for (std::thread& server : servers_) server.join();
    for (const HANDLE instance : instances_) CloseHandle(instance);
  }
  HeldInputs(const HeldInputs&) = delete;
  HeldInputs& operator=(const HeldInputs&) = delete;
  const std::string& name(int i) const { return names_[static_cast<std::size_t>(i)]; }

 private:
  void serve(const std::wstring& name) {
    while (!ending_) {
      const HANDLE instance =
          CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                           PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
      if (instance == INVALID_HANDLE_VALUE) return;
      if (!ConnectNamedPipe(instance, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
        CloseHandle(instance);
        continue;
      }
      const std::string samples = "0 1\r\n1 2\r\n2 3\r\n";
      DWORD written;
      WriteFile(instance, samples.data(), static_cast<DWORD>(samples.size()), &written, nullptr);
      const std::lock_guard<std::mutex> hold(lock_);
      instances_.push_back(instance);
    }
  }
  std::vector<std::string> names_;
  std::vector<std::thread> servers_;
  std::mutex lock_;
  std::vector<HANDLE> instances_;
  std::atomic<bool> ending_{false};
};

// Ctrl+C typed at the console a batch shares with its children, while two
// of three inputs are under way: each child puts its own results right and
// says so, the batch starts no other, waits for them, counts the inputs and
// ends as Ctrl+C ends a program.
TEST(BatchInterruption, CtrlCWhileTwoInputsAreUnderWayLeavesEveryResultOldOrGone) {
  ScratchFolder folder;
  folder.write("third.txt", "0 1\n1 2\n");
  const HeldInputs held(2);
  const std::string first = held.name(0).substr(held.name(0).rfind('\\') + 1);
  const std::string second = held.name(1).substr(held.name(1).rfind('\\') + 1);
  // An old result of the first input, to be kept as it was.
  folder.write(first + ".filtered.txt", "old filtered results\r\n");
  ConsoleRunOptions options;
  options.capture_output = true;
  options.arguments = {"-w", "3",           "-p", "1",          "-j",         "2",
                       "-o", folder.path(), "--", held.name(0), held.name(1), "third.txt"};
  ConsoleSession session(folder, options);
  // Both children have made their results' files and wait for more input.
  ASSERT_TRUE(wait_until([&] {
    return partial_files(folder).size() == 1 &&
           std::filesystem::exists(folder.file(first + ".residual.txt")) &&
           std::filesystem::exists(folder.file(second + ".filtered.txt")) &&
           std::filesystem::exists(folder.file(second + ".residual.txt"));
  })) << session.report();
  session.interrupt();
  ASSERT_TRUE(session.wait_for_report("output-end")) << session.report();
  const std::string report = session.report();
  EXPECT_NE(std::string::npos, report.find("status=c000013a")) << report;
  // A line for each result of the inputs under way, told under its input's
  // name, in whatever order the children came to them; then the count.
  const std::string results_folder = folder.path() + "/";
  const std::vector<std::string> lines = {
      "tarnvale: " + held.name(0) + ": Interrupted: file " + results_folder + first +
          ".filtered.txt is kept as it was.",
      "tarnvale: " + held.name(0) + ": Interrupted: file " + results_folder + first +
          ".residual.txt is removed.",
      "tarnvale: " + held.name(1) + ": Interrupted: file " + results_folder + second +
          ".filtered.txt is removed.",
      "tarnvale: " + held.name(1) + ": Interrupted: file " + results_folder + second +
          ".residual.txt is removed.",
  };
  for (const std::string& line : lines)
    EXPECT_NE(std::string::npos, report.find("\n" + line + "\r\n")) << line << "\n" << report;
  EXPECT_NE(std::string::npos,
            report.find("\r\ntarnvale: Interrupted: 0 of 3 inputs done, 2 stopped, 1 not begun."
                        "\r\noutput-end"))
      << report;
  const std::string output = report.substr(report.find("output-begin"),
                                           report.find("output-end") - report.find("output-begin"));
  EXPECT_EQ(lines.size() + 1, occurrences(output, "tarnvale: ")) << report;
  EXPECT_EQ("old filtered results\r\n", folder.read(first + ".filtered.txt"));
  std::vector<std::string> names = folder.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{first + ".filtered.txt", "third.txt"}), names);
}

}  // namespace
