#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "platform.h"

// Who may use a new file that takes an old one's place, on POSIX systems:
// its owner, group and mode, its access control list, its user.*
// attributes and some of its file flags, given to the new file from the
// old one, never more access than the old file gave. security.* and
// trusted.* attributes are not copied: setting them needs privileges the
// tool does not ask for, and the system gives a new file its security
// label itself.
//
// Each step is taken only where the new file does not have already what
// the old one has, and a file system that has no such thing at all (no
// access control lists, no attributes, no flags) is no reason to refuse:
// FUSE mounts of FAT, exFAT and NTFS, and sshfs, show every file the same
// owner and mode and fail the calls that would change them.
//
// The system calls go through a table, filled here with the real ones, so
// that a test can fail or meddle with any step of the copy in its own
// process. Each behaves as the system call of its name: -1 (or a negative
// size) with errno on failure.
struct AccessSteps {
  int (*status)(int file, struct stat* status);                         // fstat
  int (*change_owner)(int file, uid_t owner, gid_t group);              // fchown
  int (*change_mode)(int file, mode_t mode);                            // fchmod
  ssize_t (*list_attributes)(int file, char* names, std::size_t room);  // flistxattr
  ssize_t (*get_attribute)(int file, const char* name, void* value, std::size_t room);
  int (*set_attribute)(int file, const char* name, const void* value, std::size_t size);
  int (*remove_attribute)(int file, const char* name);  // fremovexattr
  int (*get_flags)(int file, int* flags);               // FS_IOC_GETFLAGS
  int (*set_flags)(int file, const int* flags);         // FS_IOC_SETFLAGS
};

// The system's own calls.
extern const AccessSteps SYSTEM_ACCESS_STEPS;

// When a new file is given what an old one has: on trial when the name is
// typed, or for good after its last write.
enum class Giving { on_trial, for_good };

// Gives `file`, made by this run, all that the open file `old` has that
// decides who may use it, as set out above. False, with the step that
// failed and why, where the new file cannot have all of it.
bool give_access(const AccessSteps& steps, int old, int file, Giving giving, SystemError& error);

// Makes `file` one that only its owner may read or write, as it was made:
// what it holds is not complete, or could not be given the old file's
// access whole, and must never be open to more than the old file.
void make_private(const AccessSteps& steps, int file);
