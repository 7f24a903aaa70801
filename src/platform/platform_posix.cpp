// The platform on POSIX systems: the standard streams, the console's
// width, the errors' words and the process. The calls on files are in
// platform_files_posix.cpp, who may use a new file in
// platform_access_posix.cpp, whether a file may be replaced in
// platform_replaceable_posix.cpp, and ending a run early in
// platform_interruptions_posix.cpp (platform_posix.h says what they share).

#include "platform_posix.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace {

// The tool's own words for the reasons the system has no code for, or
// whose code alone would leave the user guessing; nullptr for none.
const char* words_for(ToolReason reason) {
  switch (reason) {
    case ToolReason::folder_append_only:
      return "its folder is append-only (chattr +a): a file the run makes there could be neither"
             " put in place nor removed";
    case ToolReason::mounted_elsewhere:
      return "it is also mounted at another place (a bind mount), which would go on showing the"
             " old file";
    case ToolReason::mount_point:
      return "it is a mount point of its own (a bind mount), which no new file can take the place"
             " of: give the name of the file mounted there, or another name";
    case ToolReason::sticky_folder:
      return "it belongs to another user, in a folder where only a file's owner may replace it"
             " (sticky, as /tmp is): give another name, or ask its owner to remove it";
    case ToolReason::file_immutable:
      return "it is immutable (chattr +i): nothing may change or replace it until the superuser"
             " takes the flag off";
    case ToolReason::file_append_only:
      return "it is append-only (chattr +a): nothing may replace it until the superuser takes the"
             " flag off";
    case ToolReason::owner_not_kept:
      return "a new file cannot be given its owner: only the superuser may give a file to another"
             " user";
    case ToolReason::group_not_kept:
      return "a new file cannot be given its group: the user is not a member of it";
    case ToolReason::mode_not_kept:
      return "a new file cannot be given its permissions (chmod)";
    case ToolReason::special_bits_lost:
      return "a new file cannot keep its permissions (its set-user-ID or set-group-ID bit)";
    case ToolReason::acl_not_kept:
      return "a new file cannot be given its access control list";
    case ToolReason::folder_acl_stays:
      return "a new file takes an access control list from its folder's default one, which cannot"
             " be taken off it (setfacl -k on the folder)";
    case ToolReason::attributes_not_kept:
      return "its extended attributes (user.*) cannot be read or given to a new file";
    case ToolReason::flags_not_kept:
      return "a new file cannot be given its file flags (chattr)";
    case ToolReason::read_only_file:
    case ToolReason::held_unshared:
    case ToolReason::case_clash:
    case ToolReason::in_the_way:
    case ToolReason::none:
      break;
  }
  return nullptr;
}

}  // namespace

bool write_all(int file, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(file, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by whoever started the tool: its
      // reader is only slow. Wait until it takes more.
      pollfd writable = {file, POLLOUT, 0};
      poll(&writable, 1, -1);
      continue;
    }
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

ErrorClass class_of_error(const SystemError& error) {
  switch (error.reason) {
    case ToolReason::owner_not_kept:
    case ToolReason::group_not_kept:
    case ToolReason::mode_not_kept:
    case ToolReason::special_bits_lost:
    case ToolReason::acl_not_kept:
    case ToolReason::folder_acl_stays:
    case ToolReason::attributes_not_kept:
    case ToolReason::flags_not_kept:
      return ErrorClass::not_kept;
    case ToolReason::none:
      return class_of_error(error.code);
    default:
      return ErrorClass::other;
  }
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

void describe_system_error(const SystemError& error, char* text, std::size_t capacity) {
  const char* const own_words = words_for(error.reason);
  if (own_words == nullptr) {
    describe_system_error(error.code, text, capacity);
    return;
  }
  // The system's words add to the tool's where they say something else
  // than that the user may not: a full disk, a failing device.
  if (error.code == 0 || error.code == EPERM || error.code == EACCES) {
    std::snprintf(text, capacity, "%s", own_words);
  } else if (error.step != nullptr) {
    std::snprintf(text, capacity, "%s (%s: %s)", own_words, error.step, std::strerror(error.code));
  } else {
    std::snprintf(text, capacity, "%s (%s)", own_words, std::strerror(error.code));
  }
}

std::size_t folder_part_length(const char* name) {
  const char* last_separator = std::strrchr(name, '/');
  return last_separator == nullptr ? 0 : static_cast<std::size_t>(last_separator - name) + 1;
}

const char* where_the_manual_is() { return "man tarnvale"; }

UsersCommands users_commands() { return UsersCommands::posix; }

bool write_to_console(const char* text, std::size_t length) {
  return write_all(STDOUT_FILENO, text, length);
}

void write_to_error(const char* text, std::size_t length) {
  write_all(STDERR_FILENO, text, length);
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
