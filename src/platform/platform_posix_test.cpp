// The platform on POSIX systems. Pipes: reads come short and may find no
// data yet. The final key press, on a real pseudo-terminal: the tool must
// wait for a key typed on the terminal, take a whole escape sequence as one
// key, and hand the terminal back in the mode it found it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "key_wait.h"
#include "platform.h"
#include "test_support_files.h"
#include "test_support_tool.h"
#include "time_history.h"

namespace {

FixedSamples history_samples;  // 48 MB: static, as in the tool
TimeHistory history = history_in(history_samples);

TEST(ReadFile, ReadsAPipeToItsEnd) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  const std::string bytes = "0 1\n0.001 -2.5\n";
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(ends[1], bytes.data(), bytes.size()));
  close(ends[1]);
  File file = {ends[0]};
  LoadReport report;
  read_time_history(history, file, report);
  close_file(file);
  EXPECT_EQ(1, history.last);
  EXPECT_EQ(-2.5, history.amplitude[1]);
}

// Whether the thread `thread` of this process sleeps in a call to the
// system: then it waits for something, here the pipe.
bool sleeps_in_a_system_call(pid_t thread) {
  std::ifstream call("/proc/self/task/" + std::to_string(thread) + "/syscall");
  std::string number;
  call >> number;
  return !number.empty() && number != "running" && number[0] != '-';
}

// Whether process `process` sleeps in a system call that waits for input.
bool waits_for_input(pid_t process) {
  std::ifstream call("/proc/" + std::to_string(process) + "/syscall");
  std::string number;
  call >> number;
  if (number.empty() || number == "running" || number[0] == '-') return false;
  const long waiting[] = {
#ifdef SYS_poll
      SYS_poll,
#endif
#ifdef SYS_select
      SYS_select,
#endif
      SYS_ppoll, SYS_pselect6, SYS_read};
  return std::find(std::begin(waiting), std::end(waiting), std::stol(number)) != std::end(waiting);
}

// A pipe left non-blocking by whoever started the tool has no data yet,
// not no data at all: the reader waits in the system, and takes what comes.
TEST(ReadFile, NonBlockingPipeWaitsForData) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  std::atomic<pid_t> reader_thread = 0;
  std::atomic<std::ptrdiff_t> first = -2, second = -2;
  std::thread reader([&] {
    reader_thread = gettid();
    char buffer[16];
    first = read_file(File{ends[0]}, buffer, sizeof buffer);
    second = read_file(File{ends[0]}, buffer, sizeof buffer);
  });
  // The reader has met the empty pipe and waits: it has not taken the
  // lack of data for the end.
  EXPECT_TRUE(wait_until([&] {
    return reader_thread != 0 && sleeps_in_a_system_call(reader_thread);
  })) << "the reader never waited for data";
  EXPECT_EQ(-2, first);
  EXPECT_EQ(2, write(ends[1], "7\n", 2));
  close(ends[1]);
  reader.join();
  EXPECT_EQ(2, first);
  EXPECT_EQ(0, second);
  close(ends[0]);
}

// Hang guards only: a healthy run answers in milliseconds.
constexpr auto PATIENCE = std::chrono::seconds(30);

bool terminal_in_line_input(int terminal) {
  termios mode;
  tcgetattr(terminal, &mode);
  return (mode.c_lflag & ICANON) != 0;
}

// Waits for the terminal to enter or leave line input, doing `meanwhile`
// between looks; false on timeout.
bool wait_for_terminal_mode(int terminal, bool line_input, const std::function<void()>& meanwhile) {
  const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  while (terminal_in_line_input(terminal) != line_input) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    meanwhile();
  }
  return true;
}

