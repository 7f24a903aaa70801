/*
 * Checks the batch planner against concrete names: how result_name builds the filtered and
 * residual names from an input and an output folder, when plan_batch marks a result of an earlier
 * run as skipped, and which sets of inputs and result names it refuses before anything is written.
 * The clash cases work on real files in a ScratchFolder, one of them through a directory link, so
 * refusals are checked by where names lead and not only by their spelling.
 */
#include "batch_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support_files.h"

namespace {

// Each case traces the stem rule: the last extension is cut only from the file's own name and
// never from a leading dot, so in.dir/data keeps its whole name and .hidden is a stem of its own.
// An output folder with or without its trailing slash gives one separator. result_name itself
// never skips, so a.filtered.txt gains a second suffix.
TEST(BatchPlan, NamesResultsAfterTheInputWithoutItsLastExtension) {
  const struct {
    const char* input;
    const char* output_folder;
    const char* filtered;
  } cases[] = {
      {"a.txt", "", "a.filtered.txt"},
      {"run 07.txt", "", "run 07.filtered.txt"},
      {"a.b.csv", "", "a.b.filtered.txt"},
      {"data", "", "data.filtered.txt"},
      {".hidden", "", ".hidden.filtered.txt"},  // a leading dot starts no extension
      {"in.dir/data", "", "in.dir/data.filtered.txt"},
      {"logs/a.txt", "", "logs/a.filtered.txt"},
      {"/tmp/x/Messung_\xc3\xa4.csv", "", "/tmp/x/Messung_\xc3\xa4.filtered.txt"},
      {"logs/a.txt", "out", "out/a.filtered.txt"},
      {"logs/a.txt", "out/", "out/a.filtered.txt"},
      {"a.txt", "/", "/a.filtered.txt"},
      {"a.filtered.txt", "", "a.filtered.filtered.txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.filtered, result_name(c.input, c.output_folder, FILTERED_SUFFIX)) << c.input;
  EXPECT_EQ("out/a.residual.txt", result_name("logs/a.txt", "out", RESIDUAL_SUFFIX));
}

// Builds what read_command_line would give for a valid filter command, with a window of 3 and one
// pass, so plan_batch sees only the inputs under test.
CommandLine command_for(std::vector<std::string> inputs) {
  CommandLine command;
  command.kind = CommandKind::filter;
  command.window_size = 3;
  command.pass_count = 1;
  command.inputs = std::move(inputs);
  return command;
}

// A result of an earlier run is skipped among several inputs, and taken
// when it is given alone: feeding a result back in is a use of its own.
TEST(BatchPlan, SkipsResultsAmongSeveralInputsOnly) {
  const BatchPlan several =
      plan_batch(command_for({"a.txt", "a.filtered.txt", "a.residual.txt", "b.txt"}));
  ASSERT_EQ("", several.refusal);
  ASSERT_EQ(4u, several.jobs.size());
  EXPECT_FALSE(several.jobs[0].skipped);
  EXPECT_TRUE(several.jobs[1].skipped);
  EXPECT_TRUE(several.jobs[2].skipped);
  EXPECT_FALSE(several.jobs[3].skipped);
  // Given alone, the same name is an input like any other, and its results are named after it.
  const BatchPlan alone = plan_batch(command_for({"a.filtered.txt"}));
  ASSERT_EQ("", alone.refusal);
  EXPECT_FALSE(alone.jobs[0].skipped);
  EXPECT_EQ("a.filtered.filtered.txt", alone.jobs[0].filtered);
}

// Clashes are found by where names lead, not only by how they are spelt:
// a folder reached through a link, a file with two names.
TEST(BatchPlan, RefusesResultsThatClashBeforeAnythingIsTouched) {
  ScratchFolder folder;
  const std::string at = folder.path() + "/";
  folder.write("a.txt", "0 1\n");
  folder.write("a.csv", "0 1\n");
  folder.write("b.txt", "0 1\n");
  std::filesystem::create_directory(at + "sub");
  folder.write("sub/a.dat", "0 1\n");
  // create_directory_symlink may fail where links cannot be made; the error is kept instead of
  // thrown, and the link case at the end runs only when no error was set.
  std::error_code no_links;
  std::filesystem::create_directory_symlink(at + "sub", at + "via", no_links);
  const struct {
    CommandLine command;
    std::string refusal;  // empty: the plan may run
  } cases[] = {
      {command_for({at + "a.txt", at + "b.txt"}), ""},
      {command_for({at + "a.txt", at + "a.csv"}),
       at + "a.txt and " + at + "a.csv would both write " + at +
           "a.filtered.txt: rename one, or name their results with --filtered and --residual"
           " in runs of their own."},
      {command_for({at + "a.txt", at + "./a.csv"}), "same"},
      {command_for({at + "a.txt", at + "a.txt"}), "same"},
      {[&] {
         CommandLine c = command_for({at + "a.txt"});
         // b.txt exists but is no input, so naming a result after it is allowed.
         c.filtered_name = at + "b.txt";
         c.residual_name = at + "r.txt";
         return c;
       }(),
       ""},
      {[&] {
         CommandLine c = command_for({at + "a.txt"});
         c.filtered_name = at + "a.txt";
         c.residual_name = at + "r.txt";
         return c;
       }(),
       "The result " + at + "a.txt of " + at +
           "a.txt is an input too, and would be replaced: name the results apart."},
      {[&] {
         CommandLine c = command_for({at + "a.txt"});
         c.filtered_name = at + "f.txt";
         // f.txt and ./f.txt are one file; the refusal quotes the residual's spelling.
         c.residual_name = at + "./f.txt";
         return c;
       }(),
       "Both results of " + at + "a.txt would be " + at + "./f.txt: name them apart."},
      {[&] {
         CommandLine c = command_for({at + "a.txt", at + "sub/a.dat"});
         // With the output folder sub, a.txt and sub/a.dat both lead to sub/a.filtered.txt.
         c.output_folder = at + "sub";
         return c;
       }(),
       "same"},
      {[&] {
         CommandLine c = command_for({at + "a.txt"});
         c.output_folder = at + "missing";
         return c;
       }(),
       "The output folder " + at + "missing is not a folder that exists."},
  };
  for (const auto& c : cases) {
    const BatchPlan plan = plan_batch(c.command);
    // "same" marks a case checked only for the clash phrase, not for the whole sentence.
    if (c.refusal == "same") {
      EXPECT_NE(std::string::npos, plan.refusal.find("would both write")) << plan.refusal;
    } else {
      EXPECT_EQ(c.refusal, plan.refusal) << ::testing::PrintToString(c.command.inputs);
    }
  }
  if (!no_links) {
    // sub/a.dat and via/a.txt are in one folder: their results clash.
    EXPECT_NE(std::string::npos, plan_batch(command_for({at + "sub/a.dat", at + "via/a.csv"}))
                                     .refusal.find("would both write"));
  }
}

}  // namespace
