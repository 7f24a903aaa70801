// The result files' owner on the real file system: what each kind of name
// leads to, and that a name holds its old content or the complete new
// results, never anything between.

#include "result_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "test_support_files.h"
#include "test_support_tool.h"

namespace {

const std::string OLD = "old results\r\n";
const std::string NEW = "new results\r\n";

namespace fs = std::filesystem;

class ResultFiles : public ::testing::Test {
 protected:
  // Opens `name` of the folder as the filtered result.
  ResultOpening open(const std::string& name) {
    path_ = folder.file(name);
    return open_result_file(filtered, path_.c_str());
  }
  // Writes NEW into it and finishes it beside an untouched residual result.
  ResultEnd write_and_finish() {
    EXPECT_TRUE(write_result_bytes(filtered, NEW.data(), NEW.size()));
    clear_result_file(residual);
    return finish_result_files(filtered, residual).filtered;
  }
  // The entries of the folder beyond `expected`: what the run left behind.
  std::vector<std::string> left_beside(const std::vector<std::string>& expected) {
    std::vector<std::string> extra;
    for (const std::string& name : folder.names())
      if (std::find(expected.begin(), expected.end(), name) == expected.end())
        extra.push_back(name);
    return extra;
  }

  ScratchFolder folder;
  std::string path_;
  // Large: static, as in the tool.
  static ResultFile filtered;
  static ResultFile residual;
};
ResultFile ResultFiles::filtered;
ResultFile ResultFiles::residual;

TEST_F(ResultFiles, ANewNameIsCreatedAtOnceAndWrittenInPlace) {
  ASSERT_EQ(ResultOpening::opened, open("f"));
  EXPECT_EQ(ResultState::created, filtered.state);
  EXPECT_TRUE(fs::exists(folder.file("f")));
  EXPECT_EQ(ResultEnd::complete, write_and_finish());
  EXPECT_EQ(NEW, folder.read("f"));
  EXPECT_EQ(ResultState::complete, filtered.state);
  EXPECT_EQ(std::vector<std::string>{}, left_beside({"f"}));
}

// The old content stays whole until the new results are complete, and
// then gives way to them at once.
TEST_F(ResultFiles, AnExistingFileIsReplacedOnlyWhenTheNewResultsAreComplete) {
  folder.write("f", OLD);
  ASSERT_EQ(ResultOpening::opened, open("f"));
  EXPECT_EQ(ResultState::replacing, filtered.state);
  ASSERT_TRUE(write_result_bytes(filtered, NEW.data(), NEW.size()));
  EXPECT_EQ(OLD, folder.read("f"));
  const std::vector<std::string> beside = left_beside({"f"});
  ASSERT_EQ(1u, beside.size());
  EXPECT_EQ(0u, beside[0].find("f.tarnvale-")) << beside[0];  // says what it is

  clear_result_file(residual);
  EXPECT_EQ(ResultEnd::complete, finish_result_files(filtered, residual).filtered);
  EXPECT_EQ(NEW, folder.read("f"));
  EXPECT_EQ(std::vector<std::string>{}, left_beside({"f"}));
}

TEST_F(ResultFiles, GivingUpKeepsAnOldFileAndRemovesANewOne) {
  folder.write("old", OLD);
  for (const char* name : {"old", "new"}) {
    ASSERT_EQ(ResultOpening::opened, open(name)) << name;
    ASSERT_TRUE(write_result_bytes(filtered, NEW.data(), NEW.size()));
    drop_result_file(filtered);
  }
  EXPECT_EQ(OLD, folder.read("old"));
  EXPECT_EQ(std::vector<std::string>{}, left_beside({"old"}));
  EXPECT_EQ(ResultState::removed, filtered.state);
}

TEST_F(ResultFiles, ADeviceIsWrittenAsAStream) {
  ASSERT_EQ(ResultOpening::opened, open_result_file(filtered, NULL_DEVICE));
  EXPECT_EQ(ResultState::stream, filtered.state);
  EXPECT_EQ(ResultEnd::complete, write_and_finish());
  EXPECT_EQ(ResultState::stream_written, filtered.state);
  EXPECT_TRUE(file_info(NULL_DEVICE).exists);
}

TEST_F(ResultFiles, NamesWhereNothingCanBeMadeAreRefusedWithTheSystemsReason) {
  fs::create_directory(folder.file("folder"));
  EXPECT_EQ(ResultOpening::cannot_write, open("folder"));
  EXPECT_NE(0, filtered.error.code);
  EXPECT_EQ(ResultOpening::cannot_create, open("missing/f"));
  EXPECT_NE(0, filtered.error.code);
  EXPECT_EQ(ResultState::none, filtered.state);
}

// A name so long that the usual name beside it would not fit: the new file
// takes a shorter one that starts as the old one does, so that every name
// that can be made can later be replaced.
TEST_F(ResultFiles, ALongNameIsReplacedThroughAShorterNameBeside) {
  SKIP_WITHOUT(ToolFeature::shorter_names_beside);
  for (const std::size_t length : {230u, 250u, 255u}) {
    const std::string longest(length, 'x');
    SCOPED_TRACE(length);
    folder.write(longest, OLD);
    if (folder.read(longest) != OLD) GTEST_SKIP() << "no name of " << length << " bytes here";
    ASSERT_EQ(ResultOpening::opened, open(longest));
    const std::string made = fs::path(filtered.made_path).filename().string();
    EXPECT_LE(made.size(), 255u) << made;
    EXPECT_EQ(0u, made.find(longest.substr(0, 200) + "x")) << made;
    EXPECT_NE(std::string::npos, made.find(".tarnvale-")) << made;
    EXPECT_EQ(ResultEnd::complete, write_and_finish());
    EXPECT_EQ(NEW, folder.read(longest));
    EXPECT_EQ(std::vector<std::string>{longest}, folder.names());
    fs::remove(folder.file(longest));
  }
  // Cut at a character's start: a name ending in two-byte characters,
  // shifted by one byte, so that one of the two cuts falls inside one.
  for (const std::size_t plain : {224u, 225u}) {
    std::string name(plain, 'a');
    for (int character = 0; character < 15; ++character) name += "\xC3\xA9";  // é
    SCOPED_TRACE(plain);
    folder.write(name, OLD);
    ASSERT_EQ(ResultOpening::opened, open(name));
    const std::string made = fs::path(filtered.made_path).filename().string();
    const std::string kept = made.substr(0, made.rfind(".tarnvale-"));
    EXPECT_LE(made.size(), 255u);
    EXPECT_EQ(name.substr(0, kept.size()), kept);
    EXPECT_EQ(0u, (kept.size() - plain) % 2) << "cut inside a character: " << made;
    EXPECT_EQ(ResultEnd::complete, write_and_finish());
    EXPECT_EQ(NEW, folder.read(name));
    fs::remove(folder.file(name));
  }
}

// A new file in its place would part it from its other names, and writing
// it in place could leave it half-written: refused.
TEST_F(ResultFiles, AFileWithOtherNamesIsRefused) {
  folder.write("f", OLD);
  fs::create_hard_link(folder.file("f"), folder.file("other-name"));
  EXPECT_EQ(ResultOpening::has_other_names, open("f"));
  EXPECT_EQ(OLD, folder.read("f"));
  EXPECT_EQ(std::vector<std::string>{}, left_beside({"f", "other-name"}));
}

// When the name no longer leads to the old file (here a folder took it),
// what is there now is left to whoever put it there, and the complete
// results are kept beside it, not thrown away.
TEST_F(ResultFiles, ResultsThatCannotTakeTheirPlaceAreKeptBesideIt) {
  SKIP_WITHOUT(ToolFeature::folders_refuse_replacement);
  folder.write("f", OLD);
  ASSERT_EQ(ResultOpening::opened, open("f"));
  fs::remove(folder.file("f"));
  fs::create_directory(folder.file("f"));
  fs::create_directory(folder.file("f/inside"));  // a folder that is not empty
  EXPECT_EQ(ResultEnd::old_changed, write_and_finish());
  const std::vector<std::string> beside = left_beside({"f"});
  ASSERT_EQ(1u, beside.size());
  EXPECT_EQ(NEW, folder.read(beside[0]));
  EXPECT_EQ(folder.file(beside[0]), fs::path(filtered.made_path).generic_string());
}

TEST_F(ResultFiles, ALinkStaysALinkToTheReplacedFile) {
  SKIP_WITHOUT(ToolFeature::symbolic_links);
  fs::create_directory(folder.file("elsewhere"));
  folder.write("elsewhere/f", OLD);
  fs::create_symlink("elsewhere/f", folder.file("link"));
  ASSERT_EQ(ResultOpening::opened, open("link"));
  // The new file is made beside the file the link leads to.
  EXPECT_EQ(fs::canonical(folder.file("elsewhere")), fs::path(filtered.made_path).parent_path());
  EXPECT_EQ(ResultEnd::complete, write_and_finish());
  EXPECT_TRUE(fs::is_symlink(folder.file("link")));
  EXPECT_EQ(NEW, folder.read("elsewhere/f"));
  EXPECT_EQ(
      1, std::distance(fs::directory_iterator(folder.file("elsewhere")), fs::directory_iterator()));
}

// A link that leads nowhere: the file it names is created, counts as the
// run's own, and goes again when the run does not complete.
TEST_F(ResultFiles, ALinkToNothingCreatesItsFileAndGivingUpRemovesIt) {
  SKIP_WITHOUT(ToolFeature::symbolic_links);
  fs::create_symlink("target", folder.file("link"));
  ASSERT_EQ(ResultOpening::opened, open("link"));
  EXPECT_EQ(ResultState::created, filtered.state);
  EXPECT_TRUE(fs::exists(folder.file("target")));
  drop_result_file(filtered);
  EXPECT_FALSE(fs::exists(folder.file("target")));
  EXPECT_TRUE(fs::is_symlink(folder.file("link")));

  ASSERT_EQ(ResultOpening::opened, open("link"));
  EXPECT_EQ(ResultEnd::complete, write_and_finish());
  EXPECT_EQ(NEW, folder.read("target"));
  EXPECT_TRUE(fs::is_symlink(folder.file("link")));
}

TEST_F(ResultFiles, TheReplacedFilesPermissionsAreKept) {
  SKIP_WITHOUT(ToolFeature::permission_bits);
  folder.write("f", OLD);
  const fs::perms owner_rw_group_r =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(folder.file("f"), owner_rw_group_r);
  ASSERT_EQ(ResultOpening::opened, open("f"));
  // Until then nobody but the owner may read the new results.
  const std::string made = filtered.made_path;
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(made).permissions() & fs::perms::all);
  EXPECT_EQ(ResultEnd::complete, write_and_finish());
  EXPECT_EQ(owner_rw_group_r, fs::status(folder.file("f")).permissions() & fs::perms::all);
}