class TerminalSession {
 public:
  // Runs the tool on a new terminal with its answers from a file (typed at
  // the terminal when there are none), then a shell line that reads what is
  // typed after the tool has ended.
  // The tool's process number is shown as "pid=N", for tests that signal it.
  // `before` runs in the shell first; `output` redirects the tool's output.
  explicit TerminalSession(const ScratchFolder& folder, const std::string& before = "",
                           const std::string& output = "",
                           const std::string& answers = "in.txt f r 3 1\n",
                           unsigned short columns = 80, const char* tool = TARNVALE_BINARY) {
    folder.write("in.txt", "0 1\n1 2\n");
    folder.write("answers", answers);
    // A command started with & reads nothing from the terminal unless told
    // to; with no answers in a file, they are typed there.
    const std::string input = answers.empty() ? " < /dev/tty" : " < answers";
    const std::string script = before + std::string(tool) + input + output +
                               " & echo \"pid=$!\"; wait $!; echo \"status=$?\"; "
                               "IFS= read -r rest; echo \"rest=[$rest]\"";
    winsize size = {24, columns, 0, 0};
    int tool_end = -1;
    if (openpty(&terminal_, &tool_end, nullptr, nullptr, &size) != 0)
      throw std::runtime_error("openpty failed");
    // Read before anything runs on the terminal: the tool may switch it to
    // raw input before the test gets to look.
    tcgetattr(tool_end, &mode_at_start_);
    child_ = fork();
    if (child_ == 0) {
      close(terminal_);
      if (login_tty(tool_end) != 0) _exit(125);
      if (chdir(folder.path().c_str()) != 0) _exit(126);
      execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(tool_end);
  }
  ~TerminalSession() {
    close(terminal_);
    int status;
    waitpid(child_, &status, 0);
  }

  void type(const std::string& keys) {
    ASSERT_EQ(static_cast<ssize_t>(keys.size()), write(terminal_, keys.data(), keys.size()));
  }

  // Collects the screen until `text` appears; false if it never does.
  bool wait_for_screen(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (screen.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd ready = {terminal_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t got = read(terminal_, chunk, sizeof chunk);
      if (got <= 0) return false;
      screen.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }

  bool line_input_on() { return terminal_in_line_input(terminal_); }

  // Waits until the tool waits for its key, its terminal raw.
  bool reach_the_key_wait() {
    return wait_for_screen("Press any key to exit.") && wait_for_line_input(false);
  }

  // Whatever the key sent was taken by the tool: the shell reads only what
  // is typed next.
  void expect_nothing_left_for_the_shell() {
    type("next\n");
    ASSERT_TRUE(wait_for_screen("rest=[")) << screen;
    EXPECT_NE(std::string::npos, screen.find("rest=[next]")) << screen;
  }

  // As a user narrowing or widening the window.
  void resize(unsigned short columns) {
    const winsize size = {24, columns, 0, 0};
    ioctl(terminal_, TIOCSWINSZ, &size);
  }

  // Waits for the terminal to enter or leave line input; false on timeout.
  bool wait_for_line_input(bool on) {
    return wait_for_terminal_mode(terminal_, on, [] {});
  }

  // The tool's process number, once the shell has shown it.
  pid_t tool() {
    if (!wait_for_screen("pid=")) return -1;
    return std::stoi(screen.substr(screen.find("pid=") + 4));
  }

  termios mode() {
    termios current;
    tcgetattr(terminal_, &current);
    return current;
  }

  // The terminal's mode before the shell and the tool were started.
  const termios& mode_at_start() const { return mode_at_start_; }

  std::string screen;

 private:
  int terminal_ = -1;
  pid_t child_ = -1;
  termios mode_at_start_ = {};
};

struct KeyCase {
  const char* name;
  const char* keys;  // as the terminal sends them
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

// A run that has reached its key wait on a terminal of the test's own, and
// the terminal's mode before the run.
class AtTheKeyWait : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session.reach_the_key_wait()) << session.screen; }
  ScratchFolder folder;
  TerminalSession session{folder};
  const termios before = session.mode_at_start();
};

class KeyPressTest : public AtTheKeyWait, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyPressTest, WaitsForOneKeyConsumesItWholeAndRestoresTheTerminal) {
  const termios raw = session.mode();
  EXPECT_EQ(0u, raw.c_lflag & (ECHO | ISIG));
  // Raw, with nothing typed, and asleep waiting for input: only a tool
  // that waits for its key gets there.
  const pid_t tool = session.tool();
  ASSERT_TRUE(wait_until([&] { return waits_for_input(tool); })) << "the tool did not wait";

