#pragma once

#include <string>

// Test support for the Windows build: runs a console program as the
// end-to-end tests run the tool, with answers piped to its standard input,
// its standard output and error collected from one pipe, and no console at
// all, so that its final key wait ends at once whatever console (if any)
// runs the tests.

struct ProcessRun {
  std::string console;  // everything written to standard output and error
  int exit_status;      // the exit status, or -1 when it could not be run
};

// Runs `program` (a path, absolute or relative to the test's current folder)
// inside `folder` with all of `answers` piped in at once, to its end.
ProcessRun run_program(const std::string& program, const std::string& folder,
                       const std::string& answers);

// The folder of the running test program, where the build puts the
// programs the tests run (a Unix path from CMake means nothing under Wine).
std::string folder_of_this_program();