// A stand-in for the system's calls on files: each call counted, the Nth
// that can fail failing where a test asks, and what another program does
// before a call. Otherwise the system's own calls do the work, on the
// scratch folder.
struct StandIn {
  long fail_at = 0;  // the Nth call that can fail fails with an input/output error
  long calls = 0;
  std::function<void(const std::string& call)> meddle = {};  // before each call
  int held = 0;            // replace says held this many times first
  int waits = 0;           // the waits for a holder asked for
  int longest_wait = 100;  // the waits after which the tool waits no more
};
StandIn stand_in;

ResultState state_of_file(const ResultFile& result) { return result.state.load(); }

// Counts `call`, lets another program meddle, and says whether it fails.
bool fails(const char* call, SystemError& error) {
  if (stand_in.meddle) stand_in.meddle(call);
  if (++stand_in.calls != stand_in.fail_at) return false;
  error = {SYSTEM_ERRORS.input_output, ToolReason::none, call};
  return true;
}

const ResultFileSystem& system_files = SYSTEM_RESULT_FILES;

FileInfo info_of(File file) {
  if (stand_in.meddle) stand_in.meddle("info_of");
  return system_files.info_of(file);
}
FileInfo info_in(File folder, const char* path, SystemError& error) {
  if (fails("info_in", error)) return {};
  return system_files.info_in(folder, path, error);
}
File open_for_writing(const char* name, bool& absent, SystemError& error) {
  absent = false;
  if (fails("open_for_writing", error)) return NO_FILE;
  return system_files.open_for_writing(name, absent, error);
}
File create_new(const char* name, File& folder, char* made, bool& exists, SystemError& error) {
  exists = false;
  if (fails("create_new", error)) return NO_FILE;
  return system_files.create_new(name, folder, made, exists, error);
}
bool may_replace(const char* name, SystemError& error) {
  return !fails("may_replace", error) && system_files.may_replace(name, error);
}
File create_replacement(const char* name, File& folder, char* target, char* made,
                        SystemError& error) {
  if (fails("create_replacement", error)) return NO_FILE;
  return system_files.create_replacement(name, folder, target, made, error);
}
bool take_permissions_of(File replacement, File folder, const char* target, SystemError& error) {
  return !fails("take_permissions_of", error) &&
         system_files.take_permissions_of(replacement, folder, target, error);
}
bool write(File file, const char* bytes, std::size_t length, SystemError& error) {
  return !fails("write", error) && system_files.write(file, bytes, length, error);
}
bool close(File& file, SystemError& error) {
  if (!fails("close", error)) return system_files.close(file, error);
  system_files.close(file, error);  // closed all the same, as a failed close leaves it
  return false;
}
Replacement replace(File folder, const char* replacement, const FileInfo& made, const char* target,
                    const FileInfo& old, SystemError& error) {
  if (fails("replace", error)) return Replacement::refused;
  if (stand_in.held > 0) {
    --stand_in.held;
    error = {SYSTEM_ERRORS.permission, ToolReason::none, "replace"};
    return Replacement::held;
  }
  return system_files.replace(folder, replacement, made, target, old, error);
}
bool wait_for_holder(int waits) {
  EXPECT_EQ(stand_in.waits, waits);
  ++stand_in.waits;
  return waits < stand_in.longest_wait;
}
bool remove_in(File folder, const char* path, SystemError& error) {
  return !fails("remove_in", error) && system_files.remove_in(folder, path, error);
}