  session.type(GetParam().keys);
  ASSERT_TRUE(session.wait_for_screen("status=1")) << session.screen;
  const termios after = session.mode();
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  session.expect_nothing_left_for_the_shell();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyPressTest,
    ::testing::Values(
        KeyCase{"Letter", "q"}, KeyCase{"CursorUp", "\x1b[A"}, KeyCase{"F5", "\x1b[15~"},
        KeyCase{"F1", "\x1bOP"}, KeyCase{"F1OnTheLinuxConsole", "\x1b[[A"},
        KeyCase{"CtrlCursorUp", "\x1b[1;5A"}, KeyCase{"TwoByteCharacter", "\xC3\xA9"},  // é
        KeyCase{"ThreeByteCharacter", "\xE2\x82\xAC"},                                  // €
        KeyCase{"FourByteCharacter", "\xF0\x9D\x84\x9E"}, KeyCase{"CtrlCIsAKeyNotASignal", "\x03"},
        // Several characters that one key or paste sends together.
        KeyCase{"Flag", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
        KeyCase{"EmojiWithSkinTone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
        KeyCase{"LetterAndCombiningAccent", "e\xCC\x81"},
        KeyCase{"PastedText", "some pasted words"}),
    [](const ::testing::TestParamInfo<KeyCase>& key) { return std::string(key.param.name); });

TEST(KeyPress, KeyTypedBeforeTheWaitEndsItAtOnce) {
  ScratchFolder folder;
  TerminalSession session(folder);
  session.type("k");  // typed while the tool is still busy
  ASSERT_TRUE(session.wait_for_screen("status=1")) << session.screen;
  session.expect_nothing_left_for_the_shell();
}

class EndingSignalTest : public AtTheKeyWait, public ::testing::WithParamInterface<int> {};

// Any signal that ends the tool during the wait gives the terminal back in
// the mode it had before the run, not only the usual four.
TEST_P(EndingSignalTest, DuringTheWaitStillRestoresTheTerminal) {
  kill(session.tool(), GetParam());
  ASSERT_TRUE(session.wait_for_screen("status=" + std::to_string(128 + GetParam())))
      << session.screen;
  EXPECT_EQ(before.c_lflag, session.mode().c_lflag);
  EXPECT_EQ(before.c_iflag, session.mode().c_iflag);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGXCPU),
                         [](const ::testing::TestParamInfo<int>& signal_case) {
                           return std::string(sigabbrev_np(signal_case.param));
                         });

// The state letter of process `process` in /proc/PID/stat (S asleep, Z
// ended but not yet reaped), or 0 once it is gone.
char process_state(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() ? 0 : line[name_end + 2];
}

// Under nohup: SIGHUP ignored by whoever started the tool stays ignored in
// the key wait. The flood begins before the wait, where it may meet the
// moment its handlers are set; the verdict rests on the signals sent once
// the tool was seen waiting, each of which would end a tool that took it.
TEST(KeyPress, IgnoredSignalFloodingTheKeyWaitLeavesItWaiting) {
  constexpr int SENT_DURING_THE_WAIT = 1000;
  ScratchFolder folder;
  TerminalSession session(folder, "trap '' HUP; ");
  const pid_t tool = session.tool();
  ASSERT_GT(tool, 0);
  std::atomic<bool> tool_in_the_wait = false, never_waited = false;
  int sent_during_the_wait = 0;
  std::thread flood([&] {
    while (sent_during_the_wait < SENT_DURING_THE_WAIT && !never_waited) {
      // Read before the signal goes, so that only signals sent after the
      // wait was seen are counted.
      const bool counted = tool_in_the_wait;
      if (kill(tool, SIGHUP) != 0) return;  // the tool is gone
      if (counted) ++sent_during_the_wait;
    }
  });
  // Raw, and asleep waiting for input: the tool is in the key wait itself,
  // past setting it up.
  const bool waited =
      session.reach_the_key_wait() && wait_until([&] { return waits_for_input(tool); });
  (waited ? tool_in_the_wait : never_waited) = true;
  flood.join();
  ASSERT_TRUE(waited) << session.screen;
  ASSERT_EQ(SENT_DURING_THE_WAIT, sent_during_the_wait) << "the tool ended under the flood";
  // An ignored signal is dropped as it is sent and wakes nobody: the tool
  // still sleeps in its wait for the key, its terminal raw.
  EXPECT_EQ('S', process_state(tool));
  EXPECT_TRUE(waits_for_input(tool));
  EXPECT_FALSE(session.line_input_on());
  session.type("k");
  ASSERT_TRUE(session.wait_for_screen("status=")) << session.screen;
  EXPECT_NE(std::string::npos, session.screen.find("status=1")) << session.screen;
}

// The flood above meets the moment a handler would be set only by chance;
// the calls themselves show that none is ever set for the ignored signal.
TEST(KeyPress, IgnoredSignalNeverGetsAHandler) {
  if (system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  ScratchFolder folder;
  TerminalSession session(folder, "trap '' HUP; strace -f -qq -o trace.txt -e trace=rt_sigaction ");
  ASSERT_TRUE(session.wait_for_screen("Press any key to exit.")) << session.screen;
  ASSERT_TRUE(session.wait_for_line_input(false));
  session.type("k");
  ASSERT_TRUE(session.wait_for_screen("status=1")) << session.screen;
  const std::string calls = folder.read("trace.txt");
  ASSERT_NE(std::string::npos, calls.find("rt_sigaction(SIGTERM, {sa_handler=0x")) << calls;
  EXPECT_EQ(std::string::npos, calls.find("rt_sigaction(SIGHUP, {sa_handler=0x")) << calls;
}

// The tool as a shell with job control runs it: in a process group of its
// own, in the foreground of a new terminal, with a parent in the same
// session, so that Ctrl+Z (SIGTSTP) really stops it. The parent reports
// "pid=N", then "stopped", "continued" and "status=N" as they happen.
class JobSession {
 public:
  explicit JobSession(const ScratchFolder& folder) {
    folder.write("in.txt", "0 1\n1 2\n");
    folder.write("answers", "in.txt f r 3 1\n");
    int terminal_end;
    if (openpty(&terminal_, &terminal_end, nullptr, nullptr, nullptr) != 0 || pipe(events_) != 0)
      throw std::runtime_error("openpty or pipe failed");
    shell_ = fork();
    if (shell_ == 0) run_shell(folder, terminal_end);
    close(terminal_end);
    close(events_[1]);
  }
  ~JobSession() {
    close(terminal_);
    close(events_[0]);
    int status;
    waitpid(shell_, &status, 0);
  }

  // Reads the parent's reports until `text` is among them.
  bool wait_for_event(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (events.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd ready = {events_[0], POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char chunk[256];
      const ssize_t got = read(events_[0], chunk, sizeof chunk);
      if (got <= 0) return false;
      events.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }

  pid_t tool() {
    if (!wait_for_event("\n")) return -1;
    return std::stoi(events.substr(events.find("pid=") + 4));
  }

  bool line_input_on() { return terminal_in_line_input(terminal_); }

  bool wait_for_line_input(bool on) {
    return wait_for_terminal_mode(terminal_, on, [this] { drain_screen(); });
  }

  void type(const std::string& keys) {
    ASSERT_EQ(static_cast<ssize_t>(keys.size()), write(terminal_, keys.data(), keys.size()));
  }

  std::string events;

 private:
  // The screen is not looked at, but must not fill up and block the tool.
  void drain_screen() {
    pollfd ready = {terminal_, POLLIN, 0};
    char chunk[4096];
    while (poll(&ready, 1, 0) > 0 && read(terminal_, chunk, sizeof chunk) > 0) continue;
  }

  [[noreturn]] void run_shell(const ScratchFolder& folder, int terminal_end) {
    setsid();
    ioctl(terminal_end, TIOCSCTTY, 0);
    if (chdir(folder.path().c_str()) != 0) _exit(126);
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      // Taking the foreground from the background needs SIGTTOU held off.
      std::signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(terminal_end, getpid());
      std::signal(SIGTTOU, SIG_DFL);
      const int answers = open("answers", O_RDONLY);
      dup2(answers, STDIN_FILENO);
      dup2(terminal_end, STDOUT_FILENO);
      dup2(terminal_end, STDERR_FILENO);
      execl(TARNVALE_BINARY, "tarnvale", static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(job, job);
    report("pid=" + std::to_string(job) + "\n");
    for (;;) {
      int status;
      if (waitpid(job, &status, WUNTRACED | WCONTINUED) < 0) _exit(1);
      if (WIFSTOPPED(status)) report("stopped\n");
      if (WIFCONTINUED(status)) report("continued\n");
      if (WIFEXITED(status)) report("status=" + std::to_string(WEXITSTATUS(status)) + "\n");
      if (WIFSIGNALED(status)) report("status=" + std::to_string(128 + WTERMSIG(status)) + "\n");
      if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
    }
  }

  void report(const std::string& event) {
    if (write(events_[1], event.data(), event.size()) < 0) _exit(1);
  }

  int terminal_ = -1;
  int events_[2] = {-1, -1};
  pid_t shell_ = -1;
};

class StopSignalTest : public ::testing::TestWithParam<int> {};

// Ctrl+Z during the wait, or a stop for using the terminal from the
// background, hands the terminal back in its usual mode while the tool is
// stopped, also to a shell that would not restore it itself; once
// continued, the wait is raw again and a key still ends it.
TEST_P(StopSignalTest, StopAndContinueKeepTheWaitAndTheTerminalRight) {
  ScratchFolder folder;
  JobSession session(folder);
  const pid_t tool = session.tool();
  ASSERT_GT(tool, 0) << session.events;
  ASSERT_TRUE(session.wait_for_line_input(false)) << "the tool never switched to raw input";
  kill(tool, GetParam());
  ASSERT_TRUE(session.wait_for_event("stopped")) << session.events;
  // A new terminal starts in line input, as the shell keeps it.
  EXPECT_TRUE(session.line_input_on()) << "stopped with the terminal raw";
  kill(tool, SIGCONT);
  ASSERT_TRUE(session.wait_for_event("continued")) << session.events;
  ASSERT_TRUE(session.wait_for_line_input(false)) << "the wait did not take its mode back";
  session.type("k");
  ASSERT_TRUE(session.wait_for_event("status=")) << session.events;
  EXPECT_NE(std::string::npos, session.events.find("status=1")) << session.events;
  EXPECT_TRUE(session.line_input_on());
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                         [](const ::testing::TestParamInfo<int>& signal_case) {
                           return std::string(sigabbrev_np(signal_case.param));
                         });

// What a terminal shows of `bytes`: each line as it stands once a carriage
// return has sent the cursor back over it, blanks at its end left out.
std::vector<std::string> visible_lines(const std::string& bytes) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

// The progress line's tests run the tool built for tests, told to let the
// line show at its first look at the clock: whether it shows, and what the
// screen holds after it, then depends on the work done, never on how fast
// the machine does it.
const std::string NO_QUIET_START = "export TARNVALE_TEST_QUIET_START_MS=0; ";

// Five samples and two million passes: the clock is first read after
// 4,194,304 samples times passes, at about pass 838,861, long before the
// run completes, and the whole run takes a fraction of a second.
const std::string LONG_RUN = "five.txt f r 3 2000000\n";

// Five samples and two thousand million passes: a run that lasts until the
// test ends it, so that whatever the test waits for comes before its end.
const std::string ENDLESS_RUN = "five.txt f r 3 2000000000\n";

// The screen of a run that went through, closing lines and all, the
// progress line erased.
std::string screen_of_long_run() {
  return OPENING + opened("five.txt") + RESULT_PROMPT + RESULT_PROMPT + WINDOW_PROMPT +
         PASSES_PROMPT + report(1, 4) + CLOSING;
}

// A completed run shows the line between its report and its closing lines,
// and erases it before them: the screen ends as without it.
TEST(Progress, LongRunShowsHowFarItHasComeAndLeavesNoTrace) {
  ScratchFolder folder;
  folder.write("five.txt", "0 1\n1 2\n2 3\n3 4\n4 5\n");
  TerminalSession session(folder, NO_QUIET_START, "", LONG_RUN, 80, TARNVALE_FOR_TESTS_BINARY);
  ASSERT_TRUE(session.wait_for_screen("Press any key to exit.")) << session.screen;
  const std::string& screen = session.screen;
  const std::size_t shown = screen.find("\r passes done: ");
  ASSERT_NE(std::string::npos, shown) << screen;
  EXPECT_LT(screen.find("last=4"), shown) << screen;
  EXPECT_GT(screen.find("Calculation complete."), shown) << screen;
  const std::size_t from = screen.find("\r\n tarnvale");
  ASSERT_NE(std::string::npos, from) << screen;
  EXPECT_EQ(visible_lines(screen_of_long_run()), visible_lines(screen.substr(from)));
  session.type("k");
  ASSERT_TRUE(session.wait_for_screen("status=1")) << session.screen;
}

// Each update of the line must fit the terminal's width, as it is at the
// time: a line that wraps cannot be erased, and the screen would fill with
// its copies.
TEST(Progress, FitsANarrowTerminalAndFollowsItsWidth) {
  ScratchFolder folder;
  folder.write("five.txt", "0 1\n1 2\n2 3\n3 4\n4 5\n");
  TerminalSession session(folder, NO_QUIET_START, "", ENDLESS_RUN, 30, TARNVALE_FOR_TESTS_BINARY);
  const pid_t tool = session.tool();
  // " passes done: 20971600 of 2000000000 (1%) " does not fit in 30 columns.
  ASSERT_TRUE(session.wait_for_screen("/2000000000 (")) << session.screen;
  session.resize(12);
  // Then only the share fits: " 43% ", not " 43620928/2000000000 (43%) ".
  ASSERT_TRUE(session.wait_for_screen("% \r")) << session.screen;
  kill(tool, SIGTERM);
  ASSERT_TRUE(session.wait_for_screen("status=143")) << session.screen;
  const std::string& screen = session.screen;
  // No update reaches the last column of the terminal as it is then, so
  // none wraps and each can be erased; the screen ends as without them.
  const std::size_t first = screen.find("last=4") + 7;
  const std::size_t narrowed = screen.find("% \r");
  const std::size_t last = screen.find("\n Interrupted: ");
  ASSERT_NE(std::string::npos, last) << screen;
  for (std::size_t at = first; at < last;) {
    const std::size_t end = std::min(screen.find('\r', at + 1), last);
    EXPECT_LT(end - at - 1, at < narrowed ? 30u : 12u) << screen.substr(at, end - at);
    at = end;
  }
  const std::string expected = OPENING + opened("five.txt") + RESULT_PROMPT + RESULT_PROMPT +
                               WINDOW_PROMPT + PASSES_PROMPT + report(1, 4) +
                               "\n Interrupted: file f is removed. \n" +
                               "\n Interrupted: file r is removed. ";
  const std::size_t from = screen.find("\r\n tarnvale");
  ASSERT_NE(std::string::npos, from) << screen;
  // What the shell says after the tool has ended follows.
  const std::vector<std::string> wanted = visible_lines(expected);
  const std::vector<std::string> shown = visible_lines(screen.substr(from));
  ASSERT_GE(shown.size(), wanted.size()) << screen;
  EXPECT_EQ(wanted, std::vector<std::string>(shown.begin(), shown.begin() + wanted.size()));
}

// A request to end a long filter run (SIGTERM: the shell that runs the tool
// in the background has it ignore SIGINT), sent once the line is on the
// screen: the line goes, and the console says what became of each file on
// a clean line.
TEST(Progress, InterruptionErasesTheLineBeforeSayingWhatBecameOfTheFiles) {
  ScratchFolder folder;
  folder.write("five.txt", "0 1\n1 2\n2 3\n3 4\n4 5\n");
  folder.write("f", "old\n");
  TerminalSession session(folder, NO_QUIET_START, "", ENDLESS_RUN, 80, TARNVALE_FOR_TESTS_BINARY);
  const pid_t tool = session.tool();
  ASSERT_TRUE(session.wait_for_screen(" passes done: ")) << session.screen;
  kill(tool, SIGTERM);
  ASSERT_TRUE(session.wait_for_screen("status=143")) << session.screen;
  const std::vector<std::string> lines = visible_lines(session.screen);
  const std::string tail[] = {" k=1  last=4", "", " Interrupted: file f is kept as it was.", "",
                              " Interrupted: file r is removed."};
  auto report_line = std::find(lines.begin(), lines.end(), " k=1  last=4");
  ASSERT_NE(lines.end(), report_line) << session.screen;
  ASSERT_GE(lines.end() - report_line, std::ssize(tail)) << session.screen;
  EXPECT_TRUE(std::equal(std::begin(tail), std::end(tail), report_line)) << session.screen;
  EXPECT_EQ("old\n", folder.read("f"));
}

// A batch on a terminal shows one line for all its inputs, from what its
// children tell of their passes, and erases it: nothing stays on the screen
// of a batch that went well.
TEST(Progress, ABatchShowsOneLineForAllItsInputsAndLeavesNoTrace) {
  ScratchFolder folder;
  folder.write("five.txt", "0 1\n1 2\n2 3\n3 4\n4 5\n");
  folder.write("six.txt", "0 1\n1 2\n2 3\n3 4\n4 5\n5 6\n");
  const std::string batch =
      std::string(TARNVALE_FOR_TESTS_BINARY) + " -w3 -p2000000 -j2 five.txt six.txt";
  TerminalSession session(folder, NO_QUIET_START, "", "\n", 80, batch.c_str());
  ASSERT_TRUE(session.wait_for_screen("status=")) << session.screen;
  EXPECT_NE(std::string::npos, session.screen.find("\r inputs done: 0 of 2, samples: "))
      << session.screen;
  EXPECT_NE(std::string::npos, session.screen.find("status=0")) << session.screen;
  std::vector<std::string> lines = visible_lines(session.screen);
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& line) {
                               return line.empty() || line.rfind("pid=", 0) == 0 ||
                                      line.rfind("status=", 0) == 0;
                             }),
              lines.end());
  EXPECT_EQ(std::vector<std::string>{}, lines) << session.screen;
  session.type("\n");
}

// The same run as above, which shows the line on a terminal, shows nothing
// when standard error goes to a file: the file stays empty.
TEST(Progress, NothingWhenStandardErrorIsNotATerminal) {
  ScratchFolder folder;
  folder.write("five.txt", "0 1\n1 2\n2 3\n3 4\n4 5\n");
  {
    TerminalSession on_the_terminal(folder, NO_QUIET_START, "", LONG_RUN, 80,
                                    TARNVALE_FOR_TESTS_BINARY);
    ASSERT_TRUE(on_the_terminal.wait_for_screen("Press any key to exit."));
    ASSERT_NE(std::string::npos, on_the_terminal.screen.find(" passes done: "))
        << "the run would not show the line on a terminal: " << on_the_terminal.screen;
    on_the_terminal.type("k");
    ASSERT_TRUE(on_the_terminal.wait_for_screen("status=1")) << on_the_terminal.screen;
  }
  TerminalSession session(folder, NO_QUIET_START, " 2> err.txt", LONG_RUN, 80,
                          TARNVALE_FOR_TESTS_BINARY);
  ASSERT_TRUE(session.wait_for_screen("Press any key to exit.")) << session.screen;
  session.type("k");
  ASSERT_TRUE(session.wait_for_screen("status=1")) << session.screen;
  EXPECT_EQ(std::string::npos, session.screen.find("passes done")) << session.screen;
  EXPECT_EQ("", folder.read("err.txt"));
}

// Answers typed at a terminal come one a line: a name followed by more
// words was meant with its blanks, and the user learns at once where it
// ended and what answers the next question. Piped answers share lines as a
// rule (a clean run says nothing), and get no such note.
TEST(TypedAnswers, ANameCutAtABlankIsSaidWhereItEnded) {
  ScratchFolder folder;
  TerminalSession session(folder, "", "", "");
  ASSERT_TRUE(session.wait_for_screen(" Input filename ")) << session.screen;
  session.type("in.txt\nf\nmy results.txt\n");
  ASSERT_TRUE(session.wait_for_screen("Must be odd number.")) << session.screen;
  session.type("3\n1\n");
  ASSERT_TRUE(session.reach_the_key_wait()) << session.screen;
  session.type("k");
  ASSERT_TRUE(session.wait_for_screen("status=1")) << session.screen;
  const std::vector<std::string> lines = visible_lines(session.screen);
  const std::string said[] = {
      "tarnvale: The name ended at the first blank: the file is my, and \"results.txt\" answers "
      "the next"
      " question.",
      "tarnvale: The window must be an odd number of samples from 1 to 31: \"results.txt\" is not a"
      " number."};
  for (const std::string& line : said)
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << session.screen;
  EXPECT_TRUE(std::filesystem::exists(folder.file("my")));
}

// With the closing lines going into a file, nobody reads them at the
// terminal: the tool must not wait there for a key.
TEST(KeyPress, OutputElsewhereEndsWithoutAKey) {
  ScratchFolder folder;
  TerminalSession session(folder, "", " > console.txt");
  ASSERT_TRUE(session.wait_for_screen("status=1")) << session.screen;
  EXPECT_NE(std::string::npos, folder.read("console.txt").find("Press any key to exit."));
}

TEST(KeyPress, WithoutATerminalTheWaitEndsAtOnce) {
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    _exit(wait_for_key() == -1 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The new file takes the old one's owner and group, where the system lets
// it (the superuser may give a file away), and its permission bits, set-
// group bit included, which a change of owner would otherwise clear.
TEST(ReplaceFile, TheReplacementTakesTheOldFilesOwnerAndPermissions) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file away";
  constexpr uid_t NOBODY = 65534;
  ScratchFolder folder;
  folder.write("old", "old\n");
  const std::string old_path = folder.file("old");
  ASSERT_EQ(0, chown(old_path.c_str(), NOBODY, NOBODY));
  ASSERT_EQ(0, chmod(old_path.c_str(), 02750));
  const FileInfo old = file_info(old_path.c_str());
  char target[PATH_ROOM], made[PATH_ROOM];
  File held_folder = NO_FILE;
  SystemError error;
  File replacement = create_replacement(old_path.c_str(), held_folder, target, made, error);
  ASSERT_TRUE(is_open(replacement));
  const FileInfo new_one = file_info(replacement);
  EXPECT_TRUE(take_permissions_of(replacement, held_folder, target, error));
  ASSERT_TRUE(close_file(replacement));
  ASSERT_EQ(Replacement::done, replace_file(held_folder, made, new_one, target, old, error));
  EXPECT_TRUE(remove_file_in(held_folder, made, error));  // the old file, under the new name
  close_file(held_folder);
  struct stat replaced;
  ASSERT_EQ(0, stat(old_path.c_str(), &replaced));
  EXPECT_EQ(NOBODY, replaced.st_uid);
  EXPECT_EQ(NOBODY, replaced.st_gid);
  EXPECT_EQ(02750u, replaced.st_mode & 07777u);
}

}  // namespace
