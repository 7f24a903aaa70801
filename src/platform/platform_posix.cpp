// The platform on POSIX systems: files through descriptors, and ending a
// run early on signals.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// Reasons the system has no code of its own for, told in the tool's own
// words (describe_system_error): far above any code the system uses.
enum ToolReason : int {
  FOLDER_APPEND_ONLY = 1 << 20,
  MOUNTED_ELSEWHERE,
  OWNER_NOT_KEPT,
  GROUP_NOT_KEPT,
  MODE_NOT_KEPT,
  ACL_NOT_KEPT,
  ATTRIBUTES_NOT_KEPT,
  FLAGS_NOT_KEPT,
};

const char* words_for(int reason) {
  switch (reason) {
    case FOLDER_APPEND_ONLY:
      return "its folder is append-only (chattr +a): a file the run makes there could be neither"
             " put in place nor removed";
    case MOUNTED_ELSEWHERE:
      return "it is also mounted at another place (a bind mount), which would go on showing the"
             " old file";
    case OWNER_NOT_KEPT:
      return "a new file cannot be given its owner: only the superuser may give a file to another"
             " user";
    case GROUP_NOT_KEPT:
      return "a new file cannot be given its group: the user is not a member of it";
    case MODE_NOT_KEPT:
      return "a new file cannot keep its permissions (its set-user-ID or set-group-ID bit)";
    case ACL_NOT_KEPT:
      return "a new file cannot be given its access control list";
    case ATTRIBUTES_NOT_KEPT:
      return "its extended attributes (user.*) cannot be read or given to a new file";
    case FLAGS_NOT_KEPT:
      return "a new file cannot be given its file flags (chattr)";
    default:
      return nullptr;
  }
}

bool attributes_unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// What a file has that a new file in its place must have too, so that
// nobody gains or loses access by the replacement: its owner, group and
// mode, its access control list, its user.* attributes and some of its
// flags. security.* and trusted.* attributes are not copied: setting them
// needs privileges the tool does not ask for, and the system gives a new
// file its security label itself.
struct Access {
  struct stat status;
  std::vector<char> acl;  // empty where the mode alone says who may do what
  std::vector<std::pair<std::string, std::vector<char>>> attributes;
  int flags = 0;
};

#ifdef __linux__
// The access control list, which sets the group bits of the mode to its
// mask: setting it after the mode keeps both.
constexpr const char* ACL_ATTRIBUTE = "system.posix_acl_access";

// The file flags (chattr) a new file takes over: +d and +A at once, +C
// only while the file is empty, +S and +j only after the last write, which
// they would slow.
constexpr int FLAGS_AT_ONCE = FS_NODUMP_FL | FS_NOATIME_FL;
constexpr int FLAGS_WHILE_EMPTY = FS_NOCOW_FL;
constexpr int FLAGS_AFTER_WRITING = FS_SYNC_FL | FS_JOURNAL_DATA_FL;