const ResultFileSystem STAND_IN = {
    info_of,
    info_in,
    open_for_writing,
    create_new,
    may_replace,
    create_replacement,
    system_files.keep_until_replaced,
    take_permissions_of,
    system_files.start_write_out,
    write,
    close,
    replace,
    wait_for_holder,
    system_files.keep_created,
    remove_in,
};

class ResultFilesStandIn : public ResultFiles {
 protected:
  void SetUp() override {
    stand_in = {};
    use_result_file_system(STAND_IN);
  }
  void TearDown() override { use_result_file_system(SYSTEM_RESULT_FILES); }
  // Another program's file, written beside `path` and renamed over it, as
  // an editor saves one.
  void put_foreign_file(const std::string& path) {
    folder.write("foreign.tmp", FOREIGN);
    fs::rename(folder.file("foreign.tmp"), path);
  }
  static inline const std::string FOREIGN = "another program's file\n";
};

// Not all the old file's access could be given at the end: the results
// are in place, private, and the run knows to tell.
TEST_F(ResultFilesStandIn, AResultLeftPrivateIsKnownToBeSo) {
  folder.write("f", OLD);
  ASSERT_EQ(ResultOpening::opened, open("f"));
  stand_in.meddle = [](const std::string& call) {
    if (call == "take_permissions_of") stand_in.fail_at = stand_in.calls + 1;
  };
  EXPECT_EQ(ResultEnd::complete, write_and_finish());
  EXPECT_EQ(NEW, folder.read("f"));
  EXPECT_TRUE(filtered.left_private);
  EXPECT_STREQ("take_permissions_of", filtered.access_error.step);
}

