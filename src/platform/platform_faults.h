#pragma once

// A seam for tests, as SQLite's I/O-error tests fail the Nth call: in the
// build of the tool for tests only (TARNVALE_PLATFORM_FAULTS), the
// platform's calls on files are counted, and at a chosen one the test's
// fault happens: the call fails with a chosen error (a write or a close
// after losing half of what it was given, as a full disk or a network
// file system does), the files the run made are removed or replaced by
// another program's, another program saves a file at a given path, the
// run's folders (on Windows, its files) are made read-only, the files it
// made are cut short or written over at their start by another program,
// or a request to end arrives. In the released tool every call below does nothing (the
// first says no call fails) and nothing of the seam is compiled in.
//
// The fault is read, as the tool starts, from TARNVALE_FAULT ("CALL
// ACTION": CALL a number, the Nth call counted from 1, or NAME#N, the Nth
// call of that name; ACTION one of fail ERROR (an errno number; on Windows
// a Windows error code), remove, swap, replace PATH, read_only, cut,
// scribble, term), and
// what happened is appended, one line a fact, to the file
// TARNVALE_FAULT_LOG names: "fired NAME" when the fault came, "foreign
// PATH" for each file another program put in place.

#ifdef TARNVALE_PLATFORM_FAULTS

// Counts a call named `call` (the platform function's name); true when it
// must fail, the system's error (errno, or on Windows the last error) then
// holding the fault's. Safe in an interruption's repair.
bool platform_fault(const char* call);

// Tells the seam of a file the run made, at `path` (from where the tool
// started): the one the fault's actions remove or replace.
void platform_fault_made(const char* path);

// Whether the file of that volume and index is one the run made and wrote,
// whose close may lose part of what was written.
bool platform_fault_wrote(unsigned long long volume, unsigned long long index);

// Tells the seam that the file at `path` is in place as the complete
// results: what another program does to it from now on is no longer the
// run's to see.
void platform_fault_placed(const char* path);

// Where no signal can be raised (Windows, whose console events come on a
// thread of their own), how the platform delivers a request to end: told
// the seam when the run's handler is set.
void platform_fault_request_end_with(void (*request_end)());

#else

constexpr bool platform_fault(const char*) { return false; }
constexpr void platform_fault_made(const char*) {}
constexpr void platform_fault_placed(const char*) {}
constexpr bool platform_fault_wrote(unsigned long long, unsigned long long) { return false; }
constexpr void platform_fault_request_end_with(void (*)()) {}

#endif
