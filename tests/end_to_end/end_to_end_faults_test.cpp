// Whole runs of the build of the tool for tests with a fault at every one
// of the platform's calls on files in turn, as SQLite's I/O-error tests
// fail the Nth call: a call fails, another program removes or replaces the
// run's files or makes their folder read-only, or a request to end comes.
// After each run, what the run said is checked against what the files
// hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support_tool.h"

namespace {

namespace fs = std::filesystem;

const std::string OLD_FILTERED = "old filtered results\r\n";
const std::string FOREIGN = "another program's file\n";

struct FaultCase {
  const char* name;
  const char* action;  // as the seam reads it
  // For "fail": the error, as this system codes it.
  int SystemErrors::*error = nullptr;
  // Run by a user that permissions bind, where the superuser would not
  // meet the fault.
  bool as_other_user = false;
  // On Windows the seam marks the run's new files read-only, not their
  // folders, and only their removal fails then, which a whole run never
  // asks for: there the fault may pass unseen at every call.
  bool unseen_in_a_whole_run_on_windows = false;
};

std::string action_of(const FaultCase& fault) {
  if (fault.error == nullptr) return fault.action;
  return std::string(fault.action) + " " + std::to_string(SYSTEM_ERRORS.*fault.error);
}

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// How far the run is answered: whole, or with the answers ending at the
// window prompt, after both files were made.
struct Answers {
  const char* name;
  const char* text;
  bool whole;
};

void PrintTo(const Answers& answers, std::ostream* out) { *out << answers.name; }

class FaultAtEveryCall : public ::testing::TestWithParam<std::tuple<FaultCase, Answers>> {
 protected:
  bool has(const std::string& name) const { return fs::exists(folder.file(name)); }
  std::string read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  ScratchFolder folder;
};

// Whether `text` holds `piece`.
bool says(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// The line of `text` that starts with `start`, or nothing.
std::string line_starting(const std::string& text, const std::string& start) {
  const std::size_t at = text.starts_with(start) ? 0 : text.find("\n" + start);
  if (at == std::string::npos) return "";
  const std::size_t begin = at == 0 ? 0 : at + 1;
  return text.substr(begin, text.find('\n', begin) - begin);
}

// Whether `text` names the file `name` of the folder: by itself or as
// the last part of a path, followed by a blank or a stop.
bool names_file(const std::string& text, const std::string& name) {
  for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos; ++at) {
    const char before = at == 0 ? '\n' : text[at - 1];
    const char after = at + name.size() < text.size() ? text[at + name.size()] : '\n';
    if ((before == ' ' || before == '/' || before == '\\') &&
        (after == ' ' || after == '.' || after == ':' || after == '\n'))
      return true;
  }
  return false;
}

// Every file in `folder` the run may have made: a result's name, a
// partial file beside it, and whatever else the system left there
// (temporary names of its own). The test's own files are left out.
std::vector<std::string> made_files(const ScratchFolder& folder) {
  std::vector<std::string> found;
  for (const std::string& name : folder.names())
    if (name != "in.txt" && name != "ref_f" && name != "ref_r") found.push_back(name);
  return found;
}

TEST_P(FaultAtEveryCall, LeavesWhatTheRunSays) {
  SKIP_WITHOUT(ToolFeature::platform_faults);
  const auto& [fault, answers] = GetParam();
#ifdef _WIN32
  // Under Wine every run starts a process, nearly a second each: the runs
  // given up at the window prompt are left to the test process's sweep
  // through the stand-in (ResultFilesStandIn.AFailureAtAnyCallLeavesOld
  // OrCompleteNew), which gives both files up after a failure at every
  // call in turn; the whole runs here still show that the real calls are
  // wired to the seam.
  if (!answers.whole) GTEST_SKIP() << "given up at a prompt: checked in the test process";
#endif
  ToolOptions options;
  options.test_build = true;
  const bool as_other_user =
      fault.as_other_user && missing(ToolFeature::read_only_binds_everyone) != nullptr;
  if (as_other_user) {
    SKIP_WITHOUT(ToolFeature::unprivileged_user);
    options.user = ToolUser::unprivileged;  // the superuser writes a read-only folder
  }
  // That user is given the folder and the files a run needs: a run that
  // fails for want of them would compare a faulted run with a failing one.
  const auto give_to_the_runs_user = [&](const std::string& path) {
    if (as_other_user) give_to_unprivileged_user(path);
  };
  give_to_the_runs_user(folder.path());
  folder.write("in.txt", "0 1\n0.5 2\n1.0 3\n2 7\n");
  ASSERT_EQ(1, run_tool(folder.path(), "in.txt ref_f ref_r 3 1\n").exit_status);
  const std::string reference_f = folder.read("ref_f");
  const std::string reference_r = folder.read("ref_r");
  fs::permissions(folder.path(), fs::perms::all);
  const std::string log = fs::path(folder.path()).parent_path().generic_string() + "/" +
                          fs::path(folder.path()).filename().generic_string() + ".log";
  // What the run does when no fault comes, so that a seam whose faults
  // change nothing (a call that should fail and did not) shows.
  folder.write("f", OLD_FILTERED);
  give_to_the_runs_user(folder.file("in.txt"));
  give_to_the_runs_user(folder.file("f"));
  const ToolRun clean = run_tool(folder.path(), answers.text, options);
  // The clean run goes as far as its answers: whole, or to the end of the
  // answers (status 2), with nothing said on standard error.
  ASSERT_EQ(answers.whole ? 1 : 2, clean.exit_status) << clean.console;
  ASSERT_EQ("", clean.errors);
  bool some_fault_showed = false;
  int call = 1;
  for (;; ++call) {
    SCOPED_TRACE("fault at call " + std::to_string(call));
    // As before each run: f holds old results, r is new.
    fs::permissions(folder.path(), fs::perms::all);
    for (const std::string& name : made_files(folder)) {
      fs::permissions(folder.file(name), fs::perms::owner_write, fs::perm_options::add);
      fs::remove(folder.file(name));
    }
    folder.write("f", OLD_FILTERED);
    fs::permissions(folder.file("f"), fs::perms::all);
    give_to_the_runs_user(folder.file("f"));
    fs::remove(log);
    options.environment = {{"TARNVALE_FAULT", std::to_string(call) + " " + action_of(fault)},
                           {"TARNVALE_FAULT_LOG", log}};
    const ToolRun result = run_tool(folder.path(), answers.text, options);
    fs::permissions(folder.path(), fs::perms::all);
    const std::string happened = read(log);
    if (!says(happened, "fired ")) break;  // the run made fewer calls
    SCOPED_TRACE(happened + "console:\n" + result.console + "errors:\n" + result.errors);
    const bool interrupted = result.exit_status == STATUS_ENDED_BY_REQUEST;
    if (result.exit_status != clean.exit_status || result.errors != clean.errors)
      some_fault_showed = true;

    // Files another program put in place are left alone, wherever an
    // exchange undone has put them. Only where the fault came right
    // before a removal may one go: no system removes "only if this name
    // still leads to that file", and that moment remains (doc/design.md).
    std::vector<std::string> foreign;
    for (std::istringstream lines(happened); lines;) {
      std::string word, path;
      lines >> word >> path;
      if (word == "foreign") foreign.push_back(fs::path(path).filename().string());
    }
    std::size_t holding_foreign = 0;
    for (const std::string& name : folder.names())
      if (folder.read(name) == FOREIGN) ++holding_foreign;
    if (!says(happened, "fired remove_file_in")) {
      EXPECT_EQ(foreign.size(), holding_foreign) << "another program's file is gone";
    }
    const auto is_foreign = [&](const std::string& name) {
      return has(name) && folder.read(name) == FOREIGN;
    };
    const auto is_new = [&](const std::string& name) {
      return has(name) && folder.read(name) == (name == "f" ? reference_f : reference_r);
    };
    const auto is_old = [&](const std::string& name) {
      return name == "f" ? has("f") && folder.read("f") == OLD_FILTERED : !has(name);
    };
    if (result.exit_status == 1) {
      EXPECT_TRUE(is_new("f") && is_new("r")) << "status 1, but not both complete";
    }
    EXPECT_EQ(says(result.console, "Calculation complete."), result.exit_status == 1);
    for (const std::string name : {"f", "r"}) {
      // What standard error says of the file, after a failed write.
      const std::string told = line_starting(result.errors, "tarnvale: " + name + ": ");
      const bool kept = says(result.console, "Interrupted: file " + name + " is kept as it was.") ||
                        says(told, "It is left as it was.");
      if (kept) {
        EXPECT_TRUE(is_old(name)) << name << " is said to be as it was";
        for (const std::string& made : made_files(folder))
          EXPECT_FALSE(made.starts_with(name + ".tarnvale-") && !is_foreign(made)) << made;
      }
      const bool removed = says(result.console, "Interrupted: file " + name + " is removed.") ||
                           says(told, "It is removed: it held nothing before.");
      if (removed) {
        EXPECT_FALSE(has(name) && !is_foreign(name)) << name << " is said to be removed";
      }
    }
    // "The complete results are in P": P holds them.
    for (std::size_t at = 0; (at = result.errors.find("tarnvale: The complete results are in ",
                                                      at)) != std::string::npos;) {
      at += std::string("tarnvale: The complete results are in ").size();
      const std::size_t end = result.errors.find(".part", at) + 5;
      const std::string path = result.errors.substr(at, end - at);
      const std::string name = fs::path(path).filename().string();
      // A path from where the tool started: the scratch folder.
      const std::string found = fs::path(path).is_absolute() ? path : folder.file(path);
      EXPECT_TRUE(read(found) == (name.starts_with("f") ? reference_f : reference_r)) << path;
    }
    // No file the run made stays unless a message names it.
    for (const std::string& name : made_files(folder)) {
      if (is_foreign(name) || (name == "f" && is_old("f"))) continue;
      if ((name == "f" || name == "r") && is_new(name)) continue;
      EXPECT_TRUE(names_file(result.errors, name)) << name << " stays, and no message names it";
    }
    // An interruption never leaves new filtered results beside an old
    // residual, nor the other way round.
    if (interrupted) {
      EXPECT_FALSE(is_new("f") && is_old("r")) << "new f beside old r";
      EXPECT_FALSE(is_old("f") && is_new("r")) << "old f beside new r";
    }
  }
  fs::remove(log);
  EXPECT_GT(call, 1) << "the fault never came: is this the build for tests?";
#ifdef _WIN32
  if (fault.unseen_in_a_whole_run_on_windows && answers.whole) return;
#endif
  EXPECT_TRUE(some_fault_showed) << "at no call did the fault change what the run did or said";
}

INSTANTIATE_TEST_SUITE_P(
    ResultSafety, FaultAtEveryCall,
    ::testing::Combine(
        ::testing::Values(
            FaultCase{"FailsWithAnInputOutputError", "fail", &SystemErrors::input_output},
            FaultCase{"FailsOnAFullDisk", "fail", &SystemErrors::disk_full},
            FaultCase{"FailsWithoutPermission", "fail", &SystemErrors::permission},
            FaultCase{"FailsOnAReadOnlyFileSystem", "fail", &SystemErrors::read_only},
            FaultCase{"RemovesTheRunsFiles", "remove"}, FaultCase{"ReplacesTheRunsFiles", "swap"},
            // Their folders on POSIX systems, the files themselves on Windows.
            FaultCase{"MakesTheFoldersReadOnly", "read_only", nullptr, true, true},
            FaultCase{"AsksTheRunToEnd", "term"}),
        ::testing::Values(Answers{"WholeRun", "in.txt f r 3 1\n", true},
                          Answers{"AnswersEndAtTheWindowPrompt", "in.txt f r\n", false})),
    [](const ::testing::TestParamInfo<std::tuple<FaultCase, Answers>>& param) {
      return std::string(std::get<0>(param.param).name) + std::get<1>(param.param).name;
    });

// A name that leads elsewhere by the time the new file is made beside it
// is refused and asked for again: what the run would replace must be what
// was looked at. Another program saves it right before the tool's last
// look, once the tool holds it no more: on Windows no program can save
// over a file another holds open.
TEST(FaultAtACall, AResultChangedWhileItsNewFileIsMadeIsAskedForAgain) {
  SKIP_WITHOUT(ToolFeature::platform_faults);
  ScratchFolder folder;
  folder.write("in.txt", "0 1\n0.5 2\n1.0 3\n");
  folder.write("f", OLD_FILTERED);
  ToolOptions options;
  options.test_build = true;
  options.environment = {{"TARNVALE_FAULT", "file_info_in#1 replace f"}};
  const ToolRun result = run_tool(folder.path(), "in.txt f f r 3 1\n", options);
  EXPECT_EQ(run_after_refusals({.first_result = {cannot_create("f")}}), result.console);
  EXPECT_EQ(1, result.exit_status);
}

// Single faults at a named call, each with what the run must do: the
// errors of file systems that have no access control lists, attributes
// or modes of their own (FUSE mounts of FAT, exFAT and NTFS, sshfs) at the
// steps of the access copy, which an ordinary re-run must take in its
// stride; another program that cuts the new file short or writes into it;
// a name another program takes between the tool's two looks; and a result
// that cannot be given the old file's access at the end, which is told.
struct NamedFault {
  const char* name;
  const char* fault;  // as the seam reads it
  bool completes;     // the run ends with "Calculation complete."
  const char* told;   // a piece of what standard error says; "" for nothing
  bool posix_only;    // a call of the POSIX platform's alone
};
void PrintTo(const NamedFault& c, std::ostream* out) { *out << c.name; }

class FaultAtANamedCall : public ::testing::TestWithParam<NamedFault> {};

TEST_P(FaultAtANamedCall, DoesWhatTheFaultCallsFor) {
  SKIP_WITHOUT(ToolFeature::platform_faults);
  const NamedFault& c = GetParam();
#ifdef _WIN32
  if (c.posix_only) GTEST_SKIP() << "a call of the POSIX platform's alone";
#endif
  ScratchFolder folder;
  folder.write("in.txt", "0 1\n0.5 2\n1.0 3\n");
  ASSERT_EQ(1, run_tool(folder.path(), "in.txt ref_f ref_r 3 1\n").exit_status);
  // The old result as the first run left it, readable by its owner alone,
  // as a file system with one mode for every file shows it.
  folder.write("f", OLD_FILTERED);
  fs::permissions(folder.file("f"), fs::perms::owner_read | fs::perms::owner_write);
  ToolOptions options;
  options.test_build = true;
  options.environment = {{"TARNVALE_FAULT", c.fault}};
  const ToolRun result = run_tool(folder.path(), "in.txt f r 3 1\n", options);
  SCOPED_TRACE(result.console + result.errors);
  EXPECT_EQ(c.completes, says(result.console, "Calculation complete."));
  EXPECT_EQ(c.completes ? 1 : 3, result.exit_status);
  if (c.told[0] == '\0') {
    EXPECT_EQ("", result.errors);
  } else {
    EXPECT_TRUE(says(result.errors, c.told)) << result.errors;
  }
  EXPECT_EQ(c.completes ? folder.read("ref_f") : OLD_FILTERED, folder.read("f"));
  // r, made by the run, holds the complete results or is gone: a cut
  // of a file still empty changes nothing.
  if (c.completes || fs::exists(folder.file("r"))) {
    EXPECT_EQ(folder.read("ref_r"), folder.read("r"));
  }
  std::vector<std::string> left;
  for (const std::string& name : made_files(folder))
    if (name != "f" && name != "r") left.push_back(name);
  EXPECT_EQ(std::vector<std::string>{}, left);
}

const NamedFault NAMED_FAULTS[] = {
    {"NoListsOnTheFileSystem", "fgetxattr#1 fail 95", true, "", true},
    {"NoAttributesOnTheFileSystem", "flistxattr#1 fail 38", true, "", true},
    {"NoListToRemoveIsNoReason", "fremovexattr#1 fail 1", true, "", true},
    {"NoModeToSetIsNoReason", "fchmod#1 fail 38", true, "", true},
    {"AccessNotGivenAtTheEndIsTold", "take_permissions_of#1 fail 5", true,
     "tarnvale: f holds the complete results, but only its owner may use it", false},
    {"ANameTakenBetweenTwoLooks", "create_new_file#1 replace r", true, "", false},
    {"ANewFileCutShort", "write_file#2 cut", false, "was cut short or written by another program",
     true},
    {"ANewFileWrittenPastItsEnd", "write_file#1 scribble", false,
     "was cut short or written by another program", true},
};

INSTANTIATE_TEST_SUITE_P(ResultSafety, FaultAtANamedCall, ::testing::ValuesIn(NAMED_FAULTS),
                         [](const ::testing::TestParamInfo<NamedFault>& param) {
                           return param.param.name;
                         });

}  // namespace
