#pragma once

#include <cstdint>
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

inline std::string opened(const std::string& name) { return "\n File: " + name + " opened. \n"; }

inline std::string report(int k, int last) {
  return "\n k=" + std::to_string(k) + "  last=" + std::to_string(last) + "\n";
}

struct ToolRun {
  std::string console;  // everything written to standard output and error
  int exit_status;      // the exit status, or 128 + signal when killed
};

// Who runs the tool: the test's own user, or, when that is the superuser,
// an ordinary one, so that file permissions apply.
enum class ToolUser { same, unprivileged };

// How the tool is started, beyond the defaults: answers piped in, the
// console collected through a pipe, no limits.
struct ToolOptions {
  ToolUser user = ToolUser::same;
  // When set, standard input is this file of the folder instead of a pipe.
  std::string answers_file;
  // When not -1, no file the tool writes may grow beyond this many bytes.
  long long file_size_limit = -1;
  // Nobody reads the console: its pipe is closed from the start.
  bool console_closed = false;
};

// Runs the tool to its end with all of `answers` piped in at once.
ToolRun run_tool(const std::string& folder, const std::string& answers,
                 const ToolOptions& options = {});

// Makes a named pipe at `path`; false where the system has none.
bool make_named_pipe(const std::string& path);

// Writes `bytes` into the named pipe at `path` once a reader has opened it,
// then closes it; false if no reader came.
bool feed_named_pipe(const std::string& path, const std::string& bytes);

// The reading end of a named pipe, opened without waiting for a writer, so
// that a test decides how much of what the tool writes into it is taken.
class NamedPipeReader {
 public:
  explicit NamedPipeReader(const std::string& path);
  ~NamedPipeReader();
  NamedPipeReader(const NamedPipeReader&) = delete;
  NamedPipeReader& operator=(const NamedPipeReader&) = delete;
  // Reads until `bytes` in all have come; false if they never do.
  bool read_at_least(std::size_t bytes);

 private:
  std::intptr_t pipe_ = -1;
  std::size_t taken_ = 0;
};

// A run answered step by step, for tests that change the files between
// two answers.
class ToolSession {
 public:
  explicit ToolSession(const std::string& folder, const ToolOptions& options = {});
  ~ToolSession();
  ToolSession(const ToolSession&) = delete;
  ToolSession& operator=(const ToolSession&) = delete;

  void answer(const std::string& text);
  // Collects the console until `text` has appeared `times` times in all.
  bool wait_for(const std::string& text, int times = 1);
  // Sends the tool a signal, as the terminal does on Ctrl+C (SIGINT).
  void signal(int signal_number);
  // Ends the answers and waits for the tool to end.
  ToolRun finish();

 private:
  std::intptr_t process_ = -1;
  std::intptr_t answers_ = -1;
  std::intptr_t console_ = -1;
  std::string seen_;
};
