#pragma once

#include <sys/types.h>

#include <string>

#include "test_support_files.h"

// Test support: runs the built tool as a user would, with answers piped to
// standard input, in a new session without a controlling terminal (so the
// final key wait ends at once), inside a folder of the test's own; and the
// console texts the tests expect of it.

// What every run shows before it asks for the input file, banner included.
inline const std::string OPENING =
    "\n tarnvale  version 1.0,  October 9, 2007 \n"
    "\n by the tarnvale developers,  e-mail: tarnvale@example.org \n"
    "\n This program performs mean filtering on a time history "
    "\n with a sliding window. \n"
    "\n Note that a mean filter is a type of a lowpass filter. \n"
    "\n The base input file must contain two columns: \n\n"
    " time(sec)  amplitude    \n\n"
    " \n An error message will occur if the file does not exist.\n"
    " Input filename \n\n";
inline const std::string RETRY_INPUT = "\n Please enter the input filename: \n";
inline const std::string RESULT_PROMPT = "\n Enter the output filename: \n";
inline const std::string WINDOW_PROMPT = "\n Enter the window size.  Must be odd number. <=31 \n";
inline const std::string PASSES_PROMPT = "\n Enter the number of passes \n";
inline const std::string CLOSING = "\n Calculation complete. \n\n Press any key to exit.\n";
inline const std::string INPUT_ENDED = "\n Standard input ended before every answer was given. \n";

struct ToolRun {
  std::string console;  // everything written to standard output and error
  int exit_status;      // the exit status, or 128 + signal when killed
};

// Who runs the tool: the test's own user, or, when that is the superuser,
// an ordinary one, so that file permissions apply.
enum class ToolUser { same, unprivileged };

// Runs the tool to its end with all of `answers` piped in at once.
ToolRun run_tool(const std::string& folder, const std::string& answers,
                 ToolUser user = ToolUser::same);

// Makes a named pipe at `path`; false where the system has none.
bool make_named_pipe(const std::string& path);

// A run answered step by step, for tests that change the files between
// two answers.
class ToolSession {
 public:
  ToolSession(const std::string& folder, ToolUser user = ToolUser::same);
  ~ToolSession();
  ToolSession(const ToolSession&) = delete;
  ToolSession& operator=(const ToolSession&) = delete;

  void answer(const std::string& text);
  // Collects the console until `text` has appeared `times` times in all.
  bool wait_for(const std::string& text, int times = 1);
  // Ends the answers and waits for the tool to end.
  ToolRun finish();

 private:
  pid_t child_ = -1;
  int answers_ = -1;
  int console_ = -1;
  std::string seen_;
};
