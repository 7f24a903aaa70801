// The final key wait on POSIX systems: one key read from the controlling
// terminal in raw mode, and the terminal handed back as it was found,
// whatever ends the wait.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>

#include "key_wait.h"
#include "signals_posix.h"
#include "terminal_keys.h"

namespace {

// The key wait's terminal, its modes, and where handlers find them.
volatile sig_atomic_t waiting_terminal = -1;
termios mode_before_wait;
termios mode_for_wait;
struct sigaction actions_before_wait[NSIG];
bool handled_during_wait[NSIG];

void restore_and_end(int signal_number) {
  if (waiting_terminal >= 0) tcsetattr(waiting_terminal, TCSANOW, &mode_before_wait);
  end_as_the_signal_would(signal_number);
}

// Ctrl+Z, or a background job's use of the terminal (SIGTTIN, SIGTTOU):
// the shell gets its terminal back as it was, and the wait gets its own
// mode again once the job goes on.
void restore_and_stop(int signal_number) {
  if (waiting_terminal >= 0) tcsetattr(waiting_terminal, TCSANOW, &mode_before_wait);
  std::signal(signal_number, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal_number);  // the process stops here, until SIGCONT
  struct sigaction again = {};
  again.sa_handler = restore_and_stop;
  sigemptyset(&again.sa_mask);
  sigaction(signal_number, &again, nullptr);
  if (waiting_terminal >= 0) tcsetattr(waiting_terminal, TCSANOW, &mode_for_wait);
}

// Continued after a stop that could not be caught (SIGSTOP).
void set_wait_mode_again(int) {
  if (waiting_terminal >= 0) tcsetattr(waiting_terminal, TCSANOW, &mode_for_wait);
}

void handle_during_wait(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  if (handle_unless_ignored(signal_number, action, &actions_before_wait[signal_number]))
    handled_during_wait[signal_number] = true;
}

void catch_signals_during_wait() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    handled_during_wait[signal_number] = false;
    if (ends_process_by_default(signal_number)) handle_during_wait(signal_number, restore_and_end);
  }
  for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) handle_during_wait(stop, restore_and_stop);
  handle_during_wait(SIGCONT, set_wait_mode_again);
}

void release_signals_after_wait() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (handled_during_wait[signal_number])
      sigaction(signal_number, &actions_before_wait[signal_number], nullptr);
}

// Reads one byte, waiting at most `timeout_ms` (-1: without limit).
int read_byte(int terminal, int timeout_ms) {
  pollfd ready = {terminal, POLLIN, 0};
  for (;;) {
    const int polled = poll(&ready, 1, timeout_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return -1;
    unsigned char byte;
    const ssize_t got = read(terminal, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return -1;
  }
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes whatever arrives close behind a key (key_wait.h says how close).
void take_what_follows(int terminal) {
  const std::int64_t give_up = now_ms() + LONGEST_KEY_TAIL_MS;
  for (std::int64_t left = LONGEST_KEY_TAIL_MS; left > 0; left = give_up - now_ms()) {
    pollfd ready = {terminal, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left < KEY_GAP_MS ? left : KEY_GAP_MS));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return;
    char bytes[4096];
    const ssize_t got = read(terminal, bytes, sizeof bytes);
    if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) return;
  }
}

// Reads one whole key, and what arrives with it, so that none of its bytes
// reach the shell after the tool has ended. Returns its first byte.
int read_key(int terminal) {
  unsigned char key[LONGEST_KEY];
  int count = 0;
  for (int timeout_ms = -1; count < LONGEST_KEY; timeout_ms = KEY_GAP_MS) {
    const int byte = read_byte(terminal, timeout_ms);
    if (byte == -1) break;
    key[count++] = static_cast<unsigned char>(byte);
    if (is_whole_key(key, count)) break;
  }
  if (count == 0) return -1;
  take_what_follows(terminal);
  return key[0];
}

}  // namespace

int wait_for_key() {
  // The wait lets the user read the closing lines: with standard output
  // going elsewhere, nobody reads them at the terminal.
  if (!isatty(STDOUT_FILENO)) return -1;
  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return -1;  // no controlling terminal: nobody to wait for
  // A job in the background cannot take a key; it would only be stopped.
  if (tcgetpgrp(terminal) != getpgrp() || tcgetattr(terminal, &mode_before_wait) != 0) {
    close(terminal);
    return -1;
  }
  mode_for_wait = mode_before_wait;
  mode_for_wait.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  mode_for_wait.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  mode_for_wait.c_cc[VMIN] = 1;
  mode_for_wait.c_cc[VTIME] = 0;

  waiting_terminal = terminal;
  catch_signals_during_wait();
  // TCSANOW, not TCSAFLUSH: a key pressed during the calculation must count.
  tcsetattr(terminal, TCSANOW, &mode_for_wait);
  const int key = read_key(terminal);
  // No signal may come between putting the terminal back and letting the
  // handlers go: one would set the wait's mode again, or end the process
  // with nobody to restore it. Those held off arrive after, as they would.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  tcsetattr(terminal, TCSANOW, &mode_before_wait);
  waiting_terminal = -1;
  release_signals_after_wait();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  close(terminal);
  return key;
}
