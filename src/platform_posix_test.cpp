// The platform on POSIX systems. Pipes: reads come short and may find no
// data yet. The final key press, on a real pseudo-terminal: the tool must
// wait for a key typed on the terminal, take a whole escape sequence as one
// key, and hand the terminal back in the mode it found it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform.h"
#include "test_support_tool.h"
#include "time_history.h"

namespace {

TimeHistory history;  // 48 MB: static, as in the tool

TEST(ReadFile, ReadsAPipeToItsEnd) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  const std::string bytes = "0 1\n0.001 -2.5\n";
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(ends[1], bytes.data(), bytes.size()));
  close(ends[1]);
  File file = {ends[0]};
  read_time_history(history, file);
  close_file(file);
  EXPECT_EQ(1, history.last);
  EXPECT_EQ(-2.5, history.amplitude[1]);
}

// A pipe left non-blocking by whoever started the tool has no data yet,
// not no data at all.
TEST(ReadFile, NonBlockingPipeWaitsForData) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (write(ends[1], "7\n", 2) != 2) std::abort();
    close(ends[1]);
  });
  char buffer[16];
  EXPECT_EQ(2, read_file(File{ends[0]}, buffer, sizeof buffer));
  EXPECT_EQ(0, read_file(File{ends[0]}, buffer, sizeof buffer));
  typist.join();
  close(ends[0]);
}

// Hang guards only: a healthy run answers in milliseconds.
constexpr auto PATIENCE = std::chrono::seconds(30);

class TerminalSession {
 public:
  // Runs the tool on a new terminal with its answers from a file, then a
  // shell line that reads what is typed after the tool has ended.
  // The tool's process number is shown as "pid=N", for tests that signal it.
  explicit TerminalSession(const ScratchFolder& folder) {
    folder.write("in.txt", "0 1\n1 2\n");
    folder.write("answers", "in.txt f r 3 1\n");
    const std::string script = std::string(TARNVALE_BINARY) +
                               " < answers & echo \"pid=$!\"; wait $!; echo \"status=$?\"; "
                               "IFS= read -r rest; echo \"rest=[$rest]\"";
    child_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
      if (chdir(folder.path().c_str()) != 0) _exit(126);
      execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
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

  // Collects whatever reaches the screen within `period`.
  void collect_screen_for(std::chrono::milliseconds period) {
    const auto deadline = std::chrono::steady_clock::now() + period;
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      pollfd ready = {terminal_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      char chunk[4096];
      const ssize_t got = read(terminal_, chunk, sizeof chunk);
      if (got <= 0) return;
      screen.append(chunk, static_cast<std::size_t>(got));
    }
  }

  bool line_input_on() {
    termios mode;
    tcgetattr(terminal_, &mode);
    return (mode.c_lflag & ICANON) != 0;
  }

  // Waits for the terminal to enter or leave line input; false on timeout.
  bool wait_for_line_input(bool on) {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (line_input_on() != on) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  termios mode() {
    termios current;
    tcgetattr(terminal_, &current);
    return current;
  }

  std::string screen;

 private:
  int terminal_ = -1;
  pid_t child_ = -1;
};

class KeyPressTest : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyPressTest, WaitsForOneKeyConsumesItWholeAndRestoresTheTerminal) {
  ScratchFolder folder;
  TerminalSession session(folder);
  const termios before = session.mode();
  ASSERT_TRUE(session.wait_for_screen("Press any key to exit."));
  ASSERT_TRUE(session.wait_for_line_input(false)) << "the tool never switched to raw input";
  const termios raw = session.mode();
  EXPECT_EQ(0u, raw.c_lflag & (ECHO | ISIG));
  // Had the tool ended without a key, its status would show by now.
  session.collect_screen_for(std::chrono::milliseconds(200));
  EXPECT_EQ(std::string::npos, session.screen.find("status=")) << "the tool did not wait";

  session.type(GetParam());
  ASSERT_TRUE(session.wait_for_screen("status=1")) << session.screen;
  const termios after = session.mode();
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_iflag, after.c_iflag);

  // Whatever the key sent was taken by the tool: the shell reads only what
  // is typed next.
  session.type("next\n");
  ASSERT_TRUE(session.wait_for_screen("rest=[")) << session.screen;
  EXPECT_NE(std::string::npos, session.screen.find("rest=[next]")) << session.screen;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyPressTest,
                         ::testing::Values("q", "\x1b[A",  // cursor up
                                           "\x1b[15~",     // F5
                                           "\x1bOP",       // F1
                                           "\x03"));       // Ctrl+C is a key, not a signal

TEST(KeyPress, KeyTypedBeforeTheWaitEndsItAtOnce) {
  ScratchFolder folder;
  TerminalSession session(folder);
  session.type("k");  // typed while the tool is still busy
  ASSERT_TRUE(session.wait_for_screen("status=1")) << session.screen;
  session.type("next\n");
  ASSERT_TRUE(session.wait_for_screen("rest=[")) << session.screen;
  EXPECT_NE(std::string::npos, session.screen.find("rest=[next]")) << session.screen;
}

TEST(KeyPress, SignalDuringTheWaitStillRestoresTheTerminal) {
  ScratchFolder folder;
  TerminalSession session(folder);
  const termios before = session.mode();
  ASSERT_TRUE(session.wait_for_screen("Press any key to exit."));
  ASSERT_TRUE(session.wait_for_line_input(false));
  const std::size_t shown = session.screen.find("pid=");
  ASSERT_NE(std::string::npos, shown);
  kill(std::stoi(session.screen.substr(shown + 4)), SIGTERM);
  ASSERT_TRUE(session.wait_for_screen("status=" + std::to_string(128 + SIGTERM))) << session.screen;
  EXPECT_EQ(before.c_lflag, session.mode().c_lflag);
  EXPECT_EQ(before.c_iflag, session.mode().c_iflag);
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

}  // namespace
