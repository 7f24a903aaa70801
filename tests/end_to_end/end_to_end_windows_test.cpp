// End-to-end runs of the built tool on what only Windows has: names that
// differ in case or separator yet lead to one file, its devices, and a
// console of the tool's own (a pseudoconsole) for the key wait and Ctrl+C.
// Built only for Windows; the shared tables of end_to_end_test run there
// too.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support_console_windows.h"
#include "test_support_tool.h"
#include "test_support_windows.h"

namespace {

class WindowsRunTest : public ToolRunTest {
 protected:
  // Runs the tool with results f and r while another program holds the old
  // f open and will not let it go (an editor, a virus scanner), after a run
  // that left ref_f and ref_r to compare with.
  void run_with_f_held(const ToolOptions& options, ToolRun& result) {
    folder.write("f", "old filtered results\r\n");
    ASSERT_EQ(1, run("in.txt ref_f ref_r 3 1\n").exit_status);
    ToolSession session(folder.path(), options);
    session.answer("in.txt f r\n");
    ASSERT_TRUE(session.wait_for(WINDOW_PROMPT));
    // Taken once the tool has looked at f: shared for reading and writing,
    // not for deleting or renaming.
    const HANDLE holder = CreateFileW(wide(folder.file("f")).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    session.answer("3 1\n");
    result = session.finish();
    CloseHandle(holder);
  }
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
    expected += is_the_input(name) + RESULT_PROMPT;
  }
  const ToolRun result = run(answers + "f r 3 1\n");
  EXPECT_EQ(expected + RESULT_PROMPT + WINDOW_PROMPT + PASSES_PROMPT + report(1, 2) + CLOSING,
            result.console);
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ(original, folder.read("in.txt"));
}

TEST_F(WindowsRunTest, FirstResultUnderAnotherSpellingIsRefusedAsTheSecond) {
  const ToolRun result = run("in.txt\nout.txt\nOUT.TXT .\\out.txt r\n3\n1\n");
  EXPECT_EQ(run_after_refusals({.second_result = {is_the_first_result("OUT.TXT"),
                                                  is_the_first_result(".\\out.txt")}}),
            result.console);
  EXPECT_EQ(1, result.exit_status);
}

// As /dev/null on Linux: the null device takes both results, under any
// spelling, and may be the input as well: writing to it loses nothing.
TEST_F(WindowsRunTest, NullDeviceUnderAnySpellingTakesEveryFile) {
  const ToolRun both = run("in.txt nul \\\\.\\NUL 3 1\n");
  EXPECT_EQ(straight_run("in.txt", 1, 2), both.console);
  EXPECT_EQ(1, both.exit_status);

  const ToolRun all = run("NUL nul \\\\.\\nul 3 1\n");
  EXPECT_EQ(straight_run("NUL", 1, -1), all.console);
  EXPECT_EQ(1, all.exit_status);
}

// Without a console (as /dev/tty without a controlling terminal), the
// console's names lead nowhere.
TEST_F(WindowsRunTest, ConsoleNamesWithoutAConsoleCannotServe) {
  const ToolRun result = run("CON CONIN$ in.txt CON CONOUT$ f r 3 1\n");
  EXPECT_EQ(run_after_refusals({.input = {cannot_open("CON"), cannot_open("CONIN$")},
                                .first_result = {cannot_create("CON"), cannot_create("CONOUT$")}}),
            result.console);
  EXPECT_EQ(1, result.exit_status);
}

// Another program holds an old result open: after a short wait the tool
// leaves it whole, keeps the complete new results beside it and says where.
TEST_F(WindowsRunTest, ResultHeldByAnotherProgramIsKeptBesideIt) {
  ToolRun result = {};
  ASSERT_NO_FATAL_FAILURE(run_with_f_held({}, result));
  EXPECT_EQ(3, result.exit_status) << result.console;
  EXPECT_NE(std::string::npos, result.console.find("\n Failed to write file: f \n"));
  EXPECT_EQ(std::string::npos, result.console.find("Failed to write file: r"));
  EXPECT_EQ("old filtered results\r\n", folder.read("f"));
  EXPECT_EQ(folder.read("ref_r"), folder.read("r"));
  const std::vector<std::string> partial = partial_files(folder);
  ASSERT_EQ(1u, partial.size());
  const std::string& kept = partial[0];
  EXPECT_EQ(0u, kept.find("f.tarnvale-")) << kept;
  EXPECT_NE(std::string::npos, result.errors.find(kept)) << result.errors;
  EXPECT_EQ(folder.read("ref_f"), folder.read(kept));
  // Nothing else stays: no temporary file of the system's own (Wine's
  // ReplaceFileW leaves an empty rfXXXX.tmp each time it finds f held).
  EXPECT_EQ(6u, folder.names().size());  // in.txt, ref_f, ref_r, f, r and the kept file
}

// A request to end while the tool waits for another program to let go of
// an old result: the handler waits for the step under way, and then names
// the file that holds the complete results.
TEST_F(WindowsRunTest, InterruptedWhileWaitingForAHeldResultNamesTheCompleteResults) {
  ToolOptions options;
  options.test_build = true;
  // Delivered at the first try to replace f, while the tool holds off
  // interruptions until both results are in place.
  options.environment = {{"TARNVALE_FAULT", "replace_file#1 term"}};
  ToolRun result = {};
  ASSERT_NO_FATAL_FAILURE(run_with_f_held(options, result));
  EXPECT_EQ(STATUS_ENDED_BY_REQUEST, result.exit_status) << result.console;
  EXPECT_TRUE(
      result.console.ends_with("\n Interrupted: file f holds what it held before. \n"
                               "\n Interrupted: file r holds the complete results. \n"))
      << result.console;
  EXPECT_EQ("old filtered results\r\n", folder.read("f"));
  EXPECT_EQ(folder.read("ref_r"), folder.read("r"));
  const std::vector<std::string> partial = partial_files(folder);
  ASSERT_EQ(1u, partial.size());
  EXPECT_NE(std::string::npos, result.errors.find("tarnvale: The complete results are in "))
      << result.errors;
  EXPECT_NE(std::string::npos, result.errors.find(partial[0] + ".")) << result.errors;
  EXPECT_EQ(folder.read("ref_f"), folder.read(partial[0]));
}

DWORD attributes_of(const std::string& path) { return GetFileAttributesW(wide(path).c_str()); }

// A replaced result stays the same file to the user: its name as it stands
// on the disk, whatever case or short form was typed for it.
TEST_F(WindowsRunTest, AResultKeepsItsNameAsItStandsOnTheDisk) {
  ASSERT_EQ(1, run("in.txt ref_f ref_r 3 1\n").exit_status);
  folder.write("FilteredResults.txt", "old\r\n");
  std::vector<std::string> spellings = {"FILTEREDRESULTS.TXT", "filteredresults.txt"};
  // Its short name, where the volume makes them (Wine makes one of its own).
  wchar_t short_name[MAX_PATH];
  const DWORD length =
      GetShortPathNameW(wide(folder.file("FilteredResults.txt")).c_str(), short_name, MAX_PATH);
  const std::wstring short_path(short_name, length);
  const std::wstring short_part = short_path.substr(short_path.find_last_of(L"\\/") + 1);
  if (length > 0 && short_part != L"FilteredResults.txt")
    spellings.push_back(std::string(short_part.begin(), short_part.end()));
  for (const std::string& typed : spellings) {
    SCOPED_TRACE(typed);
    folder.write("FilteredResults.txt", "old\r\n");
    const ToolRun result = run("in.txt " + typed + " r 3 1\n");
    EXPECT_EQ(1, result.exit_status) << result.console << result.errors;
    EXPECT_EQ(folder.read("ref_f"), folder.read("FilteredResults.txt"));
    std::vector<std::string> names = folder.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"FilteredResults.txt", "in.txt", "r", "ref_f", "ref_r"}),
              names);
  }
}

