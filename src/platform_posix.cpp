// The platform on POSIX systems: files through descriptors, and the key
// press read from the controlling terminal in raw mode.

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform.h"
#include "terminal_keys.h"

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

// The signals whose default action ends the process.
bool ends_process_by_default(int signal_number) {
  switch (signal_number) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGKILL:
      return false;
    default:
      return true;
  }
}

// What ends a run early from outside: Ctrl+C, a hang-up, a request to end,
// a time or resource limit, any signal sent to end it. Not the faults the
// program itself raises, which are left to their handlers (a sanitizer's,
// in a test build).
bool is_interruption(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGABRT:
    case SIGSYS:
      return false;
    default:
      return ends_process_by_default(signal_number);
  }
}

// Ends the process as the signal would have without a handler: it is
// delivered again, with its usual action, as the handler returns.
void end_as_the_signal_would(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Installs `action` for the signal, unless the caller ignores it: a signal
// ignored when the tool starts stays ignored from the first moment, with no
// handler in between. Returns whether it was installed.
bool handle_unless_ignored(int signal_number, const struct sigaction& action,
                           struct sigaction* previous) {
  struct sigaction current;
  if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
    return false;
  return sigaction(signal_number, &action, previous) == 0;
}

void (*volatile interruption_repair)() = nullptr;

void put_right_and_end(int signal_number) {
  if (interruption_repair) interruption_repair();
  end_as_the_signal_would(signal_number);
}

// Bytes of one function- or cursor-key sequence arrive together; this long
// after a byte, nothing more belongs to the key.
constexpr int SEQUENCE_GAP_MS = 50;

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

// Ctrl+Z: the shell gets its terminal back as it was, and the wait gets
// its own mode again once the job goes on.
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
  handle_during_wait(SIGTSTP, restore_and_stop);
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

// Reads one whole key, so that none of its bytes reach the shell after the
// tool has ended. Returns its first byte.
int read_key(int terminal) {
  unsigned char key[LONGEST_KEY];
  int count = 0;
  for (int timeout_ms = -1; count < LONGEST_KEY; timeout_ms = SEQUENCE_GAP_MS) {
    const int byte = read_byte(terminal, timeout_ms);
    if (byte == -1) break;
    key[count++] = static_cast<unsigned char>(byte);
    if (is_whole_key(key, count)) break;
  }
  return count > 0 ? key[0] : -1;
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

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

void write_to_console(const char* text, std::size_t length) {
  write_file(file_from(STDOUT_FILENO), text, length);
}

File standard_input() { return file_from(STDIN_FILENO); }
File standard_output() { return file_from(STDOUT_FILENO); }
File standard_error() { return file_from(STDERR_FILENO); }

void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void expect_heavy_use(void* start, std::size_t length) {
#ifdef MADV_HUGEPAGE
  // Only whole large pages inside the block can be used.
  constexpr std::uintptr_t LARGE_PAGE = std::uintptr_t{1} << 21;
  const std::uintptr_t first =
      (reinterpret_cast<std::uintptr_t>(start) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(start) + length) & ~(LARGE_PAGE - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)start;
  (void)length;
#endif
}

void on_interruption(void (*put_right)()) {
  interruption_repair = put_right;
  struct sigaction action = {};
  action.sa_handler = put_right_and_end;
  // Two interruptions at once must not run the repair twice at once.
  sigemptyset(&action.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (is_interruption(signal_number)) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (is_interruption(signal_number)) handle_unless_ignored(signal_number, action, nullptr);
}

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
