#pragma once

#include <atomic>
#include <cstddef>

#include "platform.h"

// What both platforms' fault seams (platform_faults.h) share: the fault a
// test asks for in TARNVALE_FAULT, the count of calls that says when it
// comes, the files the run made, what its actions do to them, and the lines
// of its log. Each platform's seam gives only the system's calls and its
// kind of error.
//
// What a call or an action reaches runs in an interruption's repair (on
// Windows, on the handler's thread), so it keeps to fixed storage,
// lock-free atomics and plain C string functions: no allocation, no
// locale. Reading the plan (getenv, strtol) is the exception: it is done
// once, as the tool starts, before any handler is set.

enum class FaultAction { none, fail, remove, swap, replace, read_only, cut, scribble, term };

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

// Whether `is_it(path)` holds for a file the run made and has not placed
// as a result (a placed one's path was forgotten: emptied); it stops at
// the first that does.
template <typename Test>
bool any_unplaced_file(const MadeFiles& made, Test is_it) {
  for (int i = 0; i < made.count; ++i)
    if (made.paths[i][0] != '\0' && is_it(made.paths[i])) return true;
  return false;
}

// What the fault's actions ask of the system, each on a path as the run
// gave it; each platform gives its own.
struct FaultSystem {
  void (*remove_file)(const char* path);
  // Makes a new file at `path` (none may be there) holding `text`; true
  // when it did.
  bool (*write_new_file)(const char* path, const char* text, std::size_t length);
  // Renames `from` over `to`; true when it did.
  bool (*rename_over)(const char* from, const char* to);
  // Keeps the file at `path` from removal and renaming.
  void (*make_read_only)(const char* path);
  // Cuts the file at `path` to nothing, as another program may.
  void (*cut_short)(const char* path);
  // Writes `text` over the start of the file at `path`, in place.
  void (*write_at_start)(const char* path, const char* text, std::size_t length);
  void (*append_to_log)(const char* log, const char* line, std::size_t length);
  // Asks the run to end, as a user's interruption does.
  void (*request_end)();
};

// Does the plan's action to the files the run made, or at its path: all
// but fail, whose error is the platform's to give.
void act_on_fault(const FaultPlan& plan, const MadeFiles& made, const FaultSystem& system);

// Counts the call named `call`; where the fault comes, tells the plan's
// log and does its action. True when the call must fail: the platform then
// gives the plan's error as its own kind.
bool fault_at_call(const FaultPlan& plan, FaultCount& count, const MadeFiles& made,
                   const FaultSystem& system, const char* call);

// Room for a line of the log: a fact and a path.
inline constexpr std::size_t FAULT_LOG_LINE_ROOM = PATH_ROOM + 16;

// The log's line that tells `fact` of `subject` ("fired write_file",
// "foreign PATH"), its line end included, in `line`; returns its length.
// The line is written whole, at once, so that no other writer's comes
// between its parts.
std::size_t fault_log_line(char (&line)[FAULT_LOG_LINE_ROOM], const char* fact,
                           const char* subject);
