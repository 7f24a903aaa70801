#pragma once

#include <cstddef>
#include <cstdint>

// What the tool needs of the system it runs on: files, the standard streams
// as files, and the key press at the console. Each platform implements it
// in one file of its own (platform_posix.cpp, platform_windows.cpp), so that
// no other unit sees a system header or an #ifdef.

// An open file: a descriptor or a handle. Whoever opens a file closes it;
// the standard streams belong to the process and are never closed.
struct File {
  std::intptr_t handle;
};
inline constexpr File NO_FILE = {-1};
inline bool is_open(File file) { return file.handle != NO_FILE.handle; }

enum class FileKind {
  other,    // a folder, a pipe, anything else, and what could not be looked at
  regular,  // a file on a disk: it has a length, and two names may lead to it
  device,   // a character device such as the null device or a terminal
};

// What a name or an open file leads to. Two names lead to the same file when
// their volume and index agree, whatever the spelling or link.
struct FileInfo {
  bool exists;
  FileKind kind;
  std::uint64_t volume;
  std::uint64_t index;
  std::int64_t length;  // regular files only
};

bool same_file(const FileInfo& a, const FileInfo& b);

// The file a name leads to now, following links; `exists` is false when
// there is none or it cannot be looked at.
FileInfo file_info(const char* name);
FileInfo file_info(File file);

// Opens an existing file for reading, as bytes. A folder counts as a file
// that cannot be opened; a named pipe is waited on until a writer opens it,
// as any reader of a pipe would. Returns NO_FILE on failure.
File open_input(const char* name);

// Opens a result file for writing, creating it when absent, without
// changing what it holds. A named pipe that nobody reads is refused at once
// instead of waiting for a reader. `created` tells whether the file is new.
File open_result(const char* name, bool& created);

// Reads up to `capacity` bytes: the count read, 0 at the end of the file,
// -1 on a read error. Waits for data on a pipe left non-blocking.
std::ptrdiff_t read_file(File file, char* buffer, std::size_t capacity);

// Writes all `length` bytes; false when the file took fewer.
bool write_file(File file, const char* bytes, std::size_t length);

// Cuts or extends a regular file to `length` bytes.
bool set_file_length(File file, std::int64_t length);

// Closes `file` and sets it to NO_FILE; false when the system reports a
// failure (some file systems report a failed write only here).
bool close_file(File& file);

bool remove_file(const char* name);

// Whether standard error is a terminal or console that a person watches.
bool standard_error_is_terminal();

// Writes `text` to standard output at once, bypassing any buffering: the
// only way to speak from put_right below.
void write_to_console(const char* text, std::size_t length);

// The process's standard streams, for reading the answers and for telling
// whether a name leads to one of them.
File standard_input();
File standard_output();
File standard_error();

// Tells the system that the large block of memory at `start` will soon be
// filled and then worked on, so that it can back it with large pages where
// it offers them: first touching 48 MB page by small page costs more than
// a fifth of a run. Nothing changes for the program either way.
void expect_heavy_use(void* start, std::size_t length);

// Prepares the process before the dialogue: a result file that is a pipe
// whose reader has gone, or one that outgrows a limit set on file sizes,
// must fail a write, not end the process without a word.
void prepare_process();

// From now on, when the user or the system ends the process early (Ctrl+C,
// a terminal hang-up, a request to end, any signal sent to end it, but not
// a fault of the program's own), `put_right` runs first; then the
// process ends as it would have. It runs in a handler, at any point of the
// run: it may only read plain data and call file_info, set_file_length,
// remove_file and write_to_console. Ends that the caller asked to ignore
// stay ignored.
void on_interruption(void (*put_right)());

// Waits for one key press on the console itself, not on standard input,
// with line input, echo and signal keys off, and restores the console
// afterwards. A key pressed earlier ends the wait at once; so does the
// absence of a console. Returns the key's first byte, or -1 without one.
int wait_for_key();
