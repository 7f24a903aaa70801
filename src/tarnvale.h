#pragma once

#include <cstdint>

#include "progress.h"

// The run driver: the banner, the dialogue, then loading, filtering and
// writing, the closing lines and the final key press, once per run.

// Exit statuses. A completed run ends with 1; the others mark runs that
// could not complete, so a script can tell them apart.
inline constexpr int EXIT_COMPLETED = 1;
inline constexpr int EXIT_INPUT_ENDED = 2;   // standard input ended before the dialogue did
inline constexpr int EXIT_WRITE_FAILED = 3;  // a result file could not be written
inline constexpr int EXIT_READ_FAILED = 4;   // the input file could not be read
inline constexpr int EXIT_CONSOLE_LOST = 5;  // standard output could no longer be written

// Runs the tool once, from banner to key press, and returns the exit status.
// The tool takes no arguments: any given are only answered with a note on
// standard error (and the version, when that is asked for).
// `progress_quiet_start_ns` is how long a filter run goes before its
// progress line first shows: only a build of the tool for its tests sets it,
// so that they see the line whatever the machine's speed.
int run_tarnvale(int argument_count, const char* const* arguments,
                 std::int64_t progress_quiet_start_ns = PROGRESS_QUIET_START_NS);
