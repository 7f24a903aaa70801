// Who may use a new file that takes an old one's place, on POSIX systems
// (platform_access_posix.h). The run allocates nothing: what is read of the
// old file is kept in fixed storage, the largest the system allows.

#include "platform_access_posix.h"

#include <sys/ioctl.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <cstring>

#include "platform_faults.h"

namespace {

#ifdef __linux__
// The system's calls, each counted by the tests' fault seam under its own
// name (platform_faults.h): the reads that tell whether a file system has
// such things at all, and the calls that change the new file.
ssize_t list_system_attributes(int file, char* names, std::size_t room) {
  if (platform_fault("flistxattr")) return -1;
  return flistxattr(file, names, room);
}
ssize_t get_system_attribute(int file, const char* name, void* value, std::size_t room) {
  if (platform_fault("fgetxattr")) return -1;
  return fgetxattr(file, name, value, room);
}
int set_system_attribute(int file, const char* name, const void* value, std::size_t size) {
  if (platform_fault("fsetxattr")) return -1;
  return fsetxattr(file, name, value, size, 0);
}
int remove_system_attribute(int file, const char* name) {
  if (platform_fault("fremovexattr")) return -1;
  return fremovexattr(file, name);
}
int get_system_flags(int file, int* flags) { return ioctl(file, FS_IOC_GETFLAGS, flags); }
int set_system_flags(int file, const int* flags) {
  if (platform_fault("set_flags")) return -1;
  return ioctl(file, FS_IOC_SETFLAGS, flags);
}

// The access control list, which sets the group bits of the mode to its
// mask: setting it after the mode keeps both.
constexpr const char* ACL_ATTRIBUTE = "system.posix_acl_access";

// The file flags (chattr) a new file takes over: +d and +A at once, +C
// only while the file is empty, +S and +j only after the last write, which
// they would slow.
constexpr int FLAGS_AT_ONCE = FS_NODUMP_FL | FS_NOATIME_FL;
constexpr int FLAGS_WHILE_EMPTY = FS_NOCOW_FL;
constexpr int FLAGS_AFTER_WRITING = FS_SYNC_FL | FS_JOURNAL_DATA_FL;
#else
// Systems without these: every file system there has none of them.
ssize_t list_system_attributes(int, char*, std::size_t) { return errno = ENOTSUP, -1; }
ssize_t get_system_attribute(int, const char*, void*, std::size_t) { return errno = ENOTSUP, -1; }
int set_system_attribute(int, const char*, const void*, std::size_t) { return errno = ENOTSUP, -1; }
int remove_system_attribute(int, const char*) { return errno = ENOTSUP, -1; }
int get_system_flags(int, int*) { return errno = ENOTSUP, -1; }
int set_system_flags(int, const int*) { return errno = ENOTSUP, -1; }
constexpr const char* ACL_ATTRIBUTE = "system.posix_acl_access";
constexpr int FLAGS_AT_ONCE = 0;
constexpr int FLAGS_WHILE_EMPTY = 0;
constexpr int FLAGS_AFTER_WRITING = 0;
#endif

// Whether a call failed because the file system has no such thing at all:
// then the old file has none of it either.
bool not_on_this_file_system(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == ENOTTY ||
         error == EINVAL;
}

// What a file has none of: no such attribute, or no such thing here.
bool has_none(int error) { return error == ENODATA || not_on_this_file_system(error); }

// The largest list of names and the largest value Linux keeps for a file
// (XATTR_LIST_MAX, XATTR_SIZE_MAX). Run-thread storage: never two copies
// at once.
constexpr std::size_t ATTRIBUTE_ROOM = 65536;

struct Attribute {
  char bytes[ATTRIBUTE_ROOM];
  std::size_t length;
  bool present;
};

// Reads the attribute `name` of `file`; false, with errno, where it could
// not be read for another reason than that the file has none.
bool read_attribute(const AccessSteps& steps, int file, const char* name, Attribute& value) {
  const ssize_t got = steps.get_attribute(file, name, value.bytes, sizeof value.bytes);
  value.present = got >= 0;
  value.length = got >= 0 ? static_cast<std::size_t>(got) : 0;
  return got >= 0 || has_none(errno);
}

bool same_value(const Attribute& a, const Attribute& b) {
  return a.present == b.present && a.length == b.length &&
         std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

Attribute old_list;  // the old file's access control list, kept through the steps
Attribute old_value;
Attribute new_value;
char attribute_names[ATTRIBUTE_ROOM];

bool fail(SystemError& error, ToolReason reason, const char* step, int code) {
  error = {code, reason, step};
  return false;
}

// The owner and group first: changing them clears the set-user-ID and
// set-group-ID bits.
bool give_owner(const AccessSteps& steps, const struct stat& old, const struct stat& now, int file,
                SystemError& error) {
  if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return true;
  if (steps.change_owner(file, old.st_uid, old.st_gid) == 0) return true;
  return fail(error,
              now.st_uid != old.st_uid ? ToolReason::owner_not_kept : ToolReason::group_not_kept,
              "fchown", errno);
}

// Removes the access control list of `file`, where it has one.
bool remove_list(const AccessSteps& steps, int file, SystemError& error) {
  if (!read_attribute(steps, file, ACL_ATTRIBUTE, new_value))
    return fail(error, ToolReason::folder_acl_stays, "fgetxattr", errno);
  if (!new_value.present) return true;
  if (steps.remove_attribute(file, ACL_ATTRIBUTE) == 0 || errno == ENODATA) return true;
  return fail(error, ToolReason::folder_acl_stays, "fremovexattr", errno);
}

// A list the new file took from its folder's default one would give
// access that the old file did not: removed before the mode is set.
bool remove_folders_list(const AccessSteps& steps, int file, SystemError& error) {
  return old_list.present || remove_list(steps, file, error);
}

bool give_mode(const AccessSteps& steps, const struct stat& old, int file, SystemError& error) {
  struct stat now;
  if (steps.status(file, &now) != 0) return fail(error, ToolReason::mode_not_kept, "fstat", errno);
  if ((now.st_mode & 07777) == (old.st_mode & 07777)) return true;
  if (steps.change_mode(file, old.st_mode & 07777) == 0) return true;
  return fail(error, ToolReason::mode_not_kept, "fchmod", errno);
}

// The list after the mode: it rewrites the group bits to its mask.
bool give_list(const AccessSteps& steps, int file, SystemError& error) {
  if (!old_list.present) return true;
  if (!read_attribute(steps, file, ACL_ATTRIBUTE, new_value))
    return fail(error, ToolReason::acl_not_kept, "fgetxattr", errno);
  if (same_value(old_list, new_value)) return true;
  if (steps.set_attribute(file, ACL_ATTRIBUTE, old_list.bytes, old_list.length) == 0) return true;
  return fail(error, ToolReason::acl_not_kept, "fsetxattr", errno);
}

// What the list cleared (set-group-ID, where the user is not in the
// file's group) no change of mode could bring back: it is only checked,
// and it is the last word on who may use the file.
bool check_kept(const AccessSteps& steps, const struct stat& old, int file, SystemError& error) {
  struct stat now;
  if (steps.status(file, &now) != 0) return fail(error, ToolReason::mode_not_kept, "fstat", errno);
  if (now.st_uid != old.st_uid) return fail(error, ToolReason::owner_not_kept, nullptr, 0);
  if (now.st_gid != old.st_gid) return fail(error, ToolReason::group_not_kept, nullptr, 0);
  const mode_t differs = (now.st_mode ^ old.st_mode) & 07777;
  if (differs == 0) return true;
  return fail(error,
              (differs & ~(S_ISUID | S_ISGID)) == 0 ? ToolReason::special_bits_lost
                                                    : ToolReason::mode_not_kept,
              nullptr, 0);
}

// The user.* attributes the old file has, each given where the new file
// lacks it or holds another value. Only user.*: security.* and trusted.*
// are the system's and the superuser's.
bool give_user_attributes(const AccessSteps& steps, int old, int file, SystemError& error) {
  const ssize_t listed = steps.list_attributes(old, attribute_names, sizeof attribute_names);
  if (listed < 0)
    return has_none(errno) || fail(error, ToolReason::attributes_not_kept, "flistxattr", errno);
  const std::size_t length = static_cast<std::size_t>(listed);
  for (std::size_t at = 0; at < length; at += std::strlen(&attribute_names[at]) + 1) {
    const char* const name = &attribute_names[at];
    if (std::strncmp(name, "user.", 5) != 0) continue;
    if (!read_attribute(steps, old, name, old_value))
      return fail(error, ToolReason::attributes_not_kept, "fgetxattr", errno);
    if (!old_value.present) continue;  // removed meanwhile
    if (!read_attribute(steps, file, name, new_value))
      return fail(error, ToolReason::attributes_not_kept, "fgetxattr", errno);
    if (same_value(old_value, new_value)) continue;
    if (steps.set_attribute(file, name, old_value.bytes, old_value.length) != 0)
      return fail(error, ToolReason::attributes_not_kept, "fsetxattr", errno);
  }
  return true;
}

// Sets the flags of `file` under `mask` as in `wanted`, the others as they
// are. False where the new file lacks one that is wanted: a flag it has
// and the old file lacks is no access, and no reason to refuse.
bool give_flags(const AccessSteps& steps, int file, int wanted, int mask, SystemError& error) {
  int now = 0;
  if (steps.get_flags(file, &now) != 0)
    return (wanted & mask) == 0 ||
           fail(error, ToolReason::flags_not_kept, "FS_IOC_GETFLAGS", errno);
  const int flags = (now & ~mask) | (wanted & mask);
  if (flags == now || steps.set_flags(file, &flags) == 0) return true;
  const int code = errno;
  return (now & wanted & mask) == (wanted & mask) ||
         fail(error, ToolReason::flags_not_kept, "FS_IOC_SETFLAGS", code);
}

int change_system_owner(int file, uid_t owner, gid_t group) {
  if (platform_fault("fchown")) return -1;
  return fchown(file, owner, group);
}

int change_system_mode(int file, mode_t mode) {
  if (platform_fault("fchmod")) return -1;
  return fchmod(file, mode);
}

}  // namespace

const AccessSteps SYSTEM_ACCESS_STEPS = {
    fstat,
    change_system_owner,
    change_system_mode,
    list_system_attributes,
    get_system_attribute,
    set_system_attribute,
    remove_system_attribute,
    get_system_flags,
    set_system_flags,
};

bool give_access(const AccessSteps& steps, int old, int file, Giving giving, SystemError& error) {
  struct stat old_status, now;
  if (steps.status(old, &old_status) != 0)
    return fail(error, ToolReason::mode_not_kept, "fstat", errno);
  if (steps.status(file, &now) != 0) return fail(error, ToolReason::mode_not_kept, "fstat", errno);
  if (!read_attribute(steps, old, ACL_ATTRIBUTE, old_list))
    return fail(error, ToolReason::acl_not_kept, "fgetxattr", errno);
  int old_flags = 0;
  if (steps.get_flags(old, &old_flags) != 0) old_flags = 0;  // a file system without flags
  const int flags = giving == Giving::on_trial
                        ? FLAGS_AT_ONCE | FLAGS_WHILE_EMPTY | FLAGS_AFTER_WRITING
                        : FLAGS_AT_ONCE | FLAGS_AFTER_WRITING;
  return give_owner(steps, old_status, now, file, error) &&
         remove_folders_list(steps, file, error) && give_mode(steps, old_status, file, error) &&
         give_list(steps, file, error) && check_kept(steps, old_status, file, error) &&
         give_user_attributes(steps, old, file, error) &&
         give_flags(steps, file, old_flags, flags, error);
}

void make_private(const AccessSteps& steps, int file) {
  SystemError ignored;
  (void)remove_list(steps, file, ignored);
  (void)give_flags(steps, file, 0, FLAGS_AFTER_WRITING, ignored);
  struct stat now;
  if (steps.status(file, &now) == 0 && (now.st_mode & 07777) != 0600)
    (void)steps.change_mode(file, 0600);
}