// After an exchange the old file is under the new file's name; another
// program may put its own file there before it is removed: only the old
// file goes.
TEST_F(ResultFilesStandIn, OnlyTheOldFileIsRemovedFromUnderTheNewFilesName) {
  folder.write("f", OLD);
  ASSERT_EQ(ResultOpening::opened, open("f"));
  const std::string made = filtered.made_path;
  bool replaced = false;
  bool foreign_put = false;
  stand_in.meddle = [&](const std::string& call) {
    // Before the first look after the replacement, where the exchange left
    // the old file (a system without one leaves nothing there).
    if (call == "info_in" && replaced && !foreign_put && fs::exists(made)) {
      put_foreign_file(made);
      foreign_put = true;
    }
    if (call == "replace") replaced = true;
  };
  EXPECT_EQ(ResultEnd::complete, write_and_finish());
  EXPECT_EQ(NEW, folder.read("f"));
  if (foreign_put) {
    EXPECT_EQ(FOREIGN, folder.read(fs::path(made).filename().string()));
  }
}

// A name that led nowhere is taken by another program before the tool
// creates it: the tool looks again, finds a file, and replaces it.
TEST_F(ResultFilesStandIn, ANameTakenBetweenTwoLooksIsLookedAtAgain) {
  stand_in.meddle = [&](const std::string& call) {
    if (call == "create_new" && !fs::exists(folder.file("f"))) folder.write("f", OLD);
  };
  ASSERT_EQ(ResultOpening::opened, open("f"));
  EXPECT_EQ(ResultState::replacing, filtered.state);
  EXPECT_EQ(ResultEnd::complete, write_and_finish());
  EXPECT_EQ(NEW, folder.read("f"));
}

