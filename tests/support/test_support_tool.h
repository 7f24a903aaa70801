#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "test_support_files.h"

// Test support: runs the built tool as a user would, with answers piped to
// standard input, without a console or controlling terminal (so the final
// key wait ends at once), inside a folder of the test's own; and the
// console texts the tests expect of it. Each system implements it in a
// file of its own (test_support_tool_posix.cpp, _windows.cpp).
//
// The console texts are written with "\n" line ends. On Windows the tool
// ends its lines with CR LF: the console of a run comes back with "\n"
// only after every line end was found to be CR LF, and otherwise as it
// came, with a note that fails any comparison.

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

// The console of a run that went straight through with `input`: every
// answer taken at once, and the report of window `k` and last sample `last`.
inline std::string straight_run(const std::string& input, int k, int last) {
  return OPENING + opened(input) + RESULT_PROMPT + RESULT_PROMPT + WINDOW_PROMPT + PASSES_PROMPT +
         report(k, last) + CLOSING;
}

// What the dialogue says as it refuses a name, before it asks again.
inline std::string cannot_open(const std::string& name) {
  return "\n Failed to open file: " + name + " \n";
}
inline std::string cannot_create(const std::string& name) {
  return "\n Failed to create file: " + name + " \n";
}
inline std::string is_the_input(const std::string& name) {
  return "\n File: " + name + " is the input file and must not be overwritten. \n";
}
inline std::string is_the_first_result(const std::string& name) {
  return "\n File: " + name + " is already the first output file. \n";
}

// The refusals of a dialogue, in the order they were said: each is
// followed by the question asked again. Each list is empty unless named,
// so that a call names only the refusals it has.
struct Refusals {
  std::vector<std::string> input = {};
  std::vector<std::string> first_result = {};
  std::vector<std::string> second_result = {};
};

// The console of a run of in.txt (ToolRunTest's three samples) with window
// 3 and one pass, after `refusals`.
inline std::string run_after_refusals(const Refusals& refusals) {
  std::string console = OPENING;
  for (const std::string& refusal : refusals.input) console += refusal + RETRY_INPUT;
  console += opened("in.txt") + RESULT_PROMPT;
  for (const std::string& refusal : refusals.first_result) console += refusal + RESULT_PROMPT;
  console += RESULT_PROMPT;
  for (const std::string& refusal : refusals.second_result) console += refusal + RESULT_PROMPT;
  return console + WINDOW_PROMPT + PASSES_PROMPT + report(1, 2) + CLOSING;
}

// Test names for parameterised cases: the case's own `name`.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// What some tests need of the system, and that not every system offers.
enum class ToolFeature {
  unprivileged_user,           // ToolUser::unprivileged: permissions that bind the tool
  file_size_limit,             // ToolOptions::file_size_limit
  signals,                     // ToolSession::signal
  named_pipes,                 // make_named_pipe, feed_named_pipe, NamedPipeReader
  symbolic_links,              // std::filesystem::create_symlink
  control_bytes_in_names,      // a file name such as "a\x1a"
  removing_open_folders,       // removing a folder that holds a file the tool has open
  closing_the_console,         // ToolSession::close_console
  permission_bits,             // owner, group and others' read and write bits of a file
  slow_console_reader,         // ToolOptions::console_capacity, ToolSession::console_waiting
  folders_refuse_replacement,  // no file can take the place of a folder that holds files
  unreadable_answers,          // ToolOptions::answers_closed, a folder as ToolOptions::answers_file
  platform_faults,             // ToolOptions::test_build with the fault seam (platform_faults.h)
  read_only_binds_everyone,    // what the seam makes read-only binds the superuser too
  shorter_names_beside,        // a replaced file's new file named shorter where its name is long
  access_control_lists,        // an access control list on a scratch file (POSIX ACLs)
  user_attributes,             // user.* extended attributes on a scratch file
  file_flags,                  // chattr +d and +A on a scratch file
};

// Why `feature` is missing here, or nullptr when it is available.
const char* missing(ToolFeature feature);

// Skips the rest of a test, with the reason, where `feature` is missing.
#define SKIP_WITHOUT(feature)                                                    \
  do {                                                                           \
    if (const char* why_missing = missing(feature)) GTEST_SKIP() << why_missing; \
  } while (false)

// Names of devices that open as an input and hold no sample.
extern const std::vector<std::string> DEVICES_WITHOUT_SAMPLES;
// A device that takes every byte and keeps none (/dev/null, NUL).
extern const char* const NULL_DEVICE;
// A name that leads to the tool's own standard output, or nullptr where
// no name does.
extern const char* const OWN_STANDARD_OUTPUT;
// A file that opens for reading but fails to read, or nullptr where the
// system has none.
extern const char* const UNREADABLE_FILE;
// The signals that end a run early, that ToolSession::signal may send.
extern const std::vector<int> INTERRUPTING_SIGNALS;
// Signals that the system also raises for a fault of the program's own, or
// for its write into a closed pipe or beyond a file size limit; none where
// there are no signals.
extern const std::vector<int> SIGNALS_ALSO_RAISED_BY_THE_SYSTEM;
// The signal that no handler sees (SIGKILL), or 0 where there is none.
extern const int KILL_SIGNAL;
// The exit status of a run ended by a request to end: SIGTERM, or a
// console event on Windows, as the fault seam's "term" delivers them.
extern const int STATUS_ENDED_BY_REQUEST;