// The value of the extended attribute `name`; false, with the system's
// reason, where there is none or it cannot be read.
bool read_attribute(int file, const char* name, std::vector<char>& value) {
  for (;;) {
    const ssize_t size = fgetxattr(file, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = fgetxattr(file, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // it grew meanwhile: read it again
  }
}

// The names of the file's extended attributes, each ended by a NUL.
bool list_attributes(int file, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = flistxattr(file, nullptr, 0);
    if (size < 0) {
      names.clear();
      return attributes_unsupported(errno);
    }
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = flistxattr(file, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// Sets the flags of `file` under `mask` as in `wanted`, the others as they
// are; a file system without flags has none to set.
bool set_flags(int file, int wanted, int mask) {
  int now = 0;
  if (ioctl(file, FS_IOC_GETFLAGS, &now) != 0) return (wanted & mask) == 0;
  int flags = (now & ~mask) | (wanted & mask);
  return flags == now || ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
}
#endif

// Reads what `file` has that a new file in its place must have; false,
// with the reason in errno, where part of it cannot be read.
bool read_access(int file, Access& access) {
  if (fstat(file, &access.status) != 0) return false;
#ifdef __linux__
  if (!read_attribute(file, ACL_ATTRIBUTE, access.acl)) {
    if (errno != ENODATA && !attributes_unsupported(errno)) {
      errno = ACL_NOT_KEPT;
      return false;
    }
    access.acl.clear();
  }
  std::vector<char> names;
  if (!list_attributes(file, names)) {
    errno = ATTRIBUTES_NOT_KEPT;
    return false;
  }
  for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
    const char* const name = &names[at];
    if (std::strncmp(name, "user.", 5) != 0) continue;
    std::vector<char> value;
    if (!read_attribute(file, name, value)) {
      if (errno == ENODATA) continue;  // removed meanwhile
      errno = ATTRIBUTES_NOT_KEPT;
      return false;
    }
    access.attributes.emplace_back(name, std::move(value));
  }
  if (ioctl(file, FS_IOC_GETFLAGS, &access.flags) != 0) access.flags = 0;
#endif
  return true;
}

// When a new file is given what an old one has: on trial when the name is
// typed, or for good after its last write.
enum class Giving { on_trial, for_good };

// Gives `file`, made by this run, all that `access` holds, in the order
// that keeps each step: the owner first, for changing it clears the
// set-user-ID and set-group-ID bits; then the mode; then the access
// control list, which rewrites the group bits to its mask and may clear
// set-group-ID, so that the mode is looked at again after it. False, with
// what could not be given in errno.
bool give_access(int file, const Access& access, Giving giving) {
  const struct stat& old = access.status;
  struct stat now;
  if (fstat(file, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      fchown(file, old.st_uid, old.st_gid) != 0) {
    errno = now.st_uid != old.st_uid ? OWNER_NOT_KEPT : GROUP_NOT_KEPT;
    return false;
  }
#ifdef __linux__
  // A list the new file took from its folder's default one would give
  // access that the old file did not.
  if (access.acl.empty() && fremovexattr(file, ACL_ATTRIBUTE) != 0 && errno != ENODATA &&
      !attributes_unsupported(errno)) {
    errno = ACL_NOT_KEPT;
    return false;
  }
#endif
  if (fchmod(file, old.st_mode & 07777) != 0) {
    errno = MODE_NOT_KEPT;
    return false;
  }
#ifdef __linux__
  if (!access.acl.empty() &&
      fsetxattr(file, ACL_ATTRIBUTE, access.acl.data(), access.acl.size(), 0) != 0) {
    errno = ACL_NOT_KEPT;
    return false;
  }
#endif
  // What the list cleared (set-group-ID, where the user is not in the
  // file's group) no change of mode could bring back: it is only checked.
  if (fstat(file, &now) != 0) return false;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid ||
      (now.st_mode & 07777) != (old.st_mode & 07777)) {
    errno = now.st_uid != old.st_uid   ? OWNER_NOT_KEPT
            : now.st_gid != old.st_gid ? GROUP_NOT_KEPT
                                       : MODE_NOT_KEPT;
    return false;
  }
#ifdef __linux__
  for (const auto& [name, value] : access.attributes)
    if (fsetxattr(file, name.c_str(), value.data(), value.size(), 0) != 0) {
      errno = ATTRIBUTES_NOT_KEPT;
      return false;
    }
  const int flags = giving == Giving::on_trial
                        ? FLAGS_AT_ONCE | FLAGS_WHILE_EMPTY | FLAGS_AFTER_WRITING
                        : FLAGS_AT_ONCE | FLAGS_AFTER_WRITING;
  if (!set_flags(file, access.flags, flags)) {
    errno = FLAGS_NOT_KEPT;
    return false;
  }
#else
  (void)giving;
#endif
  return true;
}

// Makes the new file one that only its owner may read or write, as it was
// made: what it holds is not complete, or could not be given the old
// file's access whole, and must never be open to more than the old file.
void make_private(int file) {
#ifdef __linux__
  (void)fremovexattr(file, ACL_ATTRIBUTE);
  (void)set_flags(file, 0, FLAGS_AFTER_WRITING);
#endif
  (void)fchmod(file, 0600);
}

// Opens the file `name` of `folder` to read what it has: for reading where
// the user may, otherwise for writing, which changes nothing either.
int open_to_look_at(int folder, const char* name) {
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int file = openat(folder, name, O_RDONLY | flags);
  if (file < 0 && errno == EACCES) file = openat(folder, name, O_WRONLY | flags);
  return file;
}

// Tries on the new file everything the old file `old_name` of `folder`
// has, so that a result whose access a new file cannot have is refused
// when its name is typed rather than after the run; then makes the new
// file private again until it is complete. 0, or the reason.
int try_access(int folder, const char* old_name, int file) {
  const int old = open_to_look_at(folder, old_name);
  if (old < 0) return errno;
  Access access;
  const bool read = read_access(old, access);
  const int error = errno;
  close(old);
  if (!read) return error;
  if (!give_access(file, access, Giving::on_trial)) return errno;
  make_private(file);
  return 0;
}

// Whether files may be added to the folder but none removed or renamed
// (chattr +a): a run there could neither put its file in place nor remove
// it. statx tells without opening the folder, which the user may only be
// allowed to search; where it cannot, the folder's flags tell.
bool folder_append_only(int folder) {
#ifdef STATX_ATTR_APPEND
  struct statx status;
  if (statx(folder, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &status) == 0 &&
      (status.stx_attributes_mask & STATX_ATTR_APPEND))
    return (status.stx_attributes & STATX_ATTR_APPEND) != 0;
#endif
#if defined(FS_IOC_GETFLAGS) && defined(FS_APPEND_FL)
  const int readable = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return false;
  int flags = 0;
  const bool append_only = ioctl(readable, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
  close(readable);
  return append_only;
#else
  (void)folder;
  return false;
#endif
}

// Undoes the mount table's escapes (\040 for a blank), in place.
void unescape_mount_name(char* name) {
  char* to = name;
  for (const char* from = name; *from != '\0'; ++to) {
    if (from[0] == '\\' && from[1] >= '0' && from[1] <= '3' && from[2] >= '0' && from[2] <= '7' &&
        from[3] >= '0' && from[3] <= '7') {
      *to = static_cast<char>((from[1] - '0') * 64 + (from[2] - '0') * 8 + (from[3] - '0'));
      from += 4;
    } else {
      *to = *from++;
    }
  }
  *to = '\0';
}

// Whether the file `status` (named `name` in its folder) is also mounted
// at another place (bind mount): there the old file would go on being
// seen after a new one took its name, the same parting for which files
// with hard links are refused. Only this process's view of the mounts
// can be looked at; see doc/design.md.
bool mounted_elsewhere(const struct stat& status, const char* name) {
  std::FILE* const table = std::fopen("/proc/self/mountinfo", "re");
  if (table == nullptr) return false;
  char* line = nullptr;
  std::size_t room = 0;
  bool found = false;
  while (!found && getline(&line, &room, table) > 0) {
    unsigned major = 0, minor = 0;
    int root = -1, root_end = -1, point = -1, point_end = -1;
    if (std::sscanf(line, "%*d %*d %u:%u %n%*s%n %n%*s%n", &major, &minor, &root, &root_end, &point,
                    &point_end) != 2 ||
        point_end < 0 || makedev(major, minor) != status.st_dev)
      continue;
    line[root_end] = '\0';
    line[point_end] = '\0';
    unescape_mount_name(line + root);
    unescape_mount_name(line + point);
    // A file mounted elsewhere is that mount's root: only mounts whose
    // root has the file's name are looked at.
    const char* const slash = std::strrchr(line + root, '/');
    if (slash == nullptr || std::strcmp(slash + 1, name) != 0) continue;
    struct stat there;
    found = stat(line + point, &there) == 0 && there.st_dev == status.st_dev &&
            there.st_ino == status.st_ino;
  }
  std::free(line);
  std::fclose(table);
  return found;
}

// Room for what a new file's name adds to the old one's.
constexpr std::size_t SUFFIX_ROOM = 48;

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
  // A file made there could not be removed if the run does not complete.
  if (folder_append_only(held)) {
    close(held);
    errno = FOLDER_APPEND_ONLY;
    return NO_FILE;
  }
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
  if (!locate_existing(name, target)) return NO_FILE;
  const int held = open_folder_of(target);
  if (held < 0) return NO_FILE;
  const long name_limit = fpathconf(held, _PC_NAME_MAX);
  const std::size_t name_most = name_limit > 0 ? static_cast<std::size_t>(name_limit) : 255;
  for (int attempt = 1; attempt <= 100; ++attempt) {
    if (!name_beside(target, name_most, attempt, made)) break;
    // Nobody else may read the new results before they are complete.
    const int file = create_in(held, made, 0600);
    if (file < 0 && errno == EEXIST) continue;
    if (file < 0) break;
    const int error = try_access(held, name_in_folder(target), file);
    if (error == 0) {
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
    errno = error;
    break;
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

namespace {

// may_replace for the file `name` of `folder`.
bool may_replace_in(int folder, const char* name) {
  struct stat file, folder_status;
  if (fstatat(folder, name, &file, 0) != 0 || fstat(folder, &folder_status) != 0) return false;
  // In a sticky folder only the file's owner, the folder's owner and the
  // superuser may rename over a file.
  const uid_t user = geteuid();
  if ((folder_status.st_mode & S_ISVTX) && user != 0 && user != file.st_uid &&
      user != folder_status.st_uid) {
    errno = EPERM;
    return false;
  }
#ifdef STATX_ATTR_MOUNT_ROOT
  // A file mounted on its own (a container's bind mount) cannot be renamed over.
  struct statx mounted;
  if (statx(folder, name, 0, STATX_BASIC_STATS, &mounted) == 0 &&
      (mounted.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
      (mounted.stx_attributes & STATX_ATTR_MOUNT_ROOT)) {
    errno = EBUSY;
    return false;
  }
#endif
  if (folder_append_only(folder)) {
    errno = FOLDER_APPEND_ONLY;
    return false;
  }
  if (mounted_elsewhere(file, name)) {
    errno = MOUNTED_ELSEWHERE;
    return false;
  }
  return true;
}

}  // namespace

bool may_replace(const char* name) {
  if (platform_fault("may_replace")) return false;
  char target[PATH_ROOM];
  if (!locate_existing(name, target)) return false;
  const int folder = open_folder_of(target);
  if (folder < 0) return false;
  const bool may = may_replace_in(folder, name_in_folder(target));
  const int error = errno;
  close(folder);
  errno = error;
  return may;
}

void take_permissions_of(File replacement, File folder, const char* target) {
  if (platform_fault("take_permissions_of")) return;
  // Tried when the name was typed; given now for good. What cannot be
  // given whole (the old file changed meanwhile) leaves the new file
  // private: never open to more than the old file was.
  Access access;
  const int old = open_to_look_at(descriptor(folder), name_in_folder(target));
  const bool read = old >= 0 && read_access(old, access);
  if (old >= 0) close(old);
  if (!read || !give_access(descriptor(replacement), access, Giving::for_good))
    make_private(descriptor(replacement));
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
    case OWNER_NOT_KEPT:
    case GROUP_NOT_KEPT:
    case MODE_NOT_KEPT:
    case ACL_NOT_KEPT:
    case ATTRIBUTES_NOT_KEPT:
    case FLAGS_NOT_KEPT:
      return ErrorClass::not_kept;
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
  const char* const own_words = words_for(error);
  std::snprintf(text, capacity, "%s", own_words != nullptr ? own_words : std::strerror(error));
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