// ... and its attributes: hidden and system ones too, which ReplaceFileW
// alone does not keep.
TEST_F(WindowsRunTest, AReplacedResultKeepsItsAttributes) {
  folder.write("f", "old\r\n");
  constexpr DWORD MARKS = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(SetFileAttributesW(wide(folder.file("f")).c_str(), MARKS));
  const DWORD before = attributes_of(folder.file("f"));
  ASSERT_EQ(MARKS, before & MARKS);
  const ToolRun result = run("in.txt f r 3 1\n");
  EXPECT_EQ(1, result.exit_status) << result.console << result.errors;
  EXPECT_NE("old\r\n", folder.read("f"));
  EXPECT_EQ(MARKS, attributes_of(folder.file("f")) & MARKS);
}

// A read-only result is refused when it is typed, whoever runs the tool:
// Windows would refuse the replacement only after the run, and Wine run
// by the superuser would write over it.
TEST_F(WindowsRunTest, AReadOnlyResultIsRefusedAtThePrompt) {
  folder.write("f", "old\r\n");
  ASSERT_TRUE(SetFileAttributesW(wide(folder.file("f")).c_str(), FILE_ATTRIBUTE_READONLY));
  const ToolRun result = run("in.txt f g r 3 1\n");
  SetFileAttributesW(wide(folder.file("f")).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(run_after_refusals({.first_result = {cannot_create("f")}}), result.console);
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ("old\r\n", folder.read("f"));
}

// What keeps a result from being replaced at the prompt is said with what
// the user can do about it: the read-only attribute, and another program
// that holds the file and lets nobody write it (share mode 0 or read
// only, refused at the prompt: the run could not replace it at the end).
TEST_F(WindowsRunTest, AResultThatCannotBeReplacedIsRefusedWithWhatToDo) {
  folder.write("f", "old\r\n");
  ASSERT_TRUE(SetFileAttributesW(wide(folder.file("f")).c_str(), FILE_ATTRIBUTE_READONLY));
  const ToolRun read_only = run("in.txt f g r 3 1\n");
  SetFileAttributesW(wide(folder.file("f")).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_NE(std::string::npos, read_only.errors.find("tarnvale: f: it is read-only (attrib +r)"))
      << read_only.errors;
  EXPECT_NE(std::string::npos,
            read_only.errors.find("tarnvale: Once the file may change: attrib -r \"f\"\n"))
      << read_only.errors;
  for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}}) {
    SCOPED_TRACE(share);
    const HANDLE holder = CreateFileW(wide(folder.file("f")).c_str(), GENERIC_READ, share, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    const ToolRun held = run("in.txt f g r 3 1\n");
    CloseHandle(holder);
    EXPECT_EQ(run_after_refusals({.first_result = {cannot_create("f")}}), held.console);
    EXPECT_NE(std::string::npos,
              held.errors.find("tarnvale: f: another program holds it open and lets no other"
                               " write it: close that program"))
        << held.errors;
    EXPECT_EQ("old\r\n", folder.read("f"));
  }
}

