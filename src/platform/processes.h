#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

// What a batch needs of the system: this program started again for each of
// its inputs, each with its standard error a pipe that the batch reads, so
// that one process alone writes the batch's standard error; the cores the
// process may use; and an interruption that the batch sees through to its
// end instead of ending at once. Each platform implements it in a file of
// its own (processes_posix.cpp, processes_windows.cpp).

// A tool started for one input of the batch.
struct ChildTool {
  std::intptr_t process;  // the process ID, or its handle
  File messages;          // the reading end of its standard error; NO_FILE once at its end
  void* waiting;          // what the platform keeps while it waits for the pipe
};

// The most children a batch runs at once.
inline constexpr int MOST_CHILDREN = 256;

// How many cores the process may run on: its affinity, not the machine's.
int usable_cores();

// From now on an interruption (Ctrl+C, a hang-up, a request to end) marks
// itself and is passed on to every child running, instead of ending this
// process; wait_for_children returns when one comes. Set before the first
// child is started.
void catch_interruptions_for_batch();

// Whether an interruption has come.
bool interruption_came();

// Ends the process as the interruption that came would have ended it.
[[noreturn]] void end_as_interrupted();

// Starts this program with `arguments` (after its name), standard input and
// output the null device, standard error a pipe read through
// `child.messages`. False, with the system's reason, where it cannot start.
bool start_child(const std::vector<std::string>& arguments, ChildTool& child);

// Waits until a child has written to its pipe or closed it, or an
// interruption comes. Returns the child's index in `children` (of `count`,
// one at least with its pipe open) with what it wrote in `bytes` (up to
// `capacity`) and its length in `got`, 0 once its pipe is closed; -1 when
// an interruption came meanwhile.
int wait_for_children(ChildTool* children, int count, char* bytes, std::size_t capacity,
                      std::ptrdiff_t& got);

// Waits for a child whose pipe is closed to end, and returns its exit
// status: 128 and the signal's number where a signal ended it (on Windows,
// 128 + 2, as for SIGINT, where a console event ended it).
int end_of_child(ChildTool& child);
