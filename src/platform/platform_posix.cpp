// The platform on POSIX systems: files through descriptors, and ending a
// run early on signals.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "platform_faults.h"
#include "signals_posix.h"

namespace {

int descriptor(File file) { return static_cast<int>(file.handle); }
File file_from(int descriptor) { return {descriptor}; }

FileInfo info_from(const struct stat& status) {
  FileKind kind = FileKind::other;
  if (S_ISREG(status.st_mode)) kind = FileKind::regular;
  if (S_ISCHR(status.st_mode)) kind = FileKind::device;
  if (S_ISDIR(status.st_mode)) kind = FileKind::folder;
  return {true,
          kind,
          static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::int64_t>(status.st_size),
          static_cast<std::uint32_t>(status.st_nlink)};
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

// As the system counts links in a path before it gives up.
constexpr int MOST_LINKS_FOLLOWED = 40;

// Where a file created under `name` would go: the name itself, or, when
// it is a symbolic link that leads nowhere, the path that link (or the last
// of a chain of them) names. False when that path does not fit.
bool follow_links_to_nothing(const char* name, char* path) {
  const std::size_t name_length = std::strlen(name);
  if (name_length >= PATH_ROOM) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(path, name, name_length + 1);
  for (int followed = 0; followed < MOST_LINKS_FOLLOWED; ++followed) {
    struct stat status;
    if (lstat(path, &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    char link[PATH_ROOM];
    const ssize_t link_length = readlink(path, link, sizeof link - 1);
    if (link_length < 0) return true;  // the creation fails on it with its own reason
    const std::size_t length = static_cast<std::size_t>(link_length);
    link[length] = '\0';
    // A relative link is read from the folder the link is in.
    const char* const slash = std::strrchr(path, '/');
    const std::size_t folder_length =
        link[0] == '/' || slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
    if (folder_length + length >= PATH_ROOM) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(path + folder_length, link, length + 1);
  }
  errno = ELOOP;
  return false;
}

// A file's name in its folder: the last part of its path.
const char* name_in_folder(const char* path) {
  const char* const slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

// Opens the folder of the file at `path`, to work relative to it: only to
// be searched (O_PATH), so that a folder the user may search but not list
// serves as well.
int open_folder_of(const char* path) {
  const char* const slash = std::strrchr(path, '/');
  char folder[PATH_ROOM];
  if (slash == nullptr) {
    std::memcpy(folder, ".", 2);
  } else {
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(folder, path, length);
    folder[length] = '\0';
  }
#ifdef O_PATH
  constexpr int SEARCH_ONLY = O_PATH;
#else
  constexpr int SEARCH_ONLY = O_RDONLY;
#endif
  return open(folder, SEARCH_ONLY | O_DIRECTORY | O_CLOEXEC);
}

// Creates the new file `path` in `folder`, exclusively.
int create_in(int folder, const char* path, mode_t mode) {
  int file;
  while ((file = openat(folder, name_in_folder(path), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        mode)) < 0 &&
         errno == EINTR)
    continue;
  return file;
}

// A rename that tells whether the system has no exchange of two names.
bool exchange_unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Signals the system raises for a fault of the program's own.
bool may_be_a_fault(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGABRT:
    case SIGSYS:
      return true;
    default:
      return false;
  }
}

// Whether returning from the handler runs the faulting instruction again,
// which raises the signal anew: a memory or arithmetic fault the
// processor raised.
bool faults_again(int signal_number, const siginfo_t& info) {
  const bool hardware_fault = signal_number == SIGSEGV || signal_number == SIGBUS ||
                              signal_number == SIGFPE || signal_number == SIGILL;
  return hardware_fault && info.si_code > 0;
}

// Signals the system raises for the program's own write, into a pipe
// whose reader has gone or beyond a limit on file sizes: that write is
// to fail, and the tool reports it.
bool may_answer_a_write(int signal_number) {
  return signal_number == SIGPIPE || signal_number == SIGXFSZ;
}

// Whether another process sent the signal (kill, sigqueue, tgkill). The
// system's own signals for this process, a write into a closed pipe
// among them, name this process as their sender or none.
bool sent_by_another_process(const siginfo_t& info) {
  return info.si_code <= 0 && info.si_pid != getpid();
}

void (*volatile interruption_repair)() = nullptr;
// What handled each signal before the interruption handler: a fault of the
// program's own goes back to it (a sanitizer's, in a test build).
struct sigaction actions_before_guard[NSIG];
// The signals the interruption handler serves, held off together.
sigset_t interruption_signals;
sigset_t mask_before_hold;
int holds = 0;

void put_right_and_end(int signal_number, siginfo_t* info, void*) {
  if (!sent_by_another_process(*info)) {
    // The program's own write: leave the signal be, and the write fails.
    if (may_answer_a_write(signal_number)) return;
    if (may_be_a_fault(signal_number)) {
      // A fault the system raised comes back when the faulting instruction
      // runs again, now to the handler before. A trap (SIGTRAP, a SIGSYS of
      // a seccomp filter) does not run again, and one the program raised
      // itself (abort) neither: those are raised again.
      sigaction(signal_number, &actions_before_guard[signal_number], nullptr);
      if (!faults_again(signal_number, *info)) raise(signal_number);
      return;
    }
  }
  if (interruption_repair) interruption_repair();
  end_as_the_signal_would(signal_number);
}

}  // namespace

bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.exists && b.exists && a.volume == b.volume && a.index == b.index;
}

FileInfo file_info(const char* name) {
  if (platform_fault("file_info")) return {};
  struct stat status;
  if (stat(name, &status) != 0) return {};
  return info_from(status);
}

FileInfo file_info(File file) {
  if (platform_fault("file_info")) return {};
  struct stat status;
  if (!is_open(file) || fstat(descriptor(file), &status) != 0) return {};
  return info_from(status);
}

File open_input(const char* name) {
  if (platform_fault("open_input")) return NO_FILE;
  int file;
  while ((file = open(name, O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) continue;
  if (file < 0) return NO_FILE;
  // A folder opens for reading here, but it holds no samples.
  struct stat status;
  if (fstat(file, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(file);
    errno = EISDIR;
    return NO_FILE;
  }
  return file_from(file);
}

File open_for_writing(const char* name, bool& absent) {
  absent = false;
  if (platform_fault("open_for_writing")) return NO_FILE;
  const int file = open_without_waiting(name, O_WRONLY);
  absent = file < 0 && errno == ENOENT;
  return file >= 0 ? file_from(file) : NO_FILE;
}

File create_new_file(const char* name, File& folder, char* made, bool& exists) {
  exists = false;
  if (platform_fault("create_new_file")) return NO_FILE;
  if (!follow_links_to_nothing(name, made)) return NO_FILE;
  const int held = open_folder_of(made);
  if (held < 0) return NO_FILE;
  const int file = create_in(held, made, 0666);
  exists = file < 0 && errno == EEXIST;
  if (file < 0) {
    const int error = errno;
    close(held);
    errno = error;
    return NO_FILE;
  }
  folder = file_from(held);
  platform_fault_made(made);
  return file_from(file);
}

File create_replacement(const char* name, File& folder, char* target, char* made) {
  if (platform_fault("create_replacement")) return NO_FILE;
  if (realpath(name, target) == nullptr) return NO_FILE;
  const int held = open_folder_of(target);
  if (held < 0) return NO_FILE;
  const std::size_t target_length = std::strlen(target);
  const long process = static_cast<long>(getpid());
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const int length =
        attempt == 1
            ? std::snprintf(made, PATH_ROOM, "%s.tarnvale-%ld.part", target, process)
            : std::snprintf(made, PATH_ROOM, "%s.tarnvale-%ld-%d.part", target, process, attempt);
    if (length < 0 || length >= PATH_ROOM || static_cast<std::size_t>(length) <= target_length) {
      errno = ENAMETOOLONG;
      break;
    }
    // Nobody else may read the new results before they have the old
    // file's permissions.
    const int file = create_in(held, made, 0600);
    if (file >= 0) {
      folder = file_from(held);
      platform_fault_made(made);
      return file_from(file);
    }
    if (errno != EEXIST) break;
  }
  const int error = errno;
  close(held);
  errno = error;
  return NO_FILE;
}

FileInfo file_info_in(File folder, const char* path) {
  if (platform_fault("file_info_in")) return {};
  struct stat status;
  if (fstatat(descriptor(folder), name_in_folder(path), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return {};
  return info_from(status);
}

bool remove_file_in(File folder, const char* path) {
  if (platform_fault("remove_file_in")) return false;
  return unlinkat(descriptor(folder), name_in_folder(path), 0) == 0;
}

File keep_until_replaced(File existing) { return existing; }

bool may_replace(const char* name) {
  if (platform_fault("may_replace")) return false;
  char target[PATH_ROOM];
  if (realpath(name, target) == nullptr) return false;
  struct stat file, folder;
  // realpath gives a path from the root: the folder is all before the last
  // slash, or the root itself.
  const char* const slash = std::strrchr(target, '/');
  const int folder_length = slash == target ? 1 : static_cast<int>(slash - target);
  char folder_name[PATH_ROOM];
  std::snprintf(folder_name, sizeof folder_name, "%.*s", folder_length, target);
  if (stat(target, &file) != 0 || stat(folder_name, &folder) != 0) return false;
  // In a sticky folder only the file's owner, the folder's owner and the
  // superuser may rename over a file.
  const uid_t user = geteuid();
  if ((folder.st_mode & S_ISVTX) && user != 0 && user != file.st_uid && user != folder.st_uid) {
    errno = EPERM;
    return false;
  }
#ifdef STATX_ATTR_MOUNT_ROOT
  // A file mounted on its own (a container's bind mount) cannot be renamed over.
  struct statx mounted;
  if (statx(AT_FDCWD, target, 0, STATX_BASIC_STATS, &mounted) == 0 &&
      (mounted.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
      (mounted.stx_attributes & STATX_ATTR_MOUNT_ROOT)) {
    errno = EBUSY;
    return false;
  }
#endif
  return true;
}

void take_permissions_of(File replacement, File folder, const char* target) {
  if (platform_fault("take_permissions_of")) return;
  struct stat old;
  if (fstatat(descriptor(folder), name_in_folder(target), &old, 0) != 0) return;
  // The owner first: changing it clears the set-user and set-group bits,
  // which the permissions then bring back. Only the superuser may give a
  // file away; anyone may try the group alone.
  if (fchown(descriptor(replacement), old.st_uid, old.st_gid) != 0)
    (void)fchown(descriptor(replacement), static_cast<uid_t>(-1), old.st_gid);
  (void)fchmod(descriptor(replacement), old.st_mode & 07777);
}

void start_write_out(File file) {
  if (platform_fault("start_write_out")) return;
#ifdef SYNC_FILE_RANGE_WRITE
  // Not fsync: the write-out starts, and nothing waits for it.
  (void)sync_file_range(descriptor(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
#endif
}

Replacement replace_file(File folder, const char* replacement, const FileInfo& made,
                         const char* target, const FileInfo& old) {
  if (platform_fault("replace_file")) return Replacement::refused;
  const int at = descriptor(folder);
  const char* const made_name = name_in_folder(replacement);
  const char* const target_name = name_in_folder(target);
#ifdef RENAME_EXCHANGE
  // The exchange can be undone: after it, the names are checked, and where
  // either leads elsewhere than it should, or cannot be looked at, they are
  // exchanged back.
  if (renameat2(at, made_name, at, target_name, RENAME_EXCHANGE) == 0) {
    const FileInfo placed = file_info_in(folder, target);
    int error = errno;
    const FileInfo moved = file_info_in(folder, replacement);
    if (!moved.exists) error = errno;
    // The old file gone from under the new name: nothing to put back.
    const bool old_gone = !moved.exists && error == ENOENT;
    if (same_file(placed, made) && (same_file(moved, old) || old_gone)) {
      platform_fault_placed(replacement);
      return Replacement::done;
    }
    (void)renameat2(at, made_name, at, target_name, RENAME_EXCHANGE);
    if (!placed.exists || !moved.exists) {
      errno = error;
      return Replacement::refused;
    }
    return same_file(placed, made) ? Replacement::old_changed : Replacement::made_gone;
  }
  if (!exchange_unsupported(errno) && errno != ENOENT) return Replacement::refused;
#endif
  // No exchange here, or one of the names leads nowhere: the identities
  // are checked right before a plain rename.
  const FileInfo ours = file_info_in(folder, replacement);
  if (!ours.exists && errno != ENOENT) return Replacement::refused;
  if (!same_file(ours, made)) return Replacement::made_gone;
  const FileInfo now = file_info_in(folder, target);
  if (!now.exists && errno != ENOENT) return Replacement::refused;
  if (now.exists && !same_file(now, old)) return Replacement::old_changed;
  if (renameat(at, made_name, at, target_name) != 0) return Replacement::refused;
  platform_fault_placed(replacement);
  return Replacement::done;
}

Replacement keep_created(File folder, const char* path, const FileInfo& made) {
  const FileInfo now = file_info_in(folder, path);
  if (!same_file(now, made) && (now.exists || errno == ENOENT)) return Replacement::made_gone;
  platform_fault_placed(path);
  return Replacement::done;
}

bool remove_replaced(File folder, const char* replacement, const FileInfo& old) {
  if (platform_fault("remove_replaced")) return false;
  const FileInfo now = file_info_in(folder, replacement);
  if (!now.exists) return errno == ENOENT;
  if (!same_file(now, old)) return true;
  return remove_file_in(folder, replacement);
}

std::ptrdiff_t read_file(File file, char* buffer, std::size_t capacity) {
  if (platform_fault("read_file")) return -1;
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

namespace {

bool write_all(File file, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(descriptor(file), bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by whoever started the tool: its
      // reader is only slow. Wait until it takes more.
      pollfd writable = {descriptor(file), POLLOUT, 0};
      poll(&writable, 1, -1);
      continue;
    }
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool write_file(File file, const char* bytes, std::size_t length) {
  if (platform_fault("write_file")) {
    // Half of it taken, as a disk that fills up takes it.
    const int error = errno;
    write_all(file, bytes, length / 2);
    errno = error;
    return false;
  }
  return write_all(file, bytes, length);
}

bool close_file(File& file) {
  if (platform_fault("close_file")) {
    // A write-back that failed: part of what the run wrote is lost, and
    // only the close says so, as on a network file system.
    const int error = errno;
    struct stat status;
    if (fstat(descriptor(file), &status) == 0 && platform_fault_wrote(status.st_dev, status.st_ino))
      (void)!ftruncate(descriptor(file), status.st_size / 2);
    close(descriptor(file));
    file = NO_FILE;
    errno = error;
    return false;
  }
  const bool closed = close(descriptor(file)) == 0;
  file = NO_FILE;
  return closed;
}

ErrorClass class_of_error(int error) {
  switch (error) {
    case ENOENT:
      return ErrorClass::absent;
    case EACCES:
    case EPERM:
      return ErrorClass::permission;
    case EROFS:
      return ErrorClass::read_only;
    case EBUSY:
    case ETXTBSY:
      return ErrorClass::busy;
    case ENXIO:
      return ErrorClass::no_reader;
    case EBADF:
      return ErrorClass::closed;
    default:
      return ErrorClass::other;
  }
}

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

bool standard_input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

int standard_error_width() {
  winsize size;
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

int last_system_error() { return errno; }

void describe_system_error(int error, char* text, std::size_t capacity) {
  std::snprintf(text, capacity, "%s", std::strerror(error));
}

std::size_t folder_part_length(const char* name) {
  const char* last_separator = std::strrchr(name, '/');
  return last_separator == nullptr ? 0 : static_cast<std::size_t>(last_separator - name) + 1;
}

const char* where_the_manual_is() { return "man tarnvale"; }

UsersCommands users_commands() { return UsersCommands::posix; }

bool write_to_console(const char* text, std::size_t length) {
  return write_all(file_from(STDOUT_FILENO), text, length);
}

void write_to_error(const char* text, std::size_t length) {
  write_all(file_from(STDERR_FILENO), text, length);
}

File standard_input() { return file_from(STDIN_FILENO); }
File standard_output() { return file_from(STDOUT_FILENO); }
File standard_error() { return file_from(STDERR_FILENO); }

void prepare_process() {
  // Nothing to prepare: descriptors are read and written as they come.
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
  action.sa_sigaction = put_right_and_end;
  action.sa_flags = SA_SIGINFO;
  // Two interruptions at once must not run the repair twice at once.
  sigemptyset(&interruption_signals);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (ends_process_by_default(signal_number)) sigaddset(&interruption_signals, signal_number);
  action.sa_mask = interruption_signals;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (ends_process_by_default(signal_number))
      handle_unless_ignored(signal_number, action, &actions_before_guard[signal_number]);
}

void hold_interruptions() {
  if (holds++ == 0) sigprocmask(SIG_BLOCK, &interruption_signals, &mask_before_hold);
}

void let_interruptions_through() {
  if (--holds == 0) sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}