// Runs `command` in a Linux shell in `folder`, where the tests run under
// Wine, which starts a Linux program as any other; false where it cannot
// run or the command fails. The shell sees a folder's names as they are,
// letter case and all: Wine's folders never tell case apart, so only it can
// make, or tell apart, two names that differ in case alone. Wine neither
// waits for a Linux program nor gives its exit status: a file the command
// leaves once it went through is waited for.
bool in_a_linux_shell(const ScratchFolder& folder, const std::string& command) {
  if (!running_under_wine()) return false;
  const std::string succeeded = "shell-succeeded";
  std::wstring line = L"Z:\\bin\\sh -c \"" + wide(command + " && : > " + succeeded) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      wide(folder.path()).c_str(), &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return wait_until([&] { return DeleteFileW(wide(folder.file(succeeded)).c_str()) != FALSE; });
}

// Two files whose names differ only in letter case, in a folder that tells
// case apart, as a Linux folder under Wine does: ReplaceFileW took one for
// the other and lost the old result, so the name is refused at the prompt,
// whichever of the two the typed name opens, and both files stay.
TEST_F(WindowsRunTest, ANameThatClashesInCaseIsRefused) {
  if (!in_a_linux_shell(folder, "printf lower > f.txt && printf upper > F.TXT"))
    GTEST_SKIP() << "no folder here tells letter case apart";
  const ToolRun result = run("in.txt F.TXT g r 3 1\n");
  EXPECT_EQ(run_after_refusals({.first_result = {cannot_create("F.TXT")}}), result.console);
  EXPECT_NE(std::string::npos, result.errors.find("the same name in other letter case"))
      << result.errors;
  EXPECT_TRUE(in_a_linux_shell(folder, "[ $(cat f.txt) = lower ] && [ $(cat F.TXT) = upper ]"));
}

