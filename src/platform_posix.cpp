// The platform on POSIX systems: files through descriptors, and the key
// press read from the controlling terminal in raw mode.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "platform.h"

namespace {

int descriptor(File file) { return static_cast<int>(file.handle); }
File file_from(int descriptor) { return {descriptor}; }

FileInfo info_from(const struct stat& status) {
  FileKind kind = FileKind::other;
  if (S_ISREG(status.st_mode)) kind = FileKind::regular;
  if (S_ISCHR(status.st_mode)) kind = FileKind::device;
  return {true, kind, static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino), static_cast<std::int64_t>(status.st_size)};
}

// Opens without blocking, so that a named pipe with nobody at the other end
// is refused at once instead of hanging the dialogue; then makes the file
// blocking again, as every read and write here expects it to be.
int open_without_waiting(const char* name, int flags) {
  const int file = open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (file < 0) return -1;
  const int status_flags = fcntl(file, F_GETFL);
  if (status_flags == -1 || fcntl(file, F_SETFL, status_flags & ~O_NONBLOCK) == -1) {
    close(file);
    return -1;
  }
  return file;
}

// What ends a run early at the user's or the system's request.
constexpr int INTERRUPTIONS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
void (*volatile interruption_repair)() = nullptr;

void put_right_and_end(int signal_number) {
  if (interruption_repair) interruption_repair();
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

constexpr unsigned char ESCAPE = 0x1B;
// Bytes of one function- or cursor-key sequence arrive together; this long
// after the escape byte, nothing more belongs to the key.
constexpr int SEQUENCE_GAP_MS = 50;
constexpr int LONGEST_KEY_SEQUENCE = 32;
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Where a signal handler finds the mode to put back.
volatile sig_atomic_t terminal_for_restore = -1;
termios mode_to_restore;
struct sigaction previous_actions[std::size(ENDING_SIGNALS)];

// A signal that ends the process during the wait must not leave the user's
// shell in raw mode: restore it, then let the signal take its usual course.
void restore_and_reraise(int signal_number) {
  if (terminal_for_restore >= 0) tcsetattr(terminal_for_restore, TCSANOW, &mode_to_restore);
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void catch_ending_signals() {
  struct sigaction action = {};
  action.sa_handler = restore_and_reraise;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
    sigaction(ENDING_SIGNALS[i], &action, &previous_actions[i]);
    // A signal the caller chose to ignore stays ignored.
    if (previous_actions[i].sa_handler == SIG_IGN)
      sigaction(ENDING_SIGNALS[i], &previous_actions[i], nullptr);
  }
}

void release_ending_signals() {
  for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i)
    sigaction(ENDING_SIGNALS[i], &previous_actions[i], nullptr);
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

// Consumes the rest of an escape sequence (ESC [ ... final, or ESC O x), so
// that none of its bytes reach the shell after the tool has ended.
void consume_key_sequence(int terminal) {
  const int introducer = read_byte(terminal, SEQUENCE_GAP_MS);
  if (introducer == 'O') {
    read_byte(terminal, SEQUENCE_GAP_MS);
  } else if (introducer == '[') {
    for (int taken = 0; taken < LONGEST_KEY_SEQUENCE; ++taken) {
      const int c = read_byte(terminal, SEQUENCE_GAP_MS);
      if (c == -1 || (c >= 0x40 && c <= 0x7E)) return;
    }
  }
}

}  // namespace

bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.exists && b.exists && a.volume == b.volume && a.index == b.index;
}

FileInfo file_info(const char* name) {
  struct stat status;
  if (stat(name, &status) != 0) return {};
  return info_from(status);
}

FileInfo file_info(File file) {
  struct stat status;
  if (!is_open(file) || fstat(descriptor(file), &status) != 0) return {};
  return info_from(status);
}

File open_input(const char* name) {
  int file;
  while ((file = open(name, O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) continue;
  if (file < 0) return NO_FILE;
  // A folder opens for reading here, but it holds no samples.
  struct stat status;
  if (fstat(file, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(file);
    return NO_FILE;
  }
  return file_from(file);
}

File open_result(const char* name, bool& created) {
  created = false;
  int file = open_without_waiting(name, O_WRONLY | O_CREAT | O_EXCL);
  if (file >= 0) {
    created = true;
  } else if (errno == EEXIST) {
    // Created by someone else meanwhile, or a link whose target is missing:
    // either way not ours to remove later.
    file = open_without_waiting(name, O_WRONLY | O_CREAT);
  }
  return file >= 0 ? file_from(file) : NO_FILE;
}

std::ptrdiff_t read_file(File file, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = read(descriptor(file), buffer, capacity);
    if (got >= 0) return got;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor left non-blocking by whoever started the tool has
      // simply no data yet: wait for some rather than take it for the end.
      pollfd readable = {descriptor(file), POLLIN, 0};
      poll(&readable, 1, -1);
    } else if (errno != EINTR) {
      return -1;
    }
  }
}

bool write_file(File file, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(descriptor(file), bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

bool set_file_length(File file, std::int64_t length) {
  return ftruncate(descriptor(file), static_cast<off_t>(length)) == 0;
}

bool close_file(File& file) {
  const bool closed = close(descriptor(file)) == 0;
  file = NO_FILE;
  return closed;
}

bool remove_file(const char* name) { return unlink(name) == 0; }

void write_to_console(const char* text, std::size_t length) {
  write_file(file_from(STDOUT_FILENO), text, length);
}

File standard_input() { return file_from(STDIN_FILENO); }
File standard_output() { return file_from(STDOUT_FILENO); }

void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void on_interruption(void (*put_right)()) {
  interruption_repair = put_right;
  struct sigaction action = {};
  action.sa_handler = put_right_and_end;
  sigemptyset(&action.sa_mask);
  // Two interruptions at once must not run the repair twice at once.
  for (const int signal_number : INTERRUPTIONS) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : INTERRUPTIONS) {
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
      sigaction(signal_number, &action, nullptr);
  }
}

int wait_for_key() {
  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return -1;  // no controlling terminal: nobody to wait for
  termios saved;
  // A job in the background cannot take a key; it would only be stopped.
  if (tcgetpgrp(terminal) != getpgrp() || tcgetattr(terminal, &saved) != 0) {
    close(terminal);
    return -1;
  }
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  mode_to_restore = saved;
  terminal_for_restore = terminal;
  catch_ending_signals();
  // TCSANOW, not TCSAFLUSH: a key pressed during the calculation must count.
  tcsetattr(terminal, TCSANOW, &raw);
  const int key = read_byte(terminal, -1);
  if (key == ESCAPE) consume_key_sequence(terminal);
  tcsetattr(terminal, TCSANOW, &saved);
  terminal_for_restore = -1;
  release_ending_signals();
  close(terminal);
  return key;
}
