// Whether a new file may take an old one's place, on POSIX systems
// (platform_replaceable_posix.h). Nothing here allocates: the mount table
// is read through a fixed buffer.

#include "platform_replaceable_posix.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform_posix.h"

namespace {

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

// Whether the mount table's `line` mounts the file `status` (named `name`
// in its folder) at another place: a mount on the file's device whose root
// has the file's name, and whose mount point leads to the same file.
bool mounts_file_elsewhere(char* line, const struct stat& status, const char* name) {
  unsigned major = 0, minor = 0;
  int root = -1, root_end = -1, point = -1, point_end = -1;
  if (std::sscanf(line, "%*d %*d %u:%u %n%*s%n %n%*s%n", &major, &minor, &root, &root_end, &point,
                  &point_end) != 2 ||
      point_end < 0 || makedev(major, minor) != status.st_dev)
    return false;
  line[root_end] = '\0';
  line[point_end] = '\0';
  unescape_mount_name(line + root);
  unescape_mount_name(line + point);
  const char* const slash = std::strrchr(line + root, '/');
  if (slash == nullptr || std::strcmp(slash + 1, name) != 0) return false;
  struct stat there;
  return stat(line + point, &there) == 0 && there.st_dev == status.st_dev &&
         there.st_ino == status.st_ino;
}

// Whether the file `status` (named `name` in its folder) is also mounted
// at another place (bind mount): there the old file would go on being
// seen after a new one took its name, the same parting for which files
// with hard links are refused. Only this process's view of the mounts
// can be looked at; see doc/design.md. A line longer than the buffer (two
// paths of 4,096 bytes and more) is passed over.
bool mounted_elsewhere(const struct stat& status, const char* name) {
  const int table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (table < 0) return false;
  static char line[3 * PATH_ROOM];
  char chunk[4096];
  std::size_t length = 0;
  bool too_long = false;
  bool found = false;
  for (ssize_t got; !found && (got = read(table, chunk, sizeof chunk)) > 0;) {
    for (ssize_t at = 0; at < got && !found; ++at) {
      if (chunk[at] != '\n') {
        if (length + 1 < sizeof line) {
          line[length++] = chunk[at];
        } else {
          too_long = true;
        }
        continue;
      }
      line[length] = '\0';
      found = !too_long && mounts_file_elsewhere(line, status, name);
      length = 0;
      too_long = false;
    }
  }
  close(table);
  return found;
}

}  // namespace

bool folder_append_only(int folder) {
  // statx tells without opening the folder, which the user may only be
  // allowed to search; where it cannot, the folder's flags tell.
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

bool may_replace_in(int folder, const char* name, SystemError& error) {
  struct stat file, folder_status;
  if (fstatat(folder, name, &file, 0) != 0) return error = failure_of("fstatat"), false;
  if (fstat(folder, &folder_status) != 0) return error = failure_of("fstat"), false;
  // In a sticky folder only the file's owner, the folder's owner and the
  // superuser may rename over a file.
  const uid_t user = geteuid();
  if ((folder_status.st_mode & S_ISVTX) && user != 0 && user != file.st_uid &&
      user != folder_status.st_uid) {
    error = failure_for(ToolReason::sticky_folder, "renameat", EPERM);
    return false;
  }
#ifdef STATX_ATTR_MOUNT_ROOT
  // A file mounted on its own (a container's bind mount) cannot be renamed over.
  struct statx mounted;
  if (statx(folder, name, 0, STATX_BASIC_STATS, &mounted) == 0 &&
      (mounted.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
      (mounted.stx_attributes & STATX_ATTR_MOUNT_ROOT)) {
    error = failure_for(ToolReason::mount_point, "renameat", EBUSY);
    return false;
  }
#endif
  if (folder_append_only(folder)) {
    error = failure_for(ToolReason::folder_append_only, nullptr);
    return false;
  }
  if (mounted_elsewhere(file, name)) {
    error = failure_for(ToolReason::mounted_elsewhere, nullptr);
    return false;
  }
  return true;
}

ToolReason why_not_writable(const char* name) {
#if defined(STATX_ATTR_IMMUTABLE) && defined(STATX_ATTR_APPEND)
  struct statx status;
  if (statx(AT_FDCWD, name, 0, STATX_BASIC_STATS, &status) != 0) return ToolReason::none;
  if ((status.stx_attributes_mask & STATX_ATTR_IMMUTABLE) &&
      (status.stx_attributes & STATX_ATTR_IMMUTABLE))
    return ToolReason::file_immutable;
  if ((status.stx_attributes_mask & STATX_ATTR_APPEND) &&
      (status.stx_attributes & STATX_ATTR_APPEND))
    return ToolReason::file_append_only;
#else
  (void)name;
#endif
  return ToolReason::none;
}
