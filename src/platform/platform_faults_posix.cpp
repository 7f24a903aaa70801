// The tests' fault seam on POSIX systems (platform_faults.h). It may run in
// an interruption's repair, so it keeps to system calls and its own fixed
// storage: no allocation, no formatting through the C library.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "platform_faults.h"

namespace {

enum class Action { none, fail, remove, swap, replace, read_only, term };

struct Fault {
  Action action = Action::none;
  long call = 0;              // the Nth call counted, or of `name`
  char name[64] = {};         // empty: any call counts
  int error = EIO;            // for fail
  char path[PATH_ROOM] = {};  // for replace
  char log[PATH_ROOM] = {};
};

Fault fault;
long calls = 0;
bool fired = false;

// The files the run made, to remove or replace.
constexpr int MOST_MADE = 8;
char made[MOST_MADE][PATH_ROOM];
int made_count = 0;

void log_line(const char* first, const char* second) {
  if (fault.log[0] == '\0') return;
  const int file = open(fault.log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (file < 0) return;
  (void)!write(file, first, std::strlen(first));
  (void)!write(file, second, std::strlen(second));
  (void)!write(file, "\n", 1);
  close(file);
}

// What another program does to the run's files.
void remove_made() {
  for (int i = 0; i < made_count; ++i)
    if (made[i][0] != '\0') unlink(made[i]);
}

// Puts another program's file at `path`, as an editor saves one.
void put_foreign_file(const char* path) {
  static const char foreign[] = "another program's file\n";
  char other[PATH_ROOM + 16];
  const std::size_t length = std::strlen(path);
  std::memcpy(other, path, length);
  std::memcpy(other + length, ".other", 7);
  const int file = open(other, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (file < 0) return;
  (void)!write(file, foreign, sizeof foreign - 1);
  close(file);
  if (std::rename(other, path) == 0) {
    log_line("foreign ", path);
  } else {
    unlink(other);
  }
}

void swap_made() {
  for (int i = 0; i < made_count; ++i)
    if (made[i][0] != '\0') put_foreign_file(made[i]);
}

void make_folders_read_only() {
  for (int i = 0; i < made_count; ++i) {
    if (made[i][0] == '\0') continue;
    char folder[PATH_ROOM];
    std::memcpy(folder, made[i], std::strlen(made[i]) + 1);
    char* const slash = std::strrchr(folder, '/');
    if (slash == nullptr) {
      std::memcpy(folder, ".", 2);
    } else {
      slash[slash == folder ? 1 : 0] = '\0';
    }
    chmod(folder, 0555);
  }
}

// Reads the fault from the environment.
void arm() {
  if (const char* log = std::getenv("TARNVALE_FAULT_LOG"))
    std::strncpy(fault.log, log, sizeof fault.log - 1);
  const char* text = std::getenv("TARNVALE_FAULT");
  if (text == nullptr) return;
  // CALL: a number, or NAME#N.
  const char* const end_of_call = std::strchr(text, ' ');
  if (end_of_call == nullptr) return;
  const char* const hash = std::strchr(text, '#');
  if (hash != nullptr && hash < end_of_call) {
    const std::size_t length = static_cast<std::size_t>(hash - text);
    if (length >= sizeof fault.name) return;
    std::memcpy(fault.name, text, length);
    fault.call = std::strtol(hash + 1, nullptr, 10);
  } else {
    fault.call = std::strtol(text, nullptr, 10);
  }
  const char* const action = end_of_call + 1;
  const auto is = [&](const char* word) {
    const std::size_t length = std::strlen(word);
    return std::strncmp(action, word, length) == 0 &&
           (action[length] == '\0' || action[length] == ' ');
  };
  if (is("fail")) {
    fault.action = Action::fail;
    if (const char* error = std::strchr(action, ' ')) fault.error = std::atoi(error + 1);
  } else if (is("remove")) {
    fault.action = Action::remove;
  } else if (is("swap")) {
    fault.action = Action::swap;
  } else if (is("replace") && action[7] == ' ') {
    fault.action = Action::replace;
    std::strncpy(fault.path, action + 8, sizeof fault.path - 1);
  } else if (is("read_only")) {
    fault.action = Action::read_only;
  } else if (is("term")) {
    fault.action = Action::term;
  }
}

}  // namespace

bool platform_fault(const char* call) {
  // The first call comes in the dialogue, never in a handler.
  static bool armed = false;
  if (!armed) {
    armed = true;
    arm();
  }
  if (fired || fault.action == Action::none) return false;
  if (fault.name[0] != '\0' && std::strcmp(fault.name, call) != 0) return false;
  if (++calls != fault.call) return false;
  fired = true;
  const int saved = errno;
  log_line("fired ", call);
  switch (fault.action) {
    case Action::fail:
      errno = fault.error;
      return true;
    case Action::remove:
      remove_made();
      break;
    case Action::swap:
      swap_made();
      break;
    case Action::replace:
      put_foreign_file(fault.path);
      break;
    case Action::read_only:
      make_folders_read_only();
      break;
    case Action::term:
      raise(SIGTERM);
      break;
    case Action::none:
      break;
  }
  errno = saved;
  return false;
}

void platform_fault_made(const char* path) {
  if (made_count == MOST_MADE) return;
  const std::size_t length = std::strlen(path);
  if (length >= PATH_ROOM) return;
  std::memcpy(made[made_count++], path, length + 1);
}

bool platform_fault_wrote(unsigned long long volume, unsigned long long index) {
  for (int i = 0; i < made_count; ++i) {
    struct stat status;
    if (made[i][0] != '\0' && stat(made[i], &status) == 0 && status.st_dev == volume &&
        status.st_ino == index)
      return true;
  }
  return false;
}

void platform_fault_placed(const char* path) {
  for (char* file : made)
    if (std::strcmp(file, path) == 0) file[0] = '\0';
}
