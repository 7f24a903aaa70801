// End-to-end runs of the built tool where something goes wrong: a result
// name holds its old content or the complete new results, never a mix and
// never part of either; nothing the run made outlives an interruption; and
// no failure is reported as success.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "test_support_tool.h"

namespace {

namespace fs = std::filesystem;

const std::string OLD_FILTERED = "old filtered results\r\n";
const std::string OLD_RESIDUAL = "old residual results\r\n";

// A signal of `count` samples.
std::string ramp(int count) {
  std::string samples;
  for (int i = 0; i < count; ++i)
    samples += std::to_string(i) + " " + std::to_string(i % 100) + ".5\n";
  return samples;
}

std::string interrupted(const std::string& name, const std::string& outcome) {
  return "\n Interrupted: file " + name + " " + outcome + " \n";
}

class ResultSafetyTest : public ::testing::Test {
 public:
  void SetUp() override { folder.write("in.txt", "0 1\n0.5 2\n1.0 3\n"); }
  bool exists(const std::string& name) { return fs::exists(folder.file(name)); }
  // The results of a run that went right, for comparison.
  void write_reference(const std::string& answers_after_names) {
    ASSERT_EQ(1, run_tool(folder.path(), "in.txt ref_f ref_r " + answers_after_names).exit_status);
  }
  std::int64_t size_of_partial_file() {
    const std::vector<std::string> partial = partial_files(folder);
    return partial.size() == 1 ? static_cast<std::int64_t>(fs::file_size(folder.file(partial[0])))
                               : -1;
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

class AbandonedDialogueTest : public ResultSafetyTest,
                              public ::testing::WithParamInterface<AbandonCase> {};

// The old results f and r stay as they were; new ones (n) are removed, and
// so is whatever the run made beside the old ones.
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
  EXPECT_EQ(std::vector<std::string>{}, partial_files(folder));
}

INSTANTIATE_TEST_SUITE_P(
    ResultSafety, AbandonedDialogueTest,
    ::testing::Values(AbandonCase{"AnswersEndAtTheWindowPrompt", "in.txt f r\n", 2},
                      AbandonCase{"AnswersEndAfterANewResult", "in.txt n\n", 2},
                      AbandonCase{"AnswersEndAfterOldAndNewResults", "in.txt f n 4\n", 2},
                      // A typo shifts the answers: f becomes the input, r and 5
                      // the results, 1 the window; then the answers run out.
                      AbandonCase{"MistypedInputShiftsTheAnswers", "inn.txt f r 5 1\n", 2},
                      AbandonCase{"InputCannotBeRead", "f n 3 1\n", 4, true}),
    case_name<AbandonCase>);

std::string signal_case_name(const ::testing::TestParamInfo<int>& signal_case) {
  return signal_name(signal_case.param);
}

class InterruptedRunTest : public ResultSafetyTest, public ::testing::WithParamInterface<int> {};

// Answers `answers` with an old result f and a new one n, waits for `moment`
// on the console, and sends the test's signal there.
ToolRun interrupt_at(ResultSafetyTest& test, const std::string& answers, const std::string& moment,
                     int signal_number) {
  test.folder.write("f", OLD_FILTERED);
  ToolSession session(test.folder.path());
  session.answer(answers);
  EXPECT_TRUE(session.wait_for(moment));
  session.signal(signal_number);
  return session.finish();
}

// Sends `signal_number` at the window prompt, after an old result f and a
// new one n: the run ends by the signal, f is kept as it was, n and
// whatever was made beside f are removed, and the console says so last.
void expect_ended_at_the_window_prompt(ResultSafetyTest& test, int signal_number) {
  const ToolRun result = interrupt_at(test, "in.txt f n\n", WINDOW_PROMPT, signal_number);
  EXPECT_EQ(128 + signal_number, result.exit_status) << result.console;
  EXPECT_EQ(OLD_FILTERED, test.folder.read("f"));
  EXPECT_FALSE(test.exists("n"));
  EXPECT_EQ(std::vector<std::string>{}, partial_files(test.folder));
  EXPECT_TRUE(result.console.ends_with(WINDOW_PROMPT + interrupted("f", "is kept as it was.") +
                                       interrupted("n", "is removed.")))
      << result.console;
}

TEST_P(InterruptedRunTest, AtAPromptKeepsOldResultsAndRemovesNewOnes) {
  SKIP_WITHOUT(ToolFeature::signals);
  expect_ended_at_the_window_prompt(*this, GetParam());
}

// A name that holds bytes a terminal acts on (clear the screen, set the
// window's title) is shown safely where the interruption names it; the
// dialogue's own lines echo it as typed.
TEST_F(ResultSafetyTest, InterruptionShowsNamesSafely) {
  SKIP_WITHOUT(ToolFeature::signals);
  SKIP_WITHOUT(ToolFeature::control_bytes_in_names);
  ToolSession session(folder.path());
  session.answer("in.txt f \x1b[2J\x1b]0;x\x07\n");
  ASSERT_TRUE(session.wait_for(WINDOW_PROMPT));
  session.signal(INTERRUPTING_SIGNALS[0]);
  const ToolRun result = session.finish();
  EXPECT_TRUE(result.console.ends_with(WINDOW_PROMPT + interrupted("f", "is removed.") +
                                       interrupted("\\x1B[2J\\x1B]0;x\\x07", "is removed.")))
      << result.console;
}

// A long filter has written no line yet: old results whole, new ones
// removed, and the console says so.
TEST_P(InterruptedRunTest, BeforeTheFirstLineKeepsOldResultsAndRemovesNewOnes) {
  SKIP_WITHOUT(ToolFeature::signals);
  folder.write("five.txt", "0 1\n1 2\n2 3\n3 4\n4 5\n");
  // Minutes of filtering.
  const ToolRun result =
      interrupt_at(*this, "five.txt f n 3 2000000000\n", report(1, 4), GetParam());
  EXPECT_EQ(128 + GetParam(), result.exit_status) << result.console;
  EXPECT_EQ(OLD_FILTERED, folder.read("f"));
  EXPECT_FALSE(exists("n"));
  EXPECT_EQ(std::vector<std::string>{}, partial_files(folder));
  EXPECT_TRUE(result.console.ends_with(report(1, 4) + interrupted("f", "is kept as it was.") +
                                       interrupted("n", "is removed.")))
      << result.console;
}

INSTANTIATE_TEST_SUITE_P(ResultSafety, InterruptedRunTest,
                         ::testing::ValuesIn(INTERRUPTING_SIGNALS), signal_case_name);

// Another process may send a signal that shares its number with a fault,
// or with a closed pipe or a file size limit: it ends the run like any
// other sent signal, with the repair, and is not swallowed.
TEST_F(ResultSafetyTest, SignalsOfFaultsAndFailedWritesSentAtAPromptEndTheRun) {
  SKIP_WITHOUT(ToolFeature::signals);
  for (const int signal_number : SIGNALS_ALSO_RAISED_BY_THE_SYSTEM) {
    SCOPED_TRACE("SIG" + signal_name(signal_number));
    expect_ended_at_the_window_prompt(*this, signal_number);
  }
}

// The moments of writing, made certain by a named pipe as one result file
// that the test reads only so far: the tool is held in a write there, with
// the other result, a regular file that held old content, a known way into
// its new content.
struct WritingCase {
  const char* name;
  bool filtered_is_the_pipe;
  std::size_t pipe_bytes_read;   // before the test stops reading
  bool other_has_taken_a_block;  // where the other file's new content has come
  std::size_t old_size;          // of the other file's old content
};

void PrintTo(const WritingCase& c, std::ostream* out) { *out << c.name; }

class WritingInterruptedTest : public ResultSafetyTest,
                               public ::testing::WithParamInterface<std::tuple<WritingCase, int>> {
};

// Whatever ends the run while it writes, even a kill no handler sees, the
// regular result keeps its old content byte for byte.
TEST_P(WritingInterruptedTest, LeavesTheOldContentWhole) {
  SKIP_WITHOUT(ToolFeature::named_pipes);
  SKIP_WITHOUT(ToolFeature::signals);
  const auto& [c, signal_number] = GetParam();
  // A constant: every line of both files is 32 bytes long, so the filtered
  // block fills first and is handed over before the residual one.
  std::string constant;
  for (int i = 0; i < 200'000; ++i) constant += std::to_string(i) + " 2.5\n";
  folder.write("in.txt", constant);
  const std::string pipe_name = c.filtered_is_the_pipe ? "f" : "r";
  const std::string other_name = c.filtered_is_the_pipe ? "r" : "f";
  const std::string old_content(c.old_size, 'x');
  folder.write(other_name, old_content);
  ASSERT_TRUE(make_named_pipe(folder.file(pipe_name)));
  NamedPipeReader pipe(folder.file(pipe_name));
  ToolSession session(folder.path());
  session.answer("in.txt f r 3 1\n");
  if (c.pipe_bytes_read > 0) {
    ASSERT_TRUE(pipe.read_at_least(c.pipe_bytes_read));
  }
  // The pipe full and unread: the tool is held in a write there.
  ASSERT_TRUE(wait_until([&] { return pipe.bytes_waiting() >= 65536; }));
  if (c.other_has_taken_a_block) {
    ASSERT_TRUE(wait_until([&] { return size_of_partial_file() > 1'000'000; }));
  } else {
    ASSERT_EQ(0, size_of_partial_file());
  }
  EXPECT_EQ(old_content, folder.read(other_name));
  session.signal(signal_number);
  const ToolRun result = session.finish();
  EXPECT_EQ(128 + signal_number, result.exit_status) << result.console;
  EXPECT_TRUE(old_content == folder.read(other_name)) << "the old content changed";
  if (signal_number == KILL_SIGNAL) return;  // the new file may stay: nothing saw the end
  EXPECT_EQ(std::vector<std::string>{}, partial_files(folder));
  EXPECT_NE(std::string::npos, result.console.find(interrupted(other_name, "is kept as it was.")));
  EXPECT_NE(std::string::npos,
            result.console.find(interrupted(pipe_name, "has taken part of the results.")));
}

std::vector<int> interrupting_and_kill() {
  std::vector<int> signals = INTERRUPTING_SIGNALS;
  if (KILL_SIGNAL != 0) signals.push_back(KILL_SIGNAL);
  return signals;
}

INSTANTIATE_TEST_SUITE_P(
    ResultSafety, WritingInterruptedTest,
    ::testing::Combine(
        ::testing::Values(WritingCase{"FilteredHeldInItsFirstWrite", true, 0, false, 3'000'000},
                          WritingCase{"ResidualHeldInItsFirstWrite", false, 0, true, 100},
                          WritingCase{"FilteredHeldInALaterWrite", true, 3 << 19, true,
                                      10'000'000}),
        ::testing::ValuesIn(interrupting_and_kill())),
    [](const ::testing::TestParamInfo<std::tuple<WritingCase, int>>& param) {
      return std::string(std::get<0>(param.param).name) + signal_name(std::get<1>(param.param));
    });

// When one result cannot be written, the other is still written whole, and
// only the failed one is named.
TEST_F(ResultSafetyTest, OneFullResultLeavesTheOtherComplete) {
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

// A full disk: the result whose write fails first gives its space back at
// once, so the other, which the space left holds, completes.
TEST_F(ResultSafetyTest, AFullDiskFailsOnlyTheResultThatMetIt) {
  fs::create_directory(folder.file("small"));
  if (const char* why_not = mount_small_file_system(folder.file("small"), 2 << 20))
    GTEST_SKIP() << why_not;
  struct Unmount {
    std::string path;
    ~Unmount() { unmount(path); }
  } unmount_at_the_end{folder.file("small")};
  folder.write("in.txt", ramp(50'000));  // 1.6 MB in each result
  write_reference("3 1\n");
  folder.write("small/f", "old f\n");
  folder.write("small/r", "old r\n");
  const ToolRun result = run_tool(folder.path(), "in.txt small/f small/r 3 1\n");
  EXPECT_EQ(3, result.exit_status) << result.console;
  const bool filtered_failed =
      result.console.find("\n Failed to write file: small/f \n") != std::string::npos;
  const bool residual_failed =
      result.console.find("\n Failed to write file: small/r \n") != std::string::npos;
  EXPECT_NE(filtered_failed, residual_failed) << result.console;
  if (filtered_failed) {
    EXPECT_EQ("old f\n", folder.read("small/f"));
    EXPECT_TRUE(folder.read("ref_r") == folder.read("small/r")) << "the residual is not complete";
  } else {
    EXPECT_EQ("old r\n", folder.read("small/r"));
    EXPECT_TRUE(folder.read("ref_f") == folder.read("small/f")) << "the filtered is not complete";
  }
  // Nothing the run made outlives it: the failed result's file is gone.
  EXPECT_EQ(2u,
            std::distance(fs::directory_iterator(folder.file("small")), fs::directory_iterator()));
}

// A folder where files may be made but none removed (chattr +a), made so
// after the names were typed: a result whose write fails stays, and the
// tool says which file stays and why instead of that it is removed.
TEST_F(ResultSafetyTest, AResultThatCannotBeRemovedIsNamed) {
  SKIP_WITHOUT(ToolFeature::file_size_limit);
  fs::create_directory(folder.file("d"));
  for (const bool old_results : {false, true}) {
    SCOPED_TRACE(old_results ? "old results" : "new results");
    if (old_results) {
      folder.write("d/f", OLD_FILTERED);
      folder.write("d/r", OLD_RESIDUAL);
    }
    folder.write("in.txt", ramp(50'000));
    ToolOptions limited;
    limited.file_size_limit = 100'000;
    ToolSession session(folder.path(), limited);
    session.answer("in.txt d/f d/r\n");
    ASSERT_TRUE(session.wait_for(WINDOW_PROMPT));
    const AppendOnlyFolder append_only(folder.file("d"));
    if (append_only.why_not() != nullptr) GTEST_SKIP() << append_only.why_not();
    session.answer("3 1\n");
    const ToolRun result = session.finish();
    EXPECT_EQ(3, result.exit_status) << result.console;
    EXPECT_NE(std::string::npos, result.console.find("\n Failed to write file: d/f \n"));
    EXPECT_NE(std::string::npos, result.console.find("\n Failed to write file: d/r \n"));
    EXPECT_EQ(std::string::npos, result.errors.find("It is removed")) << result.errors;
    EXPECT_EQ(std::string::npos, result.errors.find("It is left as it was")) << result.errors;
    // A file the run created is named as typed; one made beside an old
    // file by its whole path.
    std::vector<std::string> staying = {"d/f", "d/r"};
    if (old_results) {
      EXPECT_EQ(OLD_FILTERED, folder.read("d/f"));
      EXPECT_EQ(OLD_RESIDUAL, folder.read("d/r"));
      staying.clear();
      for (const auto& entry : fs::directory_iterator(folder.file("d")))
        if (entry.path().filename().string().find(".tarnvale-") != std::string::npos)
          staying.push_back(fs::canonical(entry.path()).generic_string());
      EXPECT_EQ(2u, staying.size());
    }
    for (const std::string& name : staying)
      EXPECT_NE(std::string::npos,
                result.errors.find("tarnvale: " + name + " could not be removed: "))
          << name << " is not named in\n"
          << result.errors;
  }
}

// The same, when the run is interrupted: the repair, which can neither
// format nor ask the system for its words, names the file that stays and
// says why in words of its own.
TEST_F(ResultSafetyTest, AnInterruptedResultThatCannotBeRemovedIsNamed) {
  SKIP_WITHOUT(ToolFeature::named_pipes);
  SKIP_WITHOUT(ToolFeature::signals);
  fs::create_directory(folder.file("d"));
  folder.write("in.txt", ramp(100'000));
  ASSERT_TRUE(make_named_pipe(folder.file("p")));
  NamedPipeReader pipe(folder.file("p"));
  ToolSession session(folder.path());
  // Made append-only once the names are typed, which would refuse d/n.
  session.answer("in.txt d/n p\n");
  ASSERT_TRUE(session.wait_for(WINDOW_PROMPT));
  const AppendOnlyFolder append_only(folder.file("d"));
  if (append_only.why_not() != nullptr) GTEST_SKIP() << append_only.why_not();
  session.answer("3 1\n");
  // The pipe full and unread: the tool is held in a write there.
  ASSERT_TRUE(wait_until([&] { return pipe.bytes_waiting() >= 65536; }));
  session.signal(INTERRUPTING_SIGNALS[0]);
  const ToolRun result = session.finish();
  EXPECT_EQ(128 + INTERRUPTING_SIGNALS[0], result.exit_status) << result.console;
  EXPECT_NE(std::string::npos, result.console.find(interrupted("d/n", "could not be removed.")))
      << result.console;
  EXPECT_NE(std::string::npos,
            result.errors.find("tarnvale: d/n could not be removed: permission denied. It holds"
                               " part of the results.\n"))
      << result.errors;
  EXPECT_TRUE(exists("d/n"));
}

// Another program changes the run's files while it writes (the moment made
// certain by a named pipe as the residual, read only so far): the run
// renames only the file it made, into the place it made it for, and says
// truthfully where the results are.
enum class Meddling {
  removes_the_new_file,
  replaces_the_new_file,
  replaces_the_old_file,
  makes_the_folder_read_only
};

struct MeddlingCase {
  const char* name;
  Meddling meddling;
  const char* told;  // on standard error
  // The old file lies far down a chain of folders, through a link: its
  // path is longer than any message of a fixed size would hold.
  bool deep = false;
};

void PrintTo(const MeddlingCase& c, std::ostream* out) { *out << c.name; }

class MeddlingTest : public ResultSafetyTest, public ::testing::WithParamInterface<MeddlingCase> {};

TEST_P(MeddlingTest, OnlyTheRunsOwnFileTakesOnlyItsPlace) {
  SKIP_WITHOUT(ToolFeature::named_pipes);
  const MeddlingCase& c = GetParam();
  ToolOptions options;
  if (c.meddling == Meddling::makes_the_folder_read_only) {
    SKIP_WITHOUT(ToolFeature::unprivileged_user);
    SKIP_WITHOUT(ToolFeature::permission_bits);
    options.user = ToolUser::unprivileged;  // the superuser may write a read-only folder
  }
  std::string constant;  // every line 32 bytes long
  for (int i = 0; i < 100'000; ++i) constant += std::to_string(i) + " 2.5\n";
  folder.write("in.txt", constant);
  write_reference("3 1\n");
  std::string old_name = "f";
  if (c.deep) {
    SKIP_WITHOUT(ToolFeature::symbolic_links);
    std::string deep;
    for (char letter = 'a'; letter < 'a' + 14; ++letter) deep += std::string(250, letter) + "/";
    fs::create_directories(folder.file(deep));
    old_name = deep + "f";
  }
  folder.write(old_name, OLD_FILTERED);
  if (c.deep) fs::create_symlink(folder.file(old_name), folder.file("f"));
  const fs::path old_folder = fs::path(folder.file(old_name)).parent_path();
  const auto made_files = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(old_folder))
      if (entry.path().filename().string().find(".tarnvale-") != std::string::npos)
        found.push_back(fs::canonical(entry.path()).generic_string());
    return found;
  };
  ASSERT_TRUE(make_named_pipe(folder.file("r")));
  fs::permissions(folder.path(), fs::perms::all);
  fs::permissions(folder.file("r"), fs::perms::all);
  fs::permissions(folder.file(old_name), fs::perms::all);
  // The user's own file: another user's would keep its owner only when the
  // superuser replaces it.
  if (options.user == ToolUser::unprivileged) give_to_unprivileged_user(folder.file(old_name));
  NamedPipeReader pipe(folder.file("r"));
  ToolSession session(folder.path(), options);
  session.answer("in.txt f r 3 1\n");
  // The pipe full and unread: the tool is held in a write there.
  ASSERT_TRUE(wait_until([&] { return pipe.bytes_waiting() >= 65536; }));
  ASSERT_EQ(1u, made_files().size());
  const std::string made = made_files()[0];
  switch (c.meddling) {
    case Meddling::removes_the_new_file:
      fs::remove(made);
      break;
    case Meddling::replaces_the_new_file:
      folder.write("other", "another program's file\n");
      fs::rename(folder.file("other"), made);
      break;
    case Meddling::replaces_the_old_file:
      folder.write("saved", "saved meanwhile\n");
      fs::rename(folder.file("saved"), folder.file(old_name));
      break;
    case Meddling::makes_the_folder_read_only:
      fs::permissions(old_folder,
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      break;
  }
  ASSERT_TRUE(pipe.read_at_least(100'000 * 32));
  const ToolRun result = session.finish();
  fs::permissions(old_folder, fs::perms::all);
  EXPECT_EQ(3, result.exit_status) << result.console;
  EXPECT_NE(std::string::npos, result.console.find("\n Failed to write file: f \n"));
  EXPECT_EQ(std::string::npos, result.console.find("Calculation complete"));
  EXPECT_NE(std::string::npos, result.errors.find(c.told)) << result.errors;
  switch (c.meddling) {
    case Meddling::removes_the_new_file:
      EXPECT_EQ(OLD_FILTERED, folder.read(old_name));
      EXPECT_EQ(std::vector<std::string>{}, made_files());
      break;
    case Meddling::replaces_the_new_file:
      EXPECT_EQ(OLD_FILTERED, folder.read(old_name));
      EXPECT_EQ("another program's file\n", folder.read(made.substr(folder.path().size() + 1)));
      EXPECT_NE(std::string::npos, result.errors.find(made)) << result.errors;
      break;
    case Meddling::replaces_the_old_file:
    case Meddling::makes_the_folder_read_only:
      EXPECT_EQ(c.meddling == Meddling::replaces_the_old_file ? "saved meanwhile\n" : OLD_FILTERED,
                folder.read(old_name));
      EXPECT_TRUE(folder.read("ref_f") == folder.read(made.substr(folder.path().size() + 1)))
          << "not the complete results";
      // The whole path, however long.
      EXPECT_NE(std::string::npos,
                result.errors.find("tarnvale: The complete results are in " + made + ": "))
          << result.errors;
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ResultSafety, MeddlingTest,
    ::testing::Values(MeddlingCase{"RemovesTheNewFile", Meddling::removes_the_new_file,
                                   " was removed or replaced by another program."},
                      MeddlingCase{"ReplacesTheNewFile", Meddling::replaces_the_new_file,
                                   " is not the file this run made: it is left alone."},
                      MeddlingCase{"ReplacesTheOldFile", Meddling::replaces_the_old_file,
                                   ": f was changed by another program meanwhile"},
                      MeddlingCase{"ReplacesTheOldFileFarDown", Meddling::replaces_the_old_file,
                                   ": f was changed by another program meanwhile", true},
                      MeddlingCase{"MakesTheFolderReadOnly", Meddling::makes_the_folder_read_only,
                                   ": f could not be replaced ("}),
    case_name<MeddlingCase>);

// A limit on file sizes (ulimit -f) is a write error like a full disk: the
// tool says so for each file, and each keeps what it held before, or, new,
// is gone.
TEST_F(ResultSafetyTest, FileSizeLimitLeavesEachResultAsItWas) {
  SKIP_WITHOUT(ToolFeature::file_size_limit);
  folder.write("in.txt", ramp(100'000));  // 3.2 MB in each result
  ToolOptions limited;
  limited.file_size_limit = 1'500'000;
  for (const bool old_results : {true, false}) {
    SCOPED_TRACE(old_results ? "old results" : "new results");
    if (old_results) {
      folder.write("f", OLD_FILTERED);
      folder.write("r", OLD_RESIDUAL);
    } else {
      fs::remove(folder.file("f"));
      fs::remove(folder.file("r"));
    }
    const ToolRun result = run_tool(folder.path(), "in.txt f r 3 1\n", limited);
    EXPECT_EQ(3, result.exit_status) << result.console;
    EXPECT_NE(std::string::npos, result.console.find("\n Failed to write file: f \n"));
    EXPECT_NE(std::string::npos, result.console.find("\n Failed to write file: r \n"));
    EXPECT_EQ(old_results, exists("f"));
    EXPECT_EQ(old_results, exists("r"));
    if (old_results) {
      EXPECT_EQ(OLD_FILTERED, folder.read("f"));
      EXPECT_EQ(OLD_RESIDUAL, folder.read("r"));
    }
    EXPECT_EQ(std::vector<std::string>{}, partial_files(folder));
  }
}

// A result name that is a link to nothing: the file it names is created
// when the name is typed; it holds the results when the run completes and
// goes again when it does not. The link stays a link either way.
TEST_F(ResultSafetyTest, ResultThroughALinkToNothing) {
  SKIP_WITHOUT(ToolFeature::symbolic_links);
  write_reference("3 1\n");
  fs::create_symlink("results_f.txt", folder.file("f.txt"));
  EXPECT_EQ(2, run_tool(folder.path(), "in.txt f.txt r.txt\n").exit_status);
  EXPECT_FALSE(exists("results_f.txt"));
  EXPECT_FALSE(exists("r.txt"));
  EXPECT_TRUE(fs::is_symlink(folder.file("f.txt")));

  EXPECT_EQ(1, run_tool(folder.path(), "in.txt f.txt r.txt 3 1\n").exit_status);
  EXPECT_EQ(folder.read("ref_f"), folder.read("results_f.txt"));
  EXPECT_TRUE(fs::is_symlink(folder.file("f.txt")));
}

TEST_F(ResultSafetyTest, ReplacedResultsKeepTheirPermissions) {
  SKIP_WITHOUT(ToolFeature::permission_bits);
  const fs::perms owner_rw_group_r =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  folder.write("f", OLD_FILTERED);
  fs::permissions(folder.file("f"), owner_rw_group_r);
  ASSERT_EQ(1, run_tool(folder.path(), "in.txt f r 3 1\n").exit_status);
  EXPECT_NE(OLD_FILTERED, folder.read("f"));
  EXPECT_EQ(owner_rw_group_r, fs::status(folder.file("f")).permissions() & fs::perms::all);
}

// A file with other names would be parted from them by a new file in its
// place: it is refused when its name is typed, and asked for again.
TEST_F(ResultSafetyTest, ResultWithHardLinksIsRefusedAndAskedForAgain) {
  folder.write("f", OLD_FILTERED);
  fs::create_hard_link(folder.file("f"), folder.file("g"));
  const ToolRun result = run_tool(folder.path(), "in.txt f h r 3 1\n");
  EXPECT_EQ(OPENING + opened("in.txt") + RESULT_PROMPT +
                "\n File: f has other names (hard links) and must not be replaced. \n" +
                RESULT_PROMPT + RESULT_PROMPT + WINDOW_PROMPT + PASSES_PROMPT + report(1, 2) +
                CLOSING,
            result.console);
  EXPECT_EQ(OLD_FILTERED, folder.read("f"));
  EXPECT_EQ(OLD_FILTERED, folder.read("g"));
}

// What the user may not write, where no new file can be made beside it,
// or where no new file may take its place (a sticky folder such as /tmp,
// and a file of another user in it), is refused when the name is typed,
// not after the calculation.
TEST_F(ResultSafetyTest, ResultsTheUserMayNotReplaceAreRefused) {
  SKIP_WITHOUT(ToolFeature::unprivileged_user);
  SKIP_WITHOUT(ToolFeature::permission_bits);
  const fs::perms read_only =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms read_write = fs::perms::owner_read | fs::perms::owner_write |
                               fs::perms::group_read | fs::perms::group_write |
                               fs::perms::others_read | fs::perms::others_write;
  folder.write("read-only", OLD_FILTERED);
  fs::permissions(folder.file("read-only"), read_only);
  fs::create_directory(folder.file("locked"));
  folder.write("locked/f", OLD_FILTERED);
  fs::permissions(folder.file("locked/f"), read_write);
  fs::permissions(folder.file("locked"), fs::perms::all & ~fs::perms::owner_write &
                                             ~fs::perms::group_write & ~fs::perms::others_write);
  fs::create_directory(folder.file("sticky"));
  folder.write("sticky/f", OLD_FILTERED);
  fs::permissions(folder.file("sticky/f"), read_write);
  fs::permissions(folder.file("sticky"), fs::perms::all | fs::perms::sticky_bit);
  fs::permissions(folder.path(), fs::perms::all);
  ToolOptions as_ordinary_user;
  as_ordinary_user.user = ToolUser::unprivileged;
  const ToolRun result =
      run_tool(folder.path(), "in.txt read-only locked/f sticky/f f r 3 1\n", as_ordinary_user);
  EXPECT_EQ(
      run_after_refusals({.first_result = {cannot_create("read-only"), cannot_create("locked/f"),
                                           cannot_create("sticky/f")}}),
      result.console);
  EXPECT_NE(std::string::npos,
            result.errors.find(" A new file may not take the place of sticky/f: "))
      << result.errors;
  for (const char* name : {"read-only", "locked/f", "sticky/f"})
    EXPECT_EQ(OLD_FILTERED, folder.read(name)) << name;
  EXPECT_EQ(std::vector<std::string>{}, partial_files(folder));
}

// Standard output left non-blocking by the caller, its reader late: the
// tool waits for the reader instead of taking the console for lost.
TEST_F(ResultSafetyTest, NonBlockingConsoleReadLateLosesNothing) {
  SKIP_WITHOUT(ToolFeature::slow_console_reader);
  // Enough failed names that the dialogue says far more than the pipe holds.
  const std::string missing_name(200, 'm');
  std::string answers, expected = OPENING;
  for (int i = 0; i < 40; ++i) {
    answers += missing_name + "\n";
    expected += "\n Failed to open file: " + missing_name + " \n" + RETRY_INPUT;
  }
  folder.write("answers", answers + "in.txt f r 3 1\n");
  ToolOptions slow;
  slow.answers_file = "answers";
  slow.console_capacity = 4096;
  ToolSession session(folder.path(), slow);
  // The pipe as full as the tool's messages make it, nothing read, and the
  // tool still: it has met the full pipe.
  ASSERT_TRUE(
      wait_until([&] { return session.console_waiting() > 4096 - 300 && session.is_still(); }));
  const ToolRun result = session.finish();
  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ(expected + opened("in.txt") + RESULT_PROMPT + RESULT_PROMPT + WINDOW_PROMPT +
                PASSES_PROMPT + report(1, 2) + CLOSING,
            result.console);
}

TEST_F(ResultSafetyTest, ResultsMayNotBeTheStandardStreams) {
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

TEST_F(ResultSafetyTest, InputThatCannotBeReadIsReportedWithItsOwnStatus) {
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
  EXPECT_EQ(std::vector<std::string>{}, partial_files(folder));
}

// As `yes | tarnvale | head` leaves it: answers without end, and the
// reader of the prompts gone in the middle of the dialogue. The tool must
// not go on asking into the closed pipe; were it to, it would take every
// answer and end only when they run out, with status 2.
TEST_F(ResultSafetyTest, ClosedConsoleEndsAnEndlessDialogue) {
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

TEST_F(ResultSafetyTest, NamedPipeInputWaitsForItsWriter) {
  SKIP_WITHOUT(ToolFeature::named_pipes);
  ASSERT_TRUE(make_named_pipe(folder.file("pipe")));
  ToolSession session(folder.path());
  session.answer("pipe f r 3 1\n");
  ASSERT_TRUE(feed_named_pipe(folder.file("pipe"), "0 1\n1 2\n"));
  const ToolRun result = session.finish();
  EXPECT_EQ(straight_run("pipe", 1, 1), result.console);
}

// A NUL byte would cut the name short: "in" would be opened for "in\0x",
// and "g" created for "g\0h".
TEST_F(ResultSafetyTest, NameWithANulByteIsRefused) {
  folder.write("in", "5 6\n");
  using namespace std::string_literals;
  const ToolRun result = run_tool(folder.path(), "in\0x in.txt g\0h f r 3 1\n"s);
  EXPECT_EQ(
      run_after_refusals({.input = {cannot_open("in")}, .first_result = {cannot_create("g")}}),
      result.console);
  EXPECT_FALSE(exists("g"));
}

}  // namespace
