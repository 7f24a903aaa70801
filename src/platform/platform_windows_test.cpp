// Tests of the Windows platform unit against the real file system and
// pipes; built and run only in the Windows build (under Wine when cross
// built).

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "key_wait.h"
#include "platform.h"

namespace {

// A fresh folder that is the current folder while the test runs, so that
// relative spellings of a name can be tried.
class PlatformWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    const auto unique =
        std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
    folder_ = std::filesystem::temp_directory_path() / ("tarnvale-platform-" + unique);
    std::filesystem::create_directories(folder_ / "Sub");
    std::filesystem::current_path(folder_);
    write("Data.txt", "0 1\r\n");
    write("Other.txt", "0 1\r\n");
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  static void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  std::string absolute(const std::string& name, char separator) const {
    std::string path = (folder_ / name).string();
    for (char& c : path)
      if (c == '\\' || c == '/') c = separator;
    return path;
  }

  std::filesystem::path previous_;
  std::filesystem::path folder_;
  SystemError error;  // why a call failed
};

// Creates a file that is not there yet, as a new result.
File new_file(const char* name) {
  char made[PATH_ROOM];
  File folder = NO_FILE;
  SystemError error;
  bool exists = true;
  const File file = create_new_file(name, folder, made, exists, error);
  EXPECT_TRUE(is_open(file)) << name;
  EXPECT_FALSE(exists) << name;
  EXPECT_STREQ(name, made);
  return file;
}

// Tries to create `name` as a new result where something is there already:
// nothing may be made, and the tool must learn that it is there.
void expect_no_new_file_over(const char* name) {
  char made[PATH_ROOM];
  File folder = NO_FILE;
  SystemError error;
  bool exists = false;
  EXPECT_FALSE(is_open(create_new_file(name, folder, made, exists, error))) << name;
  EXPECT_TRUE(exists) << name;
}

// Opens a file that is there for writing, as a result that exists.
File existing_for_writing(const char* name) {
  bool absent = true;
  SystemError error;
  const File file = open_for_writing(name, absent, error);
  EXPECT_TRUE(is_open(file)) << name;
  EXPECT_FALSE(absent) << name;
  return file;
}

TEST_F(PlatformWindows, EverySpellingOfAFileLeadsToTheSameIdentity) {
  ASSERT_TRUE(CreateHardLinkW(L"Link.txt", L"Data.txt", nullptr));
  File data = open_input("Data.txt");
  ASSERT_TRUE(is_open(data));
  const FileInfo opened = file_info(data);
  EXPECT_TRUE(opened.exists);
  EXPECT_EQ(FileKind::regular, opened.kind);
  EXPECT_EQ(5, opened.length);

  const std::string spellings[] = {
      "Data.txt",
      ".\\Data.txt",
      "./Data.txt",
      "DATA.TXT",
      "data.txt",
      "Sub\\..\\Data.txt",
      "Sub/../data.TXT",
      absolute("Data.txt", '\\'),
      absolute("Data.txt", '/'),
      "Link.txt",
      "LINK.txt",
  };
  for (const std::string& name : spellings) {
    EXPECT_TRUE(same_file(opened, file_info(name.c_str()))) << name;
    File again = open_input(name.c_str());
    ASSERT_TRUE(is_open(again)) << name;
    EXPECT_TRUE(same_file(opened, file_info(again))) << name;
    close_file(again);
  }
  EXPECT_FALSE(same_file(opened, file_info("Other.txt")));
  EXPECT_TRUE(close_file(data));
  EXPECT_FALSE(is_open(data));
}

TEST_F(PlatformWindows, AMissingFileNeitherOpensNorMatches) {
  EXPECT_FALSE(is_open(open_input("Missing.txt")));
  const FileInfo missing = file_info("Missing.txt");
  EXPECT_FALSE(missing.exists);
  EXPECT_FALSE(same_file(missing, missing));
  EXPECT_FALSE(file_info(NO_FILE).exists);
  EXPECT_FALSE(is_open(open_input("")));
}

TEST_F(PlatformWindows, AFolderIsReportedButOpensNeitherForInputNorAsResult) {
  const FileInfo folder = file_info("Sub");
  EXPECT_TRUE(folder.exists);
  EXPECT_EQ(FileKind::folder, folder.kind);
  EXPECT_TRUE(same_file(folder, file_info(".\\SUB\\")));
  EXPECT_FALSE(is_open(open_input("Sub")));
  bool absent = true;
  EXPECT_FALSE(is_open(open_for_writing("Sub", absent, error)));
  EXPECT_FALSE(absent);
  expect_no_new_file_over("Sub");
}

