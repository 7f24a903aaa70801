#pragma once

#include <memory>
#include <string>
#include <vector>

#include "test_support_files.h"

// Test support on Windows: the tool run on a console of its own (a
// pseudoconsole), through the console runner, as in a user's cmd window:
// for the key wait and for Ctrl+C, which need a console. What the keys
// draw on the screen is not looked at; the runner reports what matters
// (see test_support_console_runner_windows.cpp).

// True under Wine, whose console differs from Windows' in places.
bool running_under_wine();

struct ConsoleRunOptions {
  std::string answers_file;            // standard input from this file; else the console
  bool capture_output = false;         // standard output and error to a pipe; else the console
  bool show_screen = false;            // the report ends with the screen's lines (UTF-8)
  unsigned code_page = 0;              // the console's input and output code page; 0: as it is
  std::vector<std::string> arguments;  // the tool's, in UTF-8
};

class ConsoleSession {
 public:
  ConsoleSession(const ScratchFolder& folder, const ConsoleRunOptions& options);
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // Types `keys` at the console, as a terminal sends them: text, CR for
  // Enter, escape sequences for cursor and function keys.
  void type(const std::string& keys);
  // Sends Ctrl+C to every program on the console.
  void interrupt();
  // Waits until the runner's report holds `text`; false if it never does.
  bool wait_for_report(const std::string& text);
  // The report so far, CR LF line ends and all.
  std::string report();
  // Closes the console, which ends whatever still runs on it.
  void finish();

 private:
  struct Running;
  std::unique_ptr<Running> running_;
};
