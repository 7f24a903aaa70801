#pragma once

#include <string>
#include <vector>

#include "command_line.h"

// What a command line will do to which files, settled before any file is
// touched: each input's result names, the inputs skipped, and the clashes
// that refuse the whole command (two inputs that would write the same
// result, a result that is an input, one name for both results of an
// input), so that a batch never starts to overwrite what another of its
// inputs needs.
//
// Results are named after their input: STEM.filtered.txt and
// STEM.residual.txt, STEM being the input's name without its last
// extension, beside the input or in the output folder. Among several
// inputs, one named as a result of this tool's is skipped, as gzip skips a
// .gz: running again over *.txt must not filter the last run's results.

inline constexpr char FILTERED_SUFFIX[] = ".filtered.txt";
inline constexpr char RESIDUAL_SUFFIX[] = ".residual.txt";

struct InputJob {
  std::string input;  // as given; "-" for standard input
  std::string filtered;
  std::string residual;
  bool skipped;  // named as a result, among several inputs
};

struct BatchPlan {
  std::vector<InputJob> jobs;
  // Why the command is refused, as a sentence; empty when it may run.
  std::string refusal;
};

// The name of an input's result: its stem and `suffix`, in `output_folder`
// when that is not empty.
std::string result_name(const std::string& input, const std::string& output_folder,
                        const char* suffix);

// Whether `input` is named as one of this tool's results.
bool named_as_result(const std::string& input);

// Plans the inputs of a `command` that reads as CommandKind::filter.
BatchPlan plan_batch(const CommandLine& command);