// A device has no file index; its identity is the system's name for it, as
// /dev/null has one identity on POSIX systems: every spelling of NUL is the
// same file, and no disk file is.
// The dialogue lets a device be any of the files, so the null device needs
// no identity: only to be known as a device, under every spelling.
TEST_F(PlatformWindows, TheNullDeviceIsADeviceUnderEverySpelling) {
  for (const char* name : {"NUL", "nul", "\\\\.\\NUL", "Sub\\..\\NUL"}) {
    const FileInfo device = file_info(name);
    EXPECT_TRUE(device.exists) << name;
    EXPECT_EQ(FileKind::device, device.kind) << name;
  }
  File input = open_input("NUL");
  ASSERT_TRUE(is_open(input));
  char buffer[16];
  EXPECT_EQ(0, read_file(input, buffer, sizeof buffer));
  EXPECT_EQ(FileKind::device, file_info(input).kind);
  close_file(input);

  File result = existing_for_writing("NUL");
  ASSERT_TRUE(is_open(result));
  EXPECT_TRUE(write_file(result, "1 \r\n", 4));
  close_file(result);
}

TEST_F(PlatformWindows, ANewFileIsNeverOneThatIsThereAndOpeningCutsNothing) {
  File fresh = new_file("Result.txt");
  EXPECT_EQ(0, file_info(fresh).length);
  close_file(fresh);

  expect_no_new_file_over("Data.txt");
  File existing = existing_for_writing("Data.txt");
  EXPECT_EQ(5, file_info(existing).length);
  close_file(existing);
  EXPECT_EQ("0 1\r\n", read("Data.txt"));
  bool absent = false;
  EXPECT_FALSE(is_open(open_for_writing("Missing.txt", absent, error)));
  EXPECT_TRUE(absent);
}

// Result lines carry their own CR LF: the bytes must arrive unchanged, not
// with a second CR.
TEST_F(PlatformWindows, ResultBytesAreWrittenUnchanged) {
  File result = new_file("New.txt");
  ASSERT_TRUE(is_open(result));
  const std::string lines = "1 \t 2 \r\n3\n\x1a\r\n";
  ASSERT_TRUE(write_file(result, lines.data(), lines.size()));
  EXPECT_EQ(static_cast<std::int64_t>(lines.size()), file_info(result).length);
  EXPECT_TRUE(close_file(result));
  EXPECT_EQ(lines, read("New.txt"));
}

// A new file made beside Data.txt to take its place, as a run makes one
// for an old result, and what was looked at to make it.
struct Replacing {
  char target[PATH_ROOM] = {};
  char made[PATH_ROOM] = {};
  File folder = NO_FILE;
  FileInfo old = {};
  File replacement = NO_FILE;  // open for writing
  FileInfo new_one = {};
  SystemError error = {};
};

void begin_replacing(Replacing& r) {
  r.old = file_info("Data.txt");
  r.replacement = create_replacement("Data.txt", r.folder, r.target, r.made, r.error);
  ASSERT_TRUE(is_open(r.replacement));
  r.new_one = file_info(r.replacement);
}

TEST_F(PlatformWindows, AReplacementTakesTheOldFilesPlaceWhole) {
  Replacing r;
  ASSERT_NO_FATAL_FAILURE(begin_replacing(r));
  // The old file by the path the system knows it by, and the new one
  // beside it.
  EXPECT_TRUE(std::string(r.target).ends_with("\\Data.txt")) << r.target;
  EXPECT_TRUE(std::filesystem::equivalent(r.target, "Data.txt")) << r.target;
  EXPECT_EQ(0, std::string(r.made).find(std::string(r.target) + ".tarnvale-")) << r.made;
  ASSERT_TRUE(write_file(r.replacement, "new\r\n", 5));
  ASSERT_TRUE(close_file(r.replacement));
  EXPECT_EQ("0 1\r\n", read("Data.txt"));
  EXPECT_EQ(Replacement::done, replace_file(r.folder, r.made, r.new_one, r.target, r.old, r.error));
  EXPECT_EQ("new\r\n", read("Data.txt"));
  EXPECT_FALSE(file_info(r.made).exists);
}

