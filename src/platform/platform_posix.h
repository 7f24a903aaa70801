#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>

#include "platform.h"

// What the POSIX platform's files share: a File as a descriptor, paths
// worked on relative to a held folder, and failures as SystemErrors. Each
// file keeps one concern: platform_files_posix.cpp the calls on files of
// platform.h, platform_access_posix.cpp who may use a new file,
// platform_replaceable_posix.cpp whether a file may be replaced at all,
// platform_interruptions_posix.cpp ending a run early, and
// platform_posix.cpp the standard streams and the process.

inline int descriptor(File file) { return static_cast<int>(file.handle); }
inline File file_from(int descriptor) { return {descriptor}; }

FileInfo info_from(const struct stat& status);

// The failure of the system call `step`, as errno tells it now.
inline SystemError failure_of(const char* step) { return {errno, ToolReason::none, step}; }

// A failure for a reason of the tool's own, with the system's code where
// one came with it.
inline SystemError failure_for(ToolReason reason, const char* step, int code = 0) {
  return {code, reason, step};
}

// A file's name in its folder: the last part of its path.
const char* name_in_folder(const char* path);

// Opens the folder of the file at `path`, to work relative to it: only to
// be searched (O_PATH), so that a folder the user may search but not list
// serves as well. -1, with errno, on failure.
int open_folder_of(const char* path);

// Where a file created under `name` would go: the name itself, or, when
// it is a symbolic link that leads nowhere, the path that link (or the last
// of a chain of them) names. False, with errno, when that path does not fit.
bool follow_links_to_nothing(const char* name, char* path);

// The path of the file `name` leads to, links followed, with room for a
// suffix (see the .cpp). False, with errno, where there is none.
bool locate_existing(const char* name, char* target);

// Opens the file `name` of `folder` to read what it has: for reading where
// the user may, otherwise for writing, which changes nothing either. -1,
// with errno, on failure.
int open_to_look_at(int folder, const char* name);

// Writes all `length` bytes to the descriptor `file`, waiting on one left
// non-blocking until it takes them; false when it took fewer.
bool write_all(int file, const char* bytes, std::size_t length);