// The system's codes (errno numbers, or Windows error codes) for the
// errors the fault seam fails a call with.
struct SystemErrors {
  int input_output;
  int disk_full;
  int permission;
  int read_only;
};
extern const SystemErrors SYSTEM_ERRORS;

// A signal's short name ("INT", "TERM"), for test names.
std::string signal_name(int signal_number);

struct ToolRun {
  std::string console;  // everything written to standard output
  std::string errors;   // everything written to standard error
  int exit_status;      // the exit status, or 128 + signal when killed by one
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
  // Standard input is closed from the start.
  bool answers_closed = false;
  // When not -1, no file the tool writes may grow beyond this many bytes.
  long long file_size_limit = -1;
  // When set, standard error is appended to this file of the folder
  // instead of being collected.
  std::string errors_file;
  // Nobody reads the console: its pipe is closed from the start.
  bool console_closed = false;
  // Nobody reads standard error: its pipe is closed from the start.
  bool errors_closed = false;
  // When not 0, the console's pipe holds only this many bytes, and the
  // tool finds it non-blocking, as a caller may leave it.
  int console_capacity = 0;
  // Program arguments, in UTF-8: options for the command line, or names
  // the dialogue only notes.
  std::vector<std::string> arguments;
  // Runs the build of the tool for tests, which reads `environment` (the
  // released tool reads no environment variable).
  bool test_build = false;
  std::vector<std::pair<std::string, std::string>> environment;
};

// Runs the tool to its end with all of `answers` piped in at once.
ToolRun run_tool(const std::string& folder, const std::string& answers,
                 const ToolOptions& options = {});

// Tests of runs in a folder of their own that holds in.txt, three samples.
class ToolRunTest : public ::testing::Test {
 protected:
  void SetUp() override { folder.write("in.txt", "0 1\n0.5 2\n1.0 3\n"); }
  ToolRun run(const std::string& answers) { return run_tool(folder.path(), answers); }
  ScratchFolder folder;
};

// Gives the file at `path` to the user that ToolUser::unprivileged runs the
// tool as, as if that user had made it; nothing changes where that user is
// the test's own.
void give_to_unprivileged_user(const std::string& path);

// Makes the folder at `path` one where files may be added but none removed
// or renamed (append-only, as chattr +a makes it), or ordinary again; why
// not, where the system or its file system has no such folders or the
// tests may not make them, or nullptr when done.
const char* make_append_only(const std::string& path, bool append_only);

// The folder at `path` append-only while this lives, ordinary again after.
class AppendOnlyFolder {
 public:
  explicit AppendOnlyFolder(std::string path)
      : path_(std::move(path)), why_not_(make_append_only(path_, true)) {}
  ~AppendOnlyFolder() {
    if (why_not_ == nullptr) make_append_only(path_, false);
  }
  AppendOnlyFolder(const AppendOnlyFolder&) = delete;
  AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;
  // Why it could not be made append-only, or nullptr when it was.
  const char* why_not() const { return why_not_; }

 private:
  std::string path_;
  const char* why_not_;
};

// Mounts a file system of `bytes` bytes on the folder at `path`, so that a
// run meets a full disk for real; why not, where the tests may not, or
// nullptr when done. unmount undoes it.
const char* mount_small_file_system(const std::string& path, std::size_t bytes);
void unmount(const std::string& path);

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
  // The bytes written into the pipe and not yet read.
  std::size_t bytes_waiting() const;

 private:
  std::intptr_t pipe_ = -1;
  std::size_t taken_ = 0;
};

// The writing end of a named pipe, held open so that the program reading
// it waits in the middle of its input until the test closes it: a moment
// in a run that the test makes certain.
class NamedPipeWriter {
 public:
  explicit NamedPipeWriter(std::string path) : path_(std::move(path)) {}
  ~NamedPipeWriter();
  NamedPipeWriter(const NamedPipeWriter&) = delete;
  NamedPipeWriter& operator=(const NamedPipeWriter&) = delete;
  // Opens the pipe once a reader has opened it; false if none comes.
  bool open_when_read();
  bool write(const std::string& bytes);

 private:
  std::string path_;
  std::intptr_t pipe_ = -1;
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
  // Sends the tool a signal, as the terminal does on Ctrl+C (SIGINT); where
  // signals are missing, tests skip before they get here.
  void signal(int signal_number);
  // Sends the signal to the tool and every process it started, as a
  // terminal sends Ctrl+C to the whole foreground process group.
  void signal_group(int signal_number);
  // Stops reading the console, as a pipe's reader that goes away; where
  // that is missing, tests skip before they get here.
  void close_console();
  // The bytes the tool has written to the console and the test has not
  // read yet.
  std::size_t console_waiting() const;
  // Whether the tool is asleep in a call to the system (waiting for a
  // pipe, say) or has ended: either way it does nothing until the test acts.
  bool is_still() const;
  // Ends the answers and waits for the tool to end.
  ToolRun finish();

 private:
  std::intptr_t process_ = -1;
  std::intptr_t answers_ = -1;
  std::intptr_t console_ = -1;
  std::intptr_t errors_ = -1;
  std::string seen_;
  std::string errors_seen_;
  // Where the console and its errors are collected by threads of their
  // own (Windows), what those threads share with the session.
  std::shared_ptr<struct ConsoleCollector> collector_;
  std::shared_ptr<struct ConsoleCollector> errors_collector_;
};
