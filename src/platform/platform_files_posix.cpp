// The calls on files of platform.h on POSIX systems: files through
// descriptors, and a result's files worked on relative to their held
// folder. Who may use a new file is platform_access_posix.cpp's concern,
// and whether a file may be replaced at all platform_replaceable_posix.cpp's.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "platform_access_posix.h"
#include "platform_faults.h"
#include "platform_posix.h"
#include "platform_replaceable_posix.h"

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

namespace {

// As the system counts links in a path before it gives up.
constexpr int MOST_LINKS_FOLLOWED = 40;

// Room for what a new file's name adds to the old one's.
constexpr std::size_t SUFFIX_ROOM = 48;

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

// Creates the new file `path` in `folder`, exclusively. It takes only
// appends: another program that cuts it short while it fills shows in its
// length, which is compared with what was written before it is placed.
int create_in(int folder, const char* path, mode_t mode) {
  int file;
  while ((file = openat(folder, name_in_folder(path),
                        O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, mode)) < 0 &&
         errno == EINTR)
    continue;
  return file;
}

// A rename that tells whether the system has no exchange of two names.
bool exchange_unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Makes in `made` the path of a new file beside `target`, in a folder
// whose file system takes names of at most `name_most` bytes: the name
// with .tarnvale-PROCESS.part added where that fits, so that a leftover is
// found by its name; otherwise the start of the name, cut to fit at the
// start of a character, with the same ending.
bool name_beside(const char* target, std::size_t name_most, int attempt, char* made) {
  char suffix[SUFFIX_ROOM];
  const long process = static_cast<long>(getpid());
  const int suffix_length =
      attempt == 1
          ? std::snprintf(suffix, sizeof suffix, ".tarnvale-%ld.part", process)
          : std::snprintf(suffix, sizeof suffix, ".tarnvale-%ld-%d.part", process, attempt);
  const char* const name = name_in_folder(target);
  const std::size_t folder_length = static_cast<std::size_t>(name - target);
  const std::size_t added = static_cast<std::size_t>(suffix_length);
  std::size_t kept = std::strlen(name);
  if (kept + added > name_most) {
    kept = name_most > added ? name_most - added : 0;
    // Not inside one of UTF-8's characters of several bytes.
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
  }
  if (folder_length + kept + added >= PATH_ROOM) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(made, target, folder_length + kept);
  std::memcpy(made + folder_length + kept, suffix, added + 1);
  return true;
}

// Tries on the new file everything the old file `old_name` of `folder`
// has, so that a result whose access a new file cannot have is refused
// when its name is typed rather than after the run; then makes the new
// file private again until it is complete.
bool try_access(int folder, const char* old_name, int file, SystemError& error) {
  const int old = open_to_look_at(folder, old_name);
  if (old < 0) return error = failure_of("openat"), false;
  const bool given = give_access(SYSTEM_ACCESS_STEPS, old, file, Giving::on_trial, error);
  close(old);
  if (given) make_private(SYSTEM_ACCESS_STEPS, file);
  return given;
}

}  // namespace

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

