/*
 * Pins read_command_line case by case: which kind each set of arguments gives, the forms values
 * may take, names kept byte for byte, and the exact sentence of each usage error. It also checks
 * how the reading options combine into a layout and what --help shows. Each table-driven test
 * prints the arguments of a failing case, so the failing row can be found.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

// "-" alone is no option, so it gives the dialogue like a dropped file. Help outranks both version
// and unknown options. After "--", -w is an input and the window is missing.
TEST(CommandLine, TellsTheDialogueHelpVersionAndRunsApart) {
  const struct {
    Arguments arguments;
    CommandKind kind;
  } cases[] = {
      {{}, CommandKind::dialogue},
      {{"data.txt"}, CommandKind::dialogue_with_note},  // a file dropped onto the program
      {{"a.txt", "b.txt"}, CommandKind::dialogue_with_note},
      {{"-"}, CommandKind::dialogue_with_note},
      {{"--help"}, CommandKind::help},
      {{"-h"}, CommandKind::help},
      {{"--version"}, CommandKind::version},
      {{"-V"}, CommandKind::version},
      {{"-w", "3", "-p", "1", "a.txt", "--help"}, CommandKind::help},
      {{"--bogus", "-h"}, CommandKind::help},  // help is given whatever else is wrong
      {{"-hV"}, CommandKind::help},
      {{"-w", "3", "-p", "1", "a.txt"}, CommandKind::filter},
      {{"-w", "3", "-p", "1"}, CommandKind::usage_error},
      {{"-x"}, CommandKind::usage_error},
      {{"--", "-w"}, CommandKind::usage_error},  // an input named -w, and nothing else
  };
  for (const auto& c : cases) {
    const CommandLine command = read_command_line(c.arguments);
    EXPECT_EQ(c.kind, command.kind) << ::testing::PrintToString(c.arguments) << command.reason;
  }
}

// Every row gives window 5, 12 passes and one input, with values joined or apart, after '=' or
// not, and before or after the input. When an option repeats, the last value is taken, so "012"
// after "0" gives 12, read as decimal.
TEST(CommandLine, TakesValuesJoinedOrApartAndTheLastOfEach) {
  for (const Arguments& arguments : {
           Arguments{"-w", "5", "-p", "12", "in.txt"},
           Arguments{"-w5", "-p12", "in.txt"},
           Arguments{"--window", "5", "--passes", "12", "in.txt"},
           Arguments{"--window=5", "--passes=12", "in.txt"},
           Arguments{"in.txt", "-p", "12", "-w", "5"},
           Arguments{"-w", "31", "-w", "5", "-p", "0", "-p", "012", "in.txt"},
       }) {
    const CommandLine command = read_command_line(arguments);
    ASSERT_EQ(CommandKind::filter, command.kind) << command.reason;
    EXPECT_EQ(5, command.window_size) << ::testing::PrintToString(arguments);
    EXPECT_EQ(12, command.pass_count) << ::testing::PrintToString(arguments);
    EXPECT_EQ(Arguments{"in.txt"}, command.inputs);
  }
}

TEST(CommandLine, TakesNamesAsGiven) {
  // After "--", -p and --help are inputs, so no help is asked for. Names with a space or UTF-8
  // bytes come through unchanged, and the passes reach MOST_PASSES exactly.
  const CommandLine command =
      read_command_line({"-w", "3", "-p", "2147483647", "-j", "4", "-o", "out dir", "run 07.txt",
                         "Messung_\xc3\xa4.txt", "--", "-p", "--help"});
  ASSERT_EQ(CommandKind::filter, command.kind) << command.reason;
  EXPECT_EQ(2147483647, command.pass_count);
  EXPECT_EQ(4, command.jobs);
  EXPECT_EQ("out dir", command.output_folder);
  EXPECT_EQ((Arguments{"run 07.txt", "Messung_\xc3\xa4.txt", "-p", "--help"}), command.inputs);
  EXPECT_FALSE(command.batch_member);

  // --batch-member after the "-" input is still read as an option, as inputs do not end the
  // options.
  const CommandLine single = read_command_line(
      {"--filtered", "f.txt", "--residual=r.txt", "-w1", "-p0", "-", "--batch-member"});
  ASSERT_EQ(CommandKind::filter, single.kind) << single.reason;
  EXPECT_EQ("f.txt", single.filtered_name);
  EXPECT_EQ("r.txt", single.residual_name);
  EXPECT_EQ(Arguments{"-"}, single.inputs);
  EXPECT_TRUE(single.batch_member);
  EXPECT_EQ(0, read_command_line({"-w1", "-p0", "a"}).jobs);  // one for each core
}

// Each usage error is told as the dialogue's notes tell its rules: what is
// wrong, and what would be right.
TEST(CommandLine, SaysWhatIsWrong) {
  // The window rows cover each failing path of read_whole_number and take_window: even, above 31,
  // zero, a fraction, a sign, and an empty value after '='. They also cover a number too long for
  // 64 bits, which is told without overflow.
  const struct {
    Arguments arguments;
    std::string reason;
  } cases[] = {
      {{"-w", "4", "-p", "1", "a"},
       "The window must be an odd number of samples from 1 to 31: 4 is even."},
      {{"-w", "33", "-p", "1", "a"},
       "The window must be an odd number of samples from 1 to 31: 33 is more than 31."},
      {{"-w", "0", "-p", "1", "a"},
       "The window must be an odd number of samples from 1 to 31: 0 is less than 1."},
      {{"-w", "3.5", "-p", "1", "a"},
       "The window must be an odd number of samples from 1 to 31: \"3.5\" is not a whole"
       " number."},
      {{"-w", "-3", "-p", "1", "a"},
       "The window must be an odd number of samples from 1 to 31: \"-3\" is not a number."},
      {{"--window=", "-p", "1", "a"},
       "The window must be an odd number of samples from 1 to 31: \"\" is not a number."},
      {{"-w", "99999999999999999999", "-p", "1", "a"},
       "The window must be an odd number of samples from 1 to 31: 99999999999999999999 is more"
       " than 31."},
      {{"-w", "3", "-p", "x", "a"},
       "The number of passes must be a whole number from 0 to 2147483647: \"x\" is not a"
       " number."},
      {{"-w", "3", "-p", "2147483648", "a"},
       "The number of passes must be a whole number from 0 to 2147483647: 2147483648 is more"
       " than 2147483647."},
      {{"-w", "3", "-p", "1", "-j", "0", "a"},
       "The number of jobs must be a whole number from 1 to 256: 0 is less than 1."},
      {{"-p", "1", "a"}, "No window is given: -w K, an odd number of samples from 1 to 31."},
      {{"-w", "3", "a"}, "No number of passes is given: -p N, from 0 to 2147483647."},
      {{"-w", "3", "-p", "1"}, "No input file is given."},
      {{"-w", "3", "-p", "1", "--frob", "a"}, "Unknown option: --frob."},
      {{"-w", "3", "-p", "1", "-x", "a"}, "Unknown option: -x."},
      {{"-w", "3", "-p", "1", "a", "-w"}, "-w needs a value."},
      {{"-w", "3", "-p", "1", "a", "--jobs"}, "--jobs needs a value."},
      {{"-w", "3", "-p", "1", "--batch-member=yes", "a"}, "--batch-member takes no value."},
      {{"-w", "3", "-p", "1", "--filtered", "f", "a", "b"},
       "--filtered and --residual name the results of a single input, and 2 are given."},
      {{"-w", "3", "-p", "1", "--filtered", "f", "-"},
       "Standard input (-) has no name to name its results after: give them with --filtered"
       " FILE and --residual FILE."},
      {{"-w", "3", "-p", "1", "-o", "", "a"}, "The output folder (-o) is an empty name."},
      // The first of several problems is told.
      {{"-w", "2", "-p", "x", "a"},
       "The window must be an odd number of samples from 1 to 31: 2 is even."},
  };
  // Every row must be a usage error with exactly its sentence, so rewording a message breaks its
  // row here.
  for (const auto& c : cases) {
    const CommandLine command = read_command_line(c.arguments);
    EXPECT_EQ(CommandKind::usage_error, command.kind) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(c.reason, command.reason) << ::testing::PrintToString(c.arguments);
  }
}

// The options that say how to read are taken together, whatever their
// order, and kept as given for the batch's tools and the advice.
TEST(CommandLine, TakesTheReadingOptionsTogether) {
  // Without a reading option the command reads plain lines and records no reading options.
  const CommandLine plain = read_command_line({"-w3", "-p1", "a"});
  EXPECT_FALSE(plain.read_as_table);
  EXPECT_EQ(Arguments{}, plain.reading_options);

  // --separator and --columns come before the --csv they need and are still taken. reading_options
  // keeps the order given, with --columns=1,3 split in two.
  const CommandLine csv = read_command_line(
      {"--separator", ";", "--columns=1,3", "-w3", "--csv", "--decimal-comma", "-p1", "a"});
  ASSERT_EQ(CommandKind::filter, csv.kind) << csv.reason;
  EXPECT_TRUE(csv.read_as_table);
  EXPECT_EQ(CellSeparator::semicolon, csv.layout.separator);
  EXPECT_EQ(DecimalMark::comma, csv.layout.decimal);
  EXPECT_EQ(1, csv.layout.time_column);
  EXPECT_EQ(3, csv.layout.amplitude_column);
  EXPECT_TRUE(csv.layout.titles);
  EXPECT_EQ((Arguments{"--separator", ";", "--columns", "1,3", "--csv", "--decimal-comma"}),
            csv.reading_options);

  // The two line options read a table without --csv, keeping the plain layout: no titles, blanks
  // between numbers.
  const CommandLine lines =
      read_command_line({"--skip-bad-lines", "--time-from-start", "-w3", "-p1", "a"});
  ASSERT_EQ(CommandKind::filter, lines.kind) << lines.reason;
  EXPECT_TRUE(lines.read_as_table);
  EXPECT_TRUE(lines.layout.skip_bad_lines);
  EXPECT_TRUE(lines.layout.time_from_start);
  EXPECT_FALSE(lines.layout.titles);  // a plain input: two numbers a line
  EXPECT_EQ(CellSeparator::blanks, lines.layout.separator);

  const struct {
    Arguments arguments;
    std::string reason;
  } refused[] = {
      {{"--separator", ";", "-w3", "-p1", "a"}, "--separator is read only with --csv."},
      {{"--columns", "1,3", "-w3", "-p1", "a"}, "--columns is read only with --csv."},
      {{"--decimal-comma", "-w3", "-p1", "a"}, "--decimal-comma is read only with --csv."},
      {{"--csv", "--separator", "|", "-w3", "-p1", "a"}, ""},
      {{"--csv", "--columns", "2,2", "-w3", "-p1", "a"}, ""},
      {{"--csv", "--separator", ",", "--decimal-comma", "-w3", "-p1", "a"}, ""},
  };
  // The first three rows are refused by take_layout before the layout is touched. The last three
  // are refused by the layout's own functions, whose wording is left to their own tests.
  for (const auto& c : refused) {
    const CommandLine command = read_command_line(c.arguments);
    EXPECT_EQ(CommandKind::usage_error, command.kind) << ::testing::PrintToString(c.arguments);
    // The reasons of the reader's own are its tests' to pin.
    if (!c.reason.empty()) {
      EXPECT_EQ(c.reason, command.reason);
    }
    EXPECT_FALSE(command.reason.empty());
  }
}

// Each option and status must appear in the help, and the batch-member option must not, as only
// the batch gives it.
TEST(CommandLine, HelpNamesEveryOptionAndStatus) {
  const std::string help = command_line_help();
  for (const char* shown :
       {"--window", "--passes", "--output-dir", "--filtered", "--residual", "--jobs", "--help",
        "--version", "Exit status: 0", "2 the arguments", "3 a result", "4 an input", "6 an input"})
    EXPECT_NE(std::string::npos, help.find(shown)) << shown;
  EXPECT_EQ(std::string::npos, help.find(BATCH_MEMBER_OPTION));  // the tool's own business
}

}  // namespace
