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

// Read as the tool starts, long before any handler could run.
FaultPlan fault = fault_plan_from_environment();
FaultCount count;

MadeFiles made;

void remove_file(const char* path) { unlink(path); }

bool write_new_file(const char* path, const char* text, std::size_t length) {
  const int file = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (file < 0) return false;
  (void)!write(file, text, length);
  close(file);
  return true;
}

bool rename_over(const char* from, const char* to) { return std::rename(from, to) == 0; }

// The folder holds the names, so it is the folder that keeps a file from
// removal and renaming.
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

void cut_short(const char* path) { (void)!truncate(path, 0); }

// Through a descriptor of its own, as another program writes: the run's
// takes only appends, this one writes where it says.
void write_at_start(const char* path, const char* text, std::size_t length) {
  const int file = open(path, O_WRONLY | O_CLOEXEC);
  if (file < 0) return;
  (void)!pwrite(file, text, length, 0);
  close(file);
}

void append_to_log(const char* log, const char* line, std::size_t length) {
  const int file = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (file < 0) return;
  (void)!write(file, line, length);
  close(file);
}

void request_end() { raise(SIGTERM); }

constexpr FaultSystem POSIX_SYSTEM = {remove_file,           write_new_file, rename_over,
                                      make_folder_read_only, cut_short,      write_at_start,
                                      append_to_log,         request_end};

}  // namespace

bool platform_fault(const char* call) {
  // What the seam does to files leaves the call's error as it found it;
  // only a failure gives one.
  const int saved = errno;
  if (!fault_at_call(fault, count, made, POSIX_SYSTEM, call)) {
    errno = saved;
    return false;
  }
  errno = fault.error_given ? static_cast<int>(fault.error) : EIO;
  return true;
}

void platform_fault_made(const char* path) { note_made_file(made, path); }

bool platform_fault_wrote(unsigned long long volume, unsigned long long index) {
  return any_unplaced_file(made, [&](const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && status.st_dev == volume && status.st_ino == index;
  });
}

void platform_fault_placed(const char* path) { forget_placed_file(made, path); }