const char* name_in_folder(const char* path) {
  const char* const slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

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

// The path of the file `name` leads to, links followed: from the root
// where it fits with room for a suffix; otherwise as the links lead from
// the folder the tool started in, for a folder deeper than any path can
// name is still worked in by descriptor.
bool locate_existing(const char* name, char* target) {
  if (realpath(name, target) != nullptr) {
    if (std::strlen(target) + SUFFIX_ROOM < PATH_ROOM) return true;
  } else if (errno != ENAMETOOLONG) {
    return false;
  }
  return follow_links_to_nothing(name, target);
}

int open_to_look_at(int folder, const char* name) {
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int file = openat(folder, name, O_RDONLY | flags);
  if (file < 0 && errno == EACCES) file = openat(folder, name, O_WRONLY | flags);
  return file;
}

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

File open_for_writing(const char* name, bool& absent, SystemError& error) {
  absent = false;
  if (platform_fault("open_for_writing")) return error = failure_of("open"), NO_FILE;
  const int file = open_without_waiting(name, O_WRONLY);
  if (file >= 0) return file_from(file);
  error = failure_of("open");
  absent = error.code == ENOENT;
  // "Operation not permitted" alone leaves the user guessing: a flag of
  // the file's own refuses it, which the user can take off.
  if (error.code == EPERM) error.reason = why_not_writable(name);
  return NO_FILE;
}

File create_new_file(const char* name, File& folder, char* made, bool& exists, SystemError& error) {
  exists = false;
  if (platform_fault("create_new_file")) return error = failure_of("openat"), NO_FILE;
  if (!follow_links_to_nothing(name, made)) return error = failure_of("readlink"), NO_FILE;
  const int held = open_folder_of(made);
  if (held < 0) return error = failure_of("open"), NO_FILE;
  // A file made there could not be removed if the run does not complete.
  if (folder_append_only(held)) {
    close(held);
    error = failure_for(ToolReason::folder_append_only, nullptr);
    return NO_FILE;
  }
  const int file = create_in(held, made, 0666);
  if (file < 0) {
    error = failure_of("openat");
    exists = error.code == EEXIST;
    close(held);
    return NO_FILE;
  }
  folder = file_from(held);
  platform_fault_made(made);
  return file_from(file);
}

File create_replacement(const char* name, File& folder, char* target, char* made,
                        SystemError& error) {
  if (platform_fault("create_replacement")) return error = failure_of("openat"), NO_FILE;
  if (!locate_existing(name, target)) return error = failure_of("realpath"), NO_FILE;
  const int held = open_folder_of(target);
  if (held < 0) return error = failure_of("open"), NO_FILE;
  const long name_limit = fpathconf(held, _PC_NAME_MAX);
  const std::size_t name_most = name_limit > 0 ? static_cast<std::size_t>(name_limit) : 255;
  error = {};
  for (int attempt = 1; attempt <= 100; ++attempt) {
    if (!name_beside(target, name_most, attempt, made)) {
      error = failure_of("a name beside it");
      break;
    }
    // Nobody else may read the new results before they are complete.
    const int file = create_in(held, made, 0600);
    if (file < 0 && errno == EEXIST) continue;
    if (file < 0) {
      error = failure_of("openat");
      break;
    }
    if (try_access(held, name_in_folder(target), file, error)) {
      folder = file_from(held);
      platform_fault_made(made);
      return file_from(file);
    }
    // Made a moment ago, and removed only while its name still leads to it.
    struct stat ours, there;
    if (fstat(file, &ours) == 0 &&
        fstatat(held, name_in_folder(made), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        ours.st_dev == there.st_dev && ours.st_ino == there.st_ino)
      (void)unlinkat(held, name_in_folder(made), 0);
    close(file);
    break;
  }
  if (error.code == 0 && error.reason == ToolReason::none)
    error = failure_for(ToolReason::none, "openat", EEXIST);
  close(held);
  return NO_FILE;
}

FileInfo file_info_in(File folder, const char* path, SystemError& error) {
  if (platform_fault("file_info_in")) return error = failure_of("fstatat"), FileInfo{};
  struct stat status;
  if (fstatat(descriptor(folder), name_in_folder(path), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return error = failure_of("fstatat"), FileInfo{};
  return info_from(status);
}

bool remove_file_in(File folder, const char* path, SystemError& error) {
  if (platform_fault("remove_file_in")) return error = failure_of("unlinkat"), false;
  if (unlinkat(descriptor(folder), name_in_folder(path), 0) == 0) return true;
  error = failure_of("unlinkat");
  return false;
}

File keep_until_replaced(File existing) { return existing; }

bool may_replace(const char* name, SystemError& error) {
  if (platform_fault("may_replace")) return error = failure_of("fstatat"), false;
  char target[PATH_ROOM];
  if (!locate_existing(name, target)) return error = failure_of("realpath"), false;
  const int folder = open_folder_of(target);
  if (folder < 0) return error = failure_of("open"), false;
  const bool may = may_replace_in(folder, name_in_folder(target), error);
  close(folder);
  return may;
}

bool take_permissions_of(File replacement, File folder, const char* target, SystemError& error) {
  if (platform_fault("take_permissions_of")) {
    error = failure_of("take_permissions_of");
    make_private(SYSTEM_ACCESS_STEPS, descriptor(replacement));
    return false;
  }
  // Tried when the name was typed; given now for good. What cannot be
  // given whole (the old file changed meanwhile) leaves the new file
  // private: never open to more than the old file was.
  const int old = open_to_look_at(descriptor(folder), name_in_folder(target));
  if (old < 0) error = failure_of("openat");
  const bool given = old >= 0 && give_access(SYSTEM_ACCESS_STEPS, old, descriptor(replacement),
                                             Giving::for_good, error);
  if (old >= 0) close(old);
  if (!given) make_private(SYSTEM_ACCESS_STEPS, descriptor(replacement));
  return given;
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
                         const char* target, const FileInfo& old, SystemError& error) {
  if (platform_fault("replace_file")) return error = failure_of("renameat2"), Replacement::refused;
  const int at = descriptor(folder);
  const char* const made_name = name_in_folder(replacement);
  const char* const target_name = name_in_folder(target);
#ifdef RENAME_EXCHANGE
  // The exchange can be undone: after it, the names are checked, and where
  // either leads elsewhere than it should, or cannot be looked at, they are
  // exchanged back.
  if (renameat2(at, made_name, at, target_name, RENAME_EXCHANGE) == 0) {
    SystemError placed_error, moved_error;
    const FileInfo placed = file_info_in(folder, target, placed_error);
    const FileInfo moved = file_info_in(folder, replacement, moved_error);
    // The old file gone from under the new name: nothing to put back.
    const bool old_gone = !moved.exists && moved_error.code == ENOENT;
    if (same_file(placed, made) && (same_file(moved, old) || old_gone)) {
      platform_fault_placed(replacement);
      return Replacement::done;
    }
    (void)renameat2(at, made_name, at, target_name, RENAME_EXCHANGE);
    if (!placed.exists || !moved.exists) {
      error = !placed.exists ? placed_error : moved_error;
      return Replacement::refused;
    }
    return same_file(placed, made) ? Replacement::old_changed : Replacement::made_gone;
  }
  if (!exchange_unsupported(errno) && errno != ENOENT)
    return error = failure_of("renameat2"), Replacement::refused;
#endif
  // No exchange here, or one of the names leads nowhere: the identities
  // are checked right before a plain rename.
  const FileInfo ours = file_info_in(folder, replacement, error);
  if (!ours.exists && error.code != ENOENT) return Replacement::refused;
  if (!same_file(ours, made)) return Replacement::made_gone;
  const FileInfo now = file_info_in(folder, target, error);
  if (!now.exists && error.code != ENOENT) return Replacement::refused;
  if (now.exists && !same_file(now, old)) return Replacement::old_changed;
  if (renameat(at, made_name, at, target_name) != 0)
    return error = failure_of("renameat"), Replacement::refused;
  platform_fault_placed(replacement);
  return Replacement::done;
}

bool wait_for_holder(int) {
  // A rename here does not wait on other programs' open files.
  return false;
}

Replacement keep_created(File folder, const char* path, const FileInfo& made) {
  SystemError error;
  const FileInfo now = file_info_in(folder, path, error);
  if (!same_file(now, made) && (now.exists || error.code == ENOENT)) return Replacement::made_gone;
  platform_fault_placed(path);
  return Replacement::done;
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

bool write_file(File file, const char* bytes, std::size_t length) {
  if (platform_fault("write_file")) {
    // Half of it taken, as a disk that fills up takes it.
    const int error = errno;
    write_all(descriptor(file), bytes, length / 2);
    errno = error;
    return false;
  }
  return write_all(descriptor(file), bytes, length);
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
