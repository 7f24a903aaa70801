#pragma once

#include <atomic>
#include <cstddef>

#include "platform.h"

// What both platforms' fault seams (platform_faults.h) share: the fault a
// test asks for in TARNVALE_FAULT, the count of calls that says when it
// comes, the files the run made for it to act on, and the lines of its
// log. Each platform's seam keeps only what it does to the system and how
// its error is given.
//
// This runs in an interruption's repair (on Windows, on the handler's
// thread), so it keeps to fixed storage, lock-free atomics and plain C
// string functions: no allocation, no locale.

enum class FaultAction { none, fail, remove, swap, replace, read_only, term };

struct FaultPlan {
  FaultAction action = FaultAction::none;
  long call = 0;              // the Nth call counted, or the Nth of `name`
  char name[64] = {};         // empty: any call counts
  bool error_given = false;   // for fail: a number, which each platform
  unsigned long error = 0;    // takes as its own kind of error
  char path[PATH_ROOM] = {};  // for replace
  char log[PATH_ROOM] = {};   // where to tell what happened; empty: nowhere
};

// Reads "CALL ACTION" (platform_faults.h says its words). A text that is
// not one, or none, arms nothing: the action stays none.
FaultPlan read_fault_plan(const char* text);

// The plan TARNVALE_FAULT asks for, telling what happened to the file
// TARNVALE_FAULT_LOG names.
FaultPlan fault_plan_from_environment();

// The calls counted so far, and whether the fault has come.
struct FaultCount {
  std::atomic<long> calls{0};
  std::atomic<bool> fired{false};
};

// Counts the call named `call` where the plan counts it; true at the one
// where the fault comes, once whichever thread makes it.
bool fault_comes_at(const FaultPlan& plan, FaultCount& count, const char* call);

// The files the run made (platform_fault_made), for the fault's actions to
// remove or replace. A file placed as the complete results is forgotten:
// what happens to it from then on is no longer the run's to see.
struct MadeFiles {
  static constexpr int MOST = 8;
  char paths[MOST][PATH_ROOM] = {};
  int count = 0;
};

// Notes the file at `path`. Past MOST files, or for a path longer than its
// room, nothing is noted: the fault then leaves that file alone.
void note_made_file(MadeFiles& made, const char* path);

// Forgets the file at `path`, now in place as the complete results.
void forget_placed_file(MadeFiles& made, const char* path);

// Does `act` to each file the run made and has not placed, in the order made.
void for_each_made_file(const MadeFiles& made, void (*act)(const char* path));

// Room for a line of the log: a fact and a path.
inline constexpr std::size_t FAULT_LOG_LINE_ROOM = PATH_ROOM + 16;

// The log's line that tells `fact` of `subject` ("fired write_file",
// "foreign PATH"), its line end included, in `line`; returns its length.
// The line is written whole, at once, so that no other writer's comes
// between its parts.
std::size_t fault_log_line(char (&line)[FAULT_LOG_LINE_ROOM], const char* fact,
                           const char* subject);
