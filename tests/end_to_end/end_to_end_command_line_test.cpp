// End-to-end runs of the command line for scripts and batches: the same
// bytes as the dialogue, nothing on standard output, a status a script can
// act on, one input's failure stopping no other, and every message naming
// the input it concerns.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support_tool.h"

namespace {

namespace fs = std::filesystem;

using Arguments = std::vector<std::string>;

const std::string PULSE = "0 0\n0.001 0\n0.002 9\n0.003 0\n0.004 0\n";
const std::string CLEAN = "0 1\n0.5 2\n1.0 3\n";

ToolRun run_command(const ScratchFolder& folder, const Arguments& arguments,
                    const std::string& standard_input = "") {
  ToolOptions options;
  options.arguments = arguments;
  return run_tool(folder.path(), standard_input, options);
}

std::vector<std::string> sorted_names(const ScratchFolder& folder) {
  std::vector<std::string> names = folder.names();
  std::sort(names.begin(), names.end());
  return names;
}

// A signal of `count` samples whose amplitudes are not all round.
std::string wobble(int count) {
  std::string samples;
  for (int i = 0; i < count; ++i)
    samples += std::to_string(i) + "e-3 " + std::to_string((i * 37) % 101 - 50) + ".25\r\n";
  return samples;
}

// The command line writes the bytes the dialogue writes for the same input
// and settings, whatever the input's name.
TEST(CommandLineRun, WritesTheDialoguesBytes) {
  const struct {
    std::string input;
    std::string bytes;
    int window;
    int passes;
  } cases[] = {
      {"pulse.txt", PULSE, 3, 1},
      {"run 07.txt", wobble(1000), 31, 7},
      {"Messung_\xc3\xa4.csv", wobble(300), 5, 0},
      {"no_extension", "1 -7.25\n2 1e999\n3 -0\n", 1, 2},
      {"two.dots.dat", wobble(5000), 15, 64},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    folder.write(c.input, c.bytes);
    // The dialogue takes no blanks in a name: it reads a copy.
    folder.write("copy", c.bytes);
    const std::string settings = std::to_string(c.window) + " " + std::to_string(c.passes);
    ASSERT_EQ(1, run_tool(folder.path(), "copy f r " + settings + "\n").exit_status);
    const ToolRun result = run_command(
        folder, {"-w", std::to_string(c.window), "-p", std::to_string(c.passes), c.input});
    EXPECT_EQ(0, result.exit_status) << c.input << result.errors;
    EXPECT_EQ("", result.console) << c.input;
    // A run of no pass has the dialogue's note; any other run says nothing.
    EXPECT_EQ(c.passes == 0, !result.errors.empty()) << result.errors;
    const std::string stem = c.input.substr(0, std::min(c.input.rfind('.'), c.input.size()));
    EXPECT_EQ(folder.read("f"), folder.read(stem + ".filtered.txt")) << c.input;
    EXPECT_EQ(folder.read("r"), folder.read(stem + ".residual.txt")) << c.input;
  }
}

// Named results, standard input and an output folder give the same bytes.
TEST(CommandLineRun, TakesStandardInputNamedResultsAndAnOutputFolder) {
  ScratchFolder folder;
  folder.write("in.txt", wobble(2000));
  ASSERT_EQ(1, run_tool(folder.path(), "in.txt f r 7 3\n").exit_status);
  fs::create_directory(folder.file("out"));
  const ToolRun piped = run_command(
      folder, {"-w", "7", "-p", "3", "--filtered", "pf", "--residual", "pr", "-"}, wobble(2000));
  EXPECT_EQ(0, piped.exit_status) << piped.errors;
  EXPECT_EQ(folder.read("f"), folder.read("pf"));
  EXPECT_EQ(folder.read("r"), folder.read("pr"));
  const ToolRun elsewhere = run_command(folder, {"-w7", "-p3", "-o", "out", "in.txt"});
  EXPECT_EQ(0, elsewhere.exit_status) << elsewhere.errors;
  EXPECT_EQ(folder.read("f"), folder.read("out/in.filtered.txt"));
  EXPECT_EQ(folder.read("r"), folder.read("out/in.residual.txt"));
  EXPECT_EQ("", piped.errors + elsewhere.errors + piped.console + elsewhere.console);
}

// Each input's ending has a status of its own, and a batch's is the
// highest; an input that fails stops no other, and each line of a batch
// names the input it concerns.
TEST(CommandLineRun, EndsWithAStatusAScriptCanActOn) {
  const struct {
    const char* name;
    Arguments arguments;
    int status;
    std::vector<std::string> told;     // each a line of standard error, in order
    std::vector<std::string> written;  // results that hold new lines
  } cases[] = {
      {"Done", {"-w3", "-p1", "a.txt"}, 0, {}, {"a.filtered.txt"}},
      {"NoPass",
       {"-w3", "-p0", "a.txt"},
       0,
       {"tarnvale: No pass is run: the number of passes is 0; it must be 1 or more to filter. The"
        " filtered file holds the input unchanged, and the residual zeros."},
       {"a.filtered.txt"}},
      {"Missing",
       {"-w3", "-p1", "missing.txt"},
       4,
       {"tarnvale: Failed to open file: missing.txt"},
       {}},
      {"StoppedAtText",
       {"-w3", "-p1", "log.txt"},
       6,
       {"tarnvale: Loading stopped at line 3"},
       {"log.filtered.txt"}},
      {"Empty", {"-w3", "-p1", "empty.txt"}, 6, {}, {}},
      {"ResultIsAFolder",
       {"-w3", "-p1", "--filtered", "folder", "--residual", "r.txt", "a.txt"},
       3,
       {"tarnvale: Failed to create file: folder", "tarnvale: folder is a folder, not a file."},
       {}},
      {"BatchGoesOnPastAFailure",
       {"-w3", "-p1", "missing.txt", "a.txt", "b.txt"},
       4,
       {"tarnvale: missing.txt: Failed to open file: missing.txt"},
       {"a.filtered.txt", "b.residual.txt"}},
      {"BatchTakesTheHighest",
       {"-w3", "-p1", "-j1", "log.txt", "missing.txt", "a.txt"},
       6,
       {"tarnvale: log.txt: Loading stopped at line 3",
        "tarnvale: missing.txt: Failed to open file: missing.txt"},
       {"a.filtered.txt", "log.filtered.txt"}},
      {"ExportReadAsItIs", {"--csv", "-w3", "-p1", "export.csv"}, 0, {}, {"export.filtered.txt"}},
      {"ExportThatCannotBeTold",
       {"--csv", "-w3", "-p1", "commas.csv"},
       4,
       {"tarnvale: Whether the commas separate the numbers or are decimal commas cannot be told"},
       {}},
      {"ExportThatStops",
       {"--csv", "-w3", "-p1", "export_with_a_gap.csv"},
       6,
       {"tarnvale: Loading stopped at line 3"},
       {"export_with_a_gap.filtered.txt"}},
      {"ExportWithItsBadLinesSkipped",
       {"--csv", "--skip-bad-lines", "-w3", "-p1", "export_with_a_gap.csv"},
       0,
       {"tarnvale: 1 line that is no row of numbers was skipped: line 3"},
       {"export_with_a_gap.filtered.txt"}},
      {"BatchOfExports",
       {"--csv", "-w3", "-p1", "export.csv", "commas.csv"},
       4,
       {"tarnvale: commas.csv: Whether the commas separate"},
       {"export.filtered.txt"}},
      {"SkipsResultsAmongSeveral",
       {"-w3", "-p1", "a.txt", "old.filtered.txt"},
       0,
       {"tarnvale: old.filtered.txt is skipped: its name is that of a result; given alone, it"
        " is filtered."},
       {"a.filtered.txt"}},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    folder.write("a.txt", PULSE);
    folder.write("b.txt", CLEAN);
    folder.write("log.txt", "0 1\n1 2\n# restarted\n3 4\n");
    folder.write("empty.txt", "");
    folder.write("old.filtered.txt", CLEAN);
    folder.write("export.csv", "\xEF\xBB\xBFZeit;Wert\r\n0,001;1,25\r\n0,002;-0,5\r\n");
    folder.write("export_with_a_gap.csv", "Zeit;Wert\r\n0,001;1,25\r\n0,002;NaN\r\n0,003;2\r\n");
    folder.write("commas.csv", "0,5\n1,5\n");
    fs::create_directory(folder.file("folder"));
    const ToolRun result = run_command(folder, c.arguments);
    EXPECT_EQ(c.status, result.exit_status) << c.name << "\n" << result.errors;
    EXPECT_EQ("", result.console) << c.name;
    std::size_t at = 0;
    for (const std::string& line : c.told) {
      at = result.errors.find(line, at);
      EXPECT_NE(std::string::npos, at) << c.name << ": " << line << "\n" << result.errors;
    }
    if (c.told.empty() && c.status == 0) {
      EXPECT_EQ("", result.errors) << c.name;
    }
    for (const std::string& name : c.written)
      EXPECT_NE(std::string::npos, folder.read(name).find(" \t ")) << c.name << " " << name;
    EXPECT_EQ(CLEAN, folder.read("old.filtered.txt")) << c.name;
    EXPECT_EQ(std::vector<std::string>{}, partial_files(folder)) << c.name;
  }
}

// What is wrong with the command is told before any file is touched.
TEST(CommandLineRun, RefusesWrongCommandsBeforeTouchingAnyFile) {
  const struct {
    Arguments arguments;
    std::string reason;
  } cases[] = {
      {{"-w", "4", "-p", "1", "a.txt"},
       "The window must be an odd number of samples from 1 to 31: 4 is even."},
      {{"-w", "3", "a.txt"}, "No number of passes is given: -p N, from 0 to 2147483647."},
      {{"--frob", "-w3", "-p1", "a.txt"}, "Unknown option: --frob."},
      {{"-w3", "-p1", "a.txt", "a.csv"},
       "a.txt and a.csv would both write a.filtered.txt: rename one, or name their results with"
       " --filtered and --residual in runs of their own."},
      {{"-w3", "-p1", "--filtered", "a.csv", "--residual", "r", "a.csv"},
       "The result a.csv of a.csv is an input too, and would be replaced: name the results"
       " apart."},
      {{"-w3", "-p1", "-o", "nowhere", "a.txt"},
       "The output folder nowhere is not a folder that exists."},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    folder.write("a.txt", PULSE);
    folder.write("a.csv", PULSE);
    const std::vector<std::string> before = sorted_names(folder);
    const ToolRun result = run_command(folder, c.arguments);
    EXPECT_EQ(2, result.exit_status) << result.errors;
    EXPECT_EQ("tarnvale: " + c.reason + "\ntarnvale: Try 'tarnvale --help'.\n", result.errors);
    EXPECT_EQ("", result.console);
    EXPECT_EQ(before, sorted_names(folder));
    EXPECT_EQ(PULSE, folder.read("a.csv"));
  }
}

TEST(CommandLineRun, HelpAndVersionGoToStandardOutput) {
  ScratchFolder folder;
  const ToolRun help = run_command(folder, {"--help"});
  EXPECT_EQ(0, help.exit_status);
  EXPECT_EQ(0u, help.console.find("Usage: tarnvale ")) << help.console;
  EXPECT_EQ("", help.errors);
  const ToolRun version = run_command(folder, {"-V"});
  EXPECT_EQ(0, version.exit_status);
  EXPECT_EQ(0u, version.console.find("tarnvale 1.0 (commit ")) << version.console;
  EXPECT_EQ("", version.errors);
}

// However many inputs are worked on at once, each gets the bytes a run of
// it alone gets.
TEST(CommandLineRun, ABatchWritesWhatSingleRunsWriteWhateverItsJobs) {
  ScratchFolder folder;
  const std::vector<std::string> inputs = {"a.txt", "b b.txt", "c.dat", "d", "e.txt"};
  for (std::size_t i = 0; i < inputs.size(); ++i)
    folder.write(inputs[i], wobble(500 + 700 * static_cast<int>(i)));
  std::vector<std::string> alone;
  for (const std::string& input : inputs) {
    ASSERT_EQ(0, run_command(folder, {"-w9", "-p5", input}).exit_status);
    const std::string stem = input.substr(0, std::min(input.rfind('.'), input.size()));
    alone.push_back(folder.read(stem + ".filtered.txt") + folder.read(stem + ".residual.txt"));
    fs::remove(folder.file(stem + ".filtered.txt"));
    fs::remove(folder.file(stem + ".residual.txt"));
  }
  for (const char* jobs : {"1", "2", "5"}) {
    Arguments arguments = {"-w9", "-p5", "-j", jobs};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const ToolRun result = run_command(folder, arguments);
    EXPECT_EQ(0, result.exit_status) << jobs << result.errors;
    EXPECT_EQ("", result.errors + result.console) << jobs;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::string stem =
          inputs[i].substr(0, std::min(inputs[i].rfind('.'), inputs[i].size()));
      EXPECT_EQ(alone[i], folder.read(stem + ".filtered.txt") + folder.read(stem + ".residual.txt"))
          << jobs << " " << inputs[i];
    }
  }
}