// A symbolic link whose target is missing: Windows makes no file through
// it, and under Wine no look even finds it; the refusal says what is in
// the way instead of "File exists".
TEST_F(WindowsRunTest, ALinkToNothingIsToldAsInTheWay) {
  if (!in_a_linux_shell(folder, "ln -s nowhere/target.txt f.txt"))
    GTEST_SKIP() << "no symbolic link to nothing can be made here";
  const ToolRun result = run("in.txt f.txt g r 3 1\n");
  EXPECT_EQ(run_after_refusals({.first_result = {cannot_create("f.txt")}}), result.console);
  EXPECT_NE(std::string::npos, result.errors.find("Cannot create f.txt: something that leads to no"
                                                  " file is in the way under that name"))
      << result.errors;
}

// An old result whose name is as long as the volume allows, nearly: the
// new file beside it takes a shorter form of the name, and the old one is
// replaced all the same.
TEST_F(WindowsRunTest, AResultWithALongNameIsReplaced) {
  ASSERT_EQ(1, run("in.txt ref_f ref_r 3 1\n").exit_status);
  for (const std::size_t length : {std::size_t{240}, std::size_t{245}, std::size_t{255}}) {
    const std::string name(length, 'n');
    SCOPED_TRACE(length);
    folder.write(name, "old\r\n");
    const ToolRun result = run("in.txt " + name + " r 3 1\n");
    EXPECT_EQ(1, result.exit_status) << result.console << result.errors;
    EXPECT_EQ(folder.read("ref_f"), folder.read(name));
    EXPECT_TRUE(partial_files(folder).empty());
    std::filesystem::remove(folder.file(name));
  }
}