// Another program holds the old file (Windows): the tool waits a moment
// and tries again, and keeps the results beside it once it waits no more.
TEST_F(ResultFilesStandIn, AnOldFileHeldAMomentIsReplacedOnceLetGo) {
  folder.write("f", OLD);
  ASSERT_EQ(ResultOpening::opened, open("f"));
  stand_in.held = 2;
  EXPECT_EQ(ResultEnd::complete, write_and_finish());
  EXPECT_EQ(2, stand_in.waits);
  EXPECT_EQ(NEW, folder.read("f"));
}

TEST_F(ResultFilesStandIn, AnOldFileHeldForGoodKeepsTheResultsBesideIt) {
  folder.write("f", OLD);
  ASSERT_EQ(ResultOpening::opened, open("f"));
  stand_in.held = 1000;
  stand_in.longest_wait = 3;
  EXPECT_EQ(ResultEnd::not_replaced, write_and_finish());
  EXPECT_EQ(4, stand_in.waits);
  EXPECT_EQ(OLD, folder.read("f"));
  EXPECT_EQ(NEW, folder.read(fs::path(filtered.made_path).filename().string()));
  EXPECT_EQ(SYSTEM_ERRORS.permission, filtered.error.code);
}

// Another program cuts the file the results go to short while it fills,
// or writes past its end: what the file holds is not the results, and
// the name keeps what it held before (a name the run created goes).
struct ChangeCase {
  const char* name;
  bool old_file;       // the name held a file before the run
  const char* change;  // "cut" or "written"
  ResultState state;   // what becomes of the file
};
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class ChangedWhileItFills : public ResultFilesStandIn,
                            public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedWhileItFills, IsNeverTakenForTheResults) {
  const ChangeCase& c = GetParam();
  if (c.old_file) folder.write("f", OLD);
  ASSERT_EQ(ResultOpening::opened, open("f"));
  const std::string made = filtered.made_path;
  ASSERT_TRUE(write_result_bytes(filtered, NEW.data(), NEW.size()));
  // As another program does, through a file of its own.
  std::error_code refused;
  if (std::string(c.change) == "cut") {
    fs::resize_file(made, 0, refused);
  } else {
    std::ofstream other(made, std::ios::binary | std::ios::app);
    if (!(other << "more").flush()) refused = std::make_error_code(std::errc::permission_denied);
  }
#ifdef _WIN32
  // Windows lets no other program write the file while it fills.
  EXPECT_TRUE(refused) << "another program wrote into the results";
  if (refused) {
    EXPECT_EQ(ResultEnd::complete, write_and_finish());
    return;
  }
#endif
  ASSERT_FALSE(refused) << refused.message();
  EXPECT_EQ(ResultEnd::changed, write_and_finish());
  EXPECT_EQ(c.state, filtered.state);
  EXPECT_EQ(Removal::removed, filtered.removal);
  EXPECT_EQ(c.old_file ? std::vector<std::string>{"f"} : std::vector<std::string>{},
            folder.names());
  if (c.old_file) {
    EXPECT_EQ(OLD, folder.read("f"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ResultFiles, ChangedWhileItFills,
    ::testing::Values(ChangeCase{"OldCutShort", true, "cut", ResultState::kept},
                      ChangeCase{"OldWrittenPastItsEnd", true, "written", ResultState::kept},
                      ChangeCase{"CreatedCutShort", false, "cut", ResultState::removed},
                      ChangeCase{"CreatedWrittenPastItsEnd", false, "written",
                                 ResultState::removed}),
    [](const ::testing::TestParamInfo<ChangeCase>& param) { return param.param.name; });

// As SQLite's I/O-error tests do: the Nth call on files fails, for every N
// a run makes, with an old filtered result and a new residual one, whole
// or given up at a prompt. After each, a file said to be complete holds
// the new results, and any other holds what it held before; a file the run
// made stays only where the ending names it.
TEST_F(ResultFilesStandIn, AFailureAtAnyCallLeavesOldOrCompleteNew) {
  for (const bool whole : {true, false}) {
    bool failed_somewhere = true;
    for (long fail_at = 1; failed_somewhere; ++fail_at) {
      SCOPED_TRACE((whole ? "whole run, call " : "given up, call ") + std::to_string(fail_at));
      for (const std::string& name : folder.names()) fs::remove(folder.file(name));
      folder.write("f", OLD);
      stand_in = {};
      stand_in.fail_at = fail_at;
      const std::string f = folder.file("f"), r = folder.file("r");
      const ResultOpening f_opened = open_result_file(filtered, f.c_str());
      const ResultOpening r_opened = open_result_file(residual, r.c_str());
      ResultEnds ends = {ResultEnd::failed_kept, ResultEnd::failed_removed};
      if (f_opened == ResultOpening::opened && r_opened == ResultOpening::opened && whole) {
        write_result_bytes(filtered, NEW.data(), NEW.size());
        write_result_bytes(residual, NEW.data(), NEW.size());
        ends = finish_result_files(filtered, residual);
      } else {
        drop_result_file(filtered);
        drop_result_file(residual);
      }
      failed_somewhere = stand_in.calls >= fail_at;
      const bool f_complete = ends.filtered == ResultEnd::complete;
      const bool r_complete = ends.residual == ResultEnd::complete;
      EXPECT_EQ(f_complete ? NEW : OLD, folder.read("f"));
      // A new name the run could not remove again stays, and is named.
      EXPECT_EQ(r_complete || residual.removal == Removal::failed, fs::exists(r));
      if (r_complete) {
        EXPECT_EQ(NEW, folder.read("r"));
      }
      // What else stays is named: the complete results beside an old
      // file, the old file left under the new one's name, or a file
      // that could not be removed.
      std::vector<std::string> named;
      for (const ResultFile* result : {&filtered, &residual}) {
        const bool stays = result->removal == Removal::failed || result->old_left ||
                           state_of_file(*result) == ResultState::beside;
        if (stays) named.push_back(fs::path(result->made_path).filename().string());
      }
      for (const std::string& name : left_beside({"f", "r"}))
        EXPECT_NE(named.end(), std::find(named.begin(), named.end(), name)) << name;
    }
  }
}

}  // namespace
