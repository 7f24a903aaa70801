#pragma once

#include <cstdint>
#include <vector>

#include "batch_plan.h"
#include "command_line.h"

// A batch of several inputs: each is worked on by a tool of its own, this
// program started again for that input alone with its results named, so
// that every input keeps the whole promise of a single run (results old or
// complete new, whatever ends it) and one that fails stops no other. As
// many run at once as the command line's jobs say, by default one for each
// core the process may use; the results do not depend on how many.
//
// The children's standard error comes to the batch, which tells each of
// their lines with the name of the input it concerns. An interruption
// (Ctrl+C, a hang-up, a request to end) is passed on to the children
// running, which put their files right; the batch starts none after it,
// tells how many inputs were done and how many not begun, and ends as
// the interruption would have ended it.

// On a terminal, one line on standard error tells the inputs done and the
// share of the work, as the dialogue's progress line tells its passes:
// first shown once the batch has run `progress_quiet_start_ns`, and erased
// before each line the batch tells.
//
// Runs the `jobs` (several, none skipped) and returns the batch's status:
// the highest of its inputs'.
int run_batch(const CommandLine& command, const std::vector<InputJob>& jobs,
              std::int64_t progress_quiet_start_ns);