// An editor or a virus scanner that holds the old file without letting it
// be deleted: the old file stays whole, and so do the new results under
// their own name, and the replacement says it was held (result_files
// waits a moment and tries again).
TEST_F(PlatformWindows, AnOldFileHeldByAnotherProgramIsLeftWhole) {
  Replacing r;
  ASSERT_NO_FATAL_FAILURE(begin_replacing(r));
  ASSERT_TRUE(write_file(r.replacement, "new\r\n", 5));
  ASSERT_TRUE(close_file(r.replacement));
  const HANDLE holder = CreateFileW(L"Data.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, holder);
  EXPECT_EQ(Replacement::held, replace_file(r.folder, r.made, r.new_one, r.target, r.old, r.error));
  CloseHandle(holder);
  EXPECT_EQ("0 1\r\n", read("Data.txt"));
  EXPECT_EQ("new\r\n", read(r.made));
}

// Windows has no exchange of two names that could be undone: the names
// are checked right before the replacement, and only the file the run made
// takes only the place of the file it looked at.
TEST_F(PlatformWindows, OnlyTheFileMadeTakesOnlyThePlaceOfTheFileLookedAt) {
  Replacing r;
  ASSERT_NO_FATAL_FAILURE(begin_replacing(r));
  ASSERT_TRUE(close_file(r.replacement));
  // Another program saved over the old file meanwhile.
  const FileInfo other = file_info("Other.txt");
  ASSERT_TRUE(MoveFileExW(L"Other.txt", L"Data.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Replacement::old_changed,
            replace_file(r.folder, r.made, r.new_one, r.target, r.old, r.error));
  EXPECT_TRUE(same_file(other, file_info("Data.txt")));
  EXPECT_TRUE(same_file(r.new_one, file_info(r.made)));
  // Another program removed the new file.
  ASSERT_TRUE(remove_file_in(r.folder, r.made, r.error));
  EXPECT_EQ(Replacement::made_gone,
            replace_file(r.folder, r.made, r.new_one, r.target, other, r.error));
  EXPECT_TRUE(same_file(other, file_info("Data.txt")));
}

TEST_F(PlatformWindows, InputAndResultShareOneFileWithOtherPrograms) {
  File input = open_input("Data.txt");
  File result = existing_for_writing("Data.txt");
  ASSERT_TRUE(is_open(input));
  ASSERT_TRUE(is_open(result));
  const HANDLE other = CreateFileW(L"Data.txt", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, other);
  CloseHandle(other);
  close_file(result);
  close_file(input);
}

// The name's bytes are taken in the code page the user typed them in.
TEST_F(PlatformWindows, ANonAsciiNameReachesTheFileSystemAsTyped) {
  UINT code_page = GetConsoleCP();
  if (code_page == 0) code_page = GetACP();
  const wchar_t wide_name[] = L"Ma\u00DF\u00E9.txt";
  char typed[64];
  BOOL lossy = FALSE;
  const int length =
      WideCharToMultiByte(code_page, 0, wide_name, -1, typed, sizeof typed, nullptr, &lossy);
  if (length == 0 || lossy) GTEST_SKIP() << "code page " << code_page << " lacks these letters";

  File result = new_file(typed);
  close_file(result);
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(wide_name));
  EXPECT_TRUE(file_info(typed).exists);
  EXPECT_TRUE(remove_file_in(NO_FILE, typed, error));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(wide_name));
}

TEST_F(PlatformWindows, RemovingAFileTwiceFailsTheSecondTime) {
  EXPECT_TRUE(remove_file_in(NO_FILE, "Other.txt", error));
  EXPECT_FALSE(file_info("Other.txt").exists);
  EXPECT_FALSE(remove_file_in(NO_FILE, "Other.txt", error));
}

// Answers piped in end when the writer closes its end: ReadFile reports a
// broken pipe, which is the end of the answers, not a read error.
TEST(PlatformWindowsPipe, AClosedWriterEndsTheReadingLikeTheEndOfAFile) {
  HANDLE reading, writing;
  ASSERT_TRUE(CreatePipe(&reading, &writing, nullptr, 0));
  DWORD written;
  ASSERT_TRUE(WriteFile(writing, "3 2\r\n", 5, &written, nullptr));
  CloseHandle(writing);
  File pipe = {reinterpret_cast<std::intptr_t>(reading)};
  EXPECT_EQ(FileKind::other, file_info(pipe).kind);
  char buffer[16];
  ASSERT_EQ(5, read_file(pipe, buffer, sizeof buffer));
  EXPECT_EQ("3 2\r\n", std::string(buffer, 5));
  EXPECT_EQ(0, read_file(pipe, buffer, sizeof buffer));
  close_file(pipe);
}

TEST(PlatformWindowsPipe, WritingToAPipeWhoseReaderHasGoneFails) {
  HANDLE reading, writing;
  ASSERT_TRUE(CreatePipe(&reading, &writing, nullptr, 0));
  CloseHandle(reading);
  File pipe = {reinterpret_cast<std::intptr_t>(writing)};
  EXPECT_FALSE(write_file(pipe, "1 \r\n", 4));
  close_file(pipe);
}

TEST(PlatformWindowsKey, WithoutAConsoleTheWaitEndsAtOnce) {
  FreeConsole();  // whatever console ran the test, this process has none now
  EXPECT_EQ(-1, wait_for_key());
}

}  // namespace
