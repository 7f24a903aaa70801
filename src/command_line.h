#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "delimited_text.h"

// The command line for scripts and batches, beside the dialogue:
//
//   tarnvale                                  the dialogue
//   tarnvale -w K -p N [OPTIONS] INPUT...     no dialogue
//   tarnvale --help | --version
//
// Read by rules of our own, the same on every platform, as GNU tools read
// theirs: short options take their value joined (-w5) or apart (-w 5), long
// ones after '=' or apart, "--" ends the options, and "-" names standard
// input. Only what the arguments say is read here; what the names lead to is
// for the batch to find out. Nothing here allocates samples: the command line
// may allocate, the dialogue does not.

enum class CommandKind {
  dialogue,            // no arguments at all
  dialogue_with_note,  // arguments, none of them an option: a file dropped onto the program
  help,
  version,
  usage_error,  // `reason` says what is wrong
  filter,       // the window, the passes and at least one input are given
};

// The exit statuses of the command line. A completed dialogue ends with 1,
// which a script reads as a failure; the command line never ends with it.
// Where several inputs end differently, the highest status is the batch's.
inline constexpr int STATUS_DONE = 0;          // every input read whole and both results written
inline constexpr int STATUS_USAGE = 2;         // the arguments are wrong: nothing was touched
inline constexpr int STATUS_NOT_WRITTEN = 3;   // a result could not be written
inline constexpr int STATUS_NOT_READ = 4;      // an input could not be read
inline constexpr int STATUS_READ_IN_PART = 6;  // an input was loaded only in part

// The largest number of passes: the counts are 32-bit.
inline constexpr std::int32_t MOST_PASSES = 2'147'483'647;
// Jobs beyond this gain nothing on any machine and only hold memory.
inline constexpr std::int32_t MOST_JOBS = 256;

struct CommandLine {
  CommandKind kind = CommandKind::dialogue;
  std::string reason;  // a usage error's, a sentence without its line end
  std::int32_t window_size = 0;
  std::int32_t pass_count = 0;
  std::int32_t jobs = 0;      // inputs worked on at once; 0: one for each core
  std::string output_folder;  // where results go; empty: beside each input
  std::string filtered_name;  // the results of a single input, when named
  std::string residual_name;
  std::vector<std::string> inputs;  // as given; "-" is standard input
  // Started by a batch of the tool's own to work on one of its inputs:
  // its notes and progress go to the batch, which tells them.
  bool batch_member = false;
  // How the inputs are read: as the dialogue reads them, or, with --csv,
  // --skip-bad-lines or --time-from-start, a line at a time as delimited
  // text in `layout`.
  bool read_as_table = false;
  TableLayout layout = plain_lines_layout();
  // The options that say how to read, as given, each an argument: a batch
  // gives them to each of its tools, and advice repeats them.
  std::vector<std::string> reading_options;
};

// Reads the arguments that follow the program's name.
CommandLine read_command_line(const std::vector<std::string>& arguments);

// What --help prints, for a program started as `program`.
std::string command_line_help();

// The option the batch gives each tool it starts for one of its inputs.
inline constexpr char BATCH_MEMBER_OPTION[] = "--batch-member";
