#pragma once

#include <atomic>

#include "platform.h"

// What both platforms' fault seams (platform_faults.h) share: the fault a
// test asks for in TARNVALE_FAULT, and the count of calls that says when
// it comes. Each platform's seam keeps only what it does to the system and
// how its error is given. This runs in an interruption's repair, on
// Windows on the handler's thread, so it keeps to fixed storage, lock-free
// atomics and plain C string functions: no allocation, no locale.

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