// A result name that is a symbolic link: the file it leads to takes the
// results, and the link stays a link to it.
TEST_F(WindowsRunTest, AResultThatIsALinkReplacesTheFileItLeadsTo) {
  std::filesystem::create_directory(folder.file("other"));
  folder.write("other/target.txt", "old\r\n");
  const BOOL made = CreateSymbolicLinkW(wide(folder.file("link")).c_str(), L"other\\target.txt",
                                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD link = attributes_of(folder.file("link"));
  if (!made) GTEST_SKIP() << "making a symbolic link needs a right these tests may lack";
  if (link == INVALID_FILE_ATTRIBUTES || !(link & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "CreateSymbolicLinkW succeeded and made no link (Wine 8's does nothing)";
  ASSERT_EQ(1, run("in.txt ref_f ref_r 3 1\n").exit_status);
  const ToolRun result = run("in.txt link r 3 1\n");
  EXPECT_EQ(1, result.exit_status) << result.console << result.errors;
  EXPECT_EQ(folder.read("ref_f"), folder.read("other/target.txt"));
  EXPECT_TRUE(attributes_of(folder.file("link")) & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(folder.read("ref_f"), folder.read("link"));
}

// The key wait on a real console, as the tool meets it in a cmd window.
// The answers come from a file; the console takes only the key.

std::string reported(const std::string& report, const std::string& name) {
  const std::size_t start = report.find(name + "=");
  if (start == std::string::npos) return "(none)";
  const std::size_t value = start + name.size() + 1;
  return report.substr(value, report.find_first_of(" \r", value) - value);
}

struct KeyCase {
  const char* name;
  const char* keys;                    // as a terminal sends them into the pseudoconsole
  const char* wine_differs = nullptr;  // why Wine cannot show it, if it cannot
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

// A complete run with its answers from a file, on a console of its own.
class KeyWait : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.write("in.txt", "0 1\n1 2\n");
    folder.write("answers", "in.txt f r 3 1\n");
    options.answers_file = "answers";
  }
  ScratchFolder folder;
  ConsoleRunOptions options;
};

class KeyWaitTest : public KeyWait, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyWaitTest, WaitsForOneKeyConsumesItWholeAndRestoresTheConsole) {
  if (GetParam().wine_differs != nullptr && running_under_wine())
    GTEST_SKIP() << GetParam().wine_differs;
  ConsoleSession session(folder, options);
  ASSERT_TRUE(session.wait_for_report("raw\r\n")) << "no key wait: " << session.report();
  // The console's input mode is off while the tool waits: it has not ended.
  EXPECT_EQ(std::string::npos, session.report().find("status=")) << session.report();

  session.type(GetParam().keys);
  ASSERT_TRUE(session.wait_for_report("status=")) << session.report();
  const std::string report = session.report();
  EXPECT_EQ("1", reported(report, "status")) << report;
  EXPECT_EQ(reported(report, "mode-before"), reported(report, "mode-after")) << report;

  // Whatever the key sent was taken by the tool: the next reader of the
  // console reads only what is typed next.
  session.type("next\r");
  ASSERT_TRUE(session.wait_for_report("rest=[")) << session.report();
  EXPECT_NE(std::string::npos, session.report().find("rest=[next]")) << session.report();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyWaitTest,
    ::testing::Values(KeyCase{"Letter", "q"}, KeyCase{"CursorUp", "\x1b[A"},
                      KeyCase{"F5", "\x1b[15~"}, KeyCase{"F1", "\x1bOP"},
                      // Several characters that one key or paste sends together.
                      KeyCase{"Flag", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
                      KeyCase{"PastedText", "some pasted words"},
                      KeyCase{"CtrlCIsAKey", "\x03",
                              "Wine's pseudoconsole drops its programs on a Ctrl+C typed while "
                              "the input mode is off, where Windows passes it on as a key"}),
    case_name<KeyCase>);

TEST_F(KeyWait, KeyTypedBeforeTheWaitEndsItAtOnce) {
  ConsoleSession session(folder, options);
  session.type("k");  // typed while the tool is still busy
  ASSERT_TRUE(session.wait_for_report("status=")) << session.report();
  EXPECT_EQ("1", reported(session.report(), "status")) << session.report();
  session.type("next\r");
  ASSERT_TRUE(session.wait_for_report("rest=[")) << session.report();
  EXPECT_NE(std::string::npos, session.report().find("rest=[next]")) << session.report();
}

// With standard output elsewhere (a pipe, a file, NUL), nobody sees the
// closing lines: the tool must not wait, though a console is there.
TEST_F(KeyWait, WithOutputElsewhereTheWaitEndsAtOnce) {
  options.capture_output = true;
  ConsoleSession session(folder, options);
  ASSERT_TRUE(session.wait_for_report("output-end")) << session.report();
  const std::string report = session.report();
  EXPECT_EQ("1", reported(report, "status")) << report;
  EXPECT_EQ(std::string::npos, report.find("raw\r\n")) << report;
  EXPECT_NE(std::string::npos,
            report.find("\r\n Calculation complete. \r\n\r\n Press any key to exit.\r\n"))
      << report;
}

// Ctrl+C at a prompt, typed answers: the result the run created goes, the
// old one stays, and the process ends as Ctrl+C ends it.
TEST(Interruption, CtrlCAtAPromptKeepsOldResultsAndRemovesNewOnes) {
  ScratchFolder folder;
  folder.write("in.txt", "0 1\n1 2\n");
  folder.write("f", "old filtered results\r\n");
  ConsoleSession session(folder, {});
  session.type("in.txt f n\r");
  // n is created just before the window prompt.
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(folder.file("n")); }));
  session.interrupt();
  ASSERT_TRUE(session.wait_for_report("status=")) << session.report();
  EXPECT_EQ("c000013a", reported(session.report(), "status")) << session.report();
  EXPECT_EQ("old filtered results\r\n", folder.read("f"));
  EXPECT_FALSE(std::filesystem::exists(folder.file("n")));
  // Nor does the file made to replace f stay behind.
  EXPECT_EQ(2u, folder.names().size());  // in.txt and f
}

// Answers typed at a console come one a line: a name followed by more
// words was meant with its blanks, and the user learns at once where it
// ended and what answers the next question.
TEST(TypedAnswers, ANameCutAtABlankIsSaidWhereItEnded) {
  ScratchFolder folder;
  folder.write("in.txt", "0 1\n1 2\n");
  ConsoleRunOptions options;
  options.capture_output = true;  // standard output and standard error alike
  ConsoleSession session(folder, options);
  session.type("in.txt\rf\rmy results.txt\r3\r1\r");
  ASSERT_TRUE(session.wait_for_report("output-end")) << session.report();
  const std::string report = session.report();
  EXPECT_NE(
      std::string::npos,
      report.find("tarnvale: The name ended at the first blank: the file is my, and \"results.txt\""
                  " answers the next question."))
      << report;
  EXPECT_TRUE(std::filesystem::exists(folder.file("my")));
}

}  // namespace
