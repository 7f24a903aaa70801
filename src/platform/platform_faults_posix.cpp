// The tests' fault seam on POSIX systems (platform_faults.h). It may run in
// an interruption's repair, so it keeps to system calls and its own fixed
// storage: no allocation, no formatting through the C library.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "fault_plan.h"
#include "platform.h"
#include "platform_faults.h"

namespace {

FaultPlan fault;
FaultCount count;

MadeFiles made;

void log_line(const char* fact, const char* subject) {
  if (fault.log[0] == '\0') return;
  char line[FAULT_LOG_LINE_ROOM];
  const std::size_t length = fault_log_line(line, fact, subject);
  const int file = open(fault.log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (file < 0) return;
  (void)!write(file, line, length);
  close(file);
}

// What another program does to the run's files.
void remove_file(const char* path) { unlink(path); }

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

void make_folder_read_only(const char* path) {
  char folder[PATH_ROOM];
  std::memcpy(folder, path, std::strlen(path) + 1);
  char* const slash = std::strrchr(folder, '/');
  if (slash == nullptr) {
    std::memcpy(folder, ".", 2);
  } else {
    slash[slash == folder ? 1 : 0] = '\0';
  }
  chmod(folder, 0555);
}

}  // namespace

bool platform_fault(const char* call) {
  // The first call comes in the dialogue, never in a handler.
  static bool armed = false;
  if (!armed) {
    armed = true;
    fault = fault_plan_from_environment();
  }
  if (!fault_comes_at(fault, count, call)) return false;
  const int saved = errno;
  log_line("fired ", call);
  switch (fault.action) {
    case FaultAction::fail:
      errno = fault.error_given ? static_cast<int>(fault.error) : EIO;
      return true;
    case FaultAction::remove:
      for_each_made_file(made, remove_file);
      break;
    case FaultAction::swap:
      for_each_made_file(made, put_foreign_file);
      break;
    case FaultAction::replace:
      put_foreign_file(fault.path);
      break;
    case FaultAction::read_only:
      for_each_made_file(made, make_folder_read_only);
      break;
    case FaultAction::term:
      raise(SIGTERM);
      break;
    case FaultAction::none:
      break;
  }
  errno = saved;
  return false;
}

void platform_fault_made(const char* path) { note_made_file(made, path); }

bool platform_fault_wrote(unsigned long long volume, unsigned long long index) {
  for (const char* path : made.paths) {
    struct stat status;
    if (path[0] != '\0' && stat(path, &status) == 0 && status.st_dev == volume &&
        status.st_ino == index)
      return true;
  }
  return false;
}

void platform_fault_placed(const char* path) { forget_placed_file(made, path); }