// The dialogue cuts an input at two million samples; the command line reads
// it whole.
TEST(CommandLineRun, ReadsALongRecordingWhole) {
  ScratchFolder folder;
  std::string samples;
  const int count = 2'000'003;
  samples.reserve(static_cast<std::size_t>(count) * 8);
  for (int i = 0; i < count; ++i) samples += std::to_string(i % 1000) + " 1\n";
  folder.write("long.txt", samples);
  const ToolRun result = run_command(folder, {"-w3", "-p1", "long.txt"});
  EXPECT_EQ(0, result.exit_status) << result.errors;
  const std::string filtered = folder.read("long.filtered.txt");
  EXPECT_EQ(static_cast<std::size_t>(count),
            static_cast<std::size_t>(std::count(filtered.begin(), filtered.end(), '\n')));
}

struct BatchInterruption {
  const char* name;
  int signal_number;
  bool to_the_whole_group;  // as a terminal sends Ctrl+C; otherwise to the batch alone
};

class BatchInterruptionTest : public ::testing::TestWithParam<BatchInterruption> {};

// An interruption while two inputs are under way ends the batch as it ends
// a dialogue run: each result old or complete new, nothing left over, a
// line for each file under way and one that counts the inputs; the third
// input is never begun.
TEST_P(BatchInterruptionTest, LeavesEveryResultOldOrCompleteAndCountsTheInputs) {
  SKIP_WITHOUT(ToolFeature::signals);
  SKIP_WITHOUT(ToolFeature::named_pipes);
  ScratchFolder folder;
  ASSERT_TRUE(make_named_pipe(folder.file("p1.txt")));
  ASSERT_TRUE(make_named_pipe(folder.file("p2.txt")));
  folder.write("c.txt", CLEAN);
  folder.write("p2.filtered.txt", "old filtered\r\n");
  folder.write("p2.residual.txt", "old residual\r\n");
  ToolOptions options;
  options.arguments = {"-w3", "-p1", "-j2", "p1.txt", "p2.txt", "c.txt"};
  ToolSession batch(folder.path(), options);
  NamedPipeWriter first(folder.file("p1.txt"));
  NamedPipeWriter second(folder.file("p2.txt"));
  // Both inputs are open, part of each is read, and both have their result
  // files: each of the two is under way, and neither can end.
  ASSERT_TRUE(first.open_when_read() && second.open_when_read());
  ASSERT_TRUE(first.write("0 1\n1 2\n") && second.write("0 5\n"));
  ASSERT_TRUE(wait_until([&] {
    return fs::exists(folder.file("p1.filtered.txt")) &&
           fs::exists(folder.file("p1.residual.txt")) && partial_files(folder).size() == 2;
  }));
  const BatchInterruption& c = GetParam();
  if (c.to_the_whole_group) {
    batch.signal_group(c.signal_number);
  } else {
    batch.signal(c.signal_number);
  }
  const ToolRun result = batch.finish();
  EXPECT_EQ(128 + c.signal_number, result.exit_status) << result.errors;
  EXPECT_EQ("", result.console);
  for (const char* line : {
           "tarnvale: p1.txt: Interrupted: file p1.filtered.txt is removed.\n",
           "tarnvale: p1.txt: Interrupted: file p1.residual.txt is removed.\n",
           "tarnvale: p2.txt: Interrupted: file p2.filtered.txt is kept as it was.\n",
           "tarnvale: p2.txt: Interrupted: file p2.residual.txt is kept as it was.\n",
       })
    EXPECT_NE(std::string::npos, result.errors.find(line)) << line << result.errors;
  const std::string count = "tarnvale: Interrupted: 0 of 3 inputs done, 2 stopped, 1 not begun.\n";
  EXPECT_EQ(result.errors.size() - count.size(), result.errors.rfind(count)) << result.errors;
  EXPECT_EQ("old filtered\r\n", folder.read("p2.filtered.txt"));
  EXPECT_EQ("old residual\r\n", folder.read("p2.residual.txt"));
  EXPECT_EQ(
      (std::vector<std::string>{"c.txt", "p1.txt", "p2.filtered.txt", "p2.residual.txt", "p2.txt"}),
      sorted_names(folder));
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchInterruptionTest,
                         ::testing::Values(BatchInterruption{"TermToTheBatch", 15, false},
                                           BatchInterruption{"HangUpToTheBatch", 1, false},
                                           BatchInterruption{"CtrlCToTheGroup", 2, true}),
                         case_name<BatchInterruption>);

}  // namespace
