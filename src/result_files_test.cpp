// The result files' owner on the real file system: what each kind of name
// leads to, and that a name holds its old content or the complete new
// results, never anything between.

#include "result_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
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

}  // namespace
