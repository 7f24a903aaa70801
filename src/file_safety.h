#pragma once

#include "dialogue.h"
#include "result_files.h"

// Keeps the user's files whole when a run ends early. The dialogue opens
// result files without touching what they hold, so until the run reaches
// writing, an end for any reason (the answers run out, the input cannot be
// read, Ctrl+C) only has to remove the result files the dialogue itself
// created. Once a result file has taken lines of the new results, an
// interruption cuts it to the whole lines written so far, so that none
// mixes new lines with old ones, and says on the console which files are
// incomplete.

// Guards the files of `settings` from now on, against interruptions too.
void guard_run_files(const RunSettings& settings);

// The run ends before writing: removes the result files it created, as
// long as their names still lead to them, and leaves every other file as
// it was.
void remove_created_results(const RunSettings& settings);

// Writing has begun: an interruption now cuts the results to what
// `writer` has written.
void guard_writing(const ResultWriter& writer);

// The results are final: nothing is left to put right.
void end_file_guard();
