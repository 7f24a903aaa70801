#pragma once

#include <cstddef>
#include <cstdint>

// What the tool needs of the system it runs on: files, the standard streams
// as files, and ending a run early. Each platform implements it in files of
// its own (on POSIX systems one for each concern: platform_files_posix.cpp,
// platform_access_posix.cpp, platform_replaceable_posix.cpp,
// platform_interruptions_posix.cpp and platform_posix.cpp for the streams;
// on Windows platform_windows.cpp), so that no other unit sees a system
// header or an #ifdef; the final key wait has a unit of its own in the same
// way (key_wait.h).

// An open file: a descriptor or a handle. Whoever opens a file closes it;
// the standard streams belong to the process and are never closed.
struct File {
  std::intptr_t handle;
};
inline constexpr File NO_FILE = {-1};
inline bool is_open(File file) { return file.handle != NO_FILE.handle; }

enum class FileKind {
  other,    // a pipe, anything else, and what could not be looked at
  regular,  // a file on a disk: it has a length, and two names may lead to it
  device,   // a character device such as the null device or a terminal
  folder,
};

// What a name or an open file leads to. Two names lead to the same file when
// their volume and index agree, whatever the spelling or link.
struct FileInfo {
  bool exists;
  FileKind kind;
  std::uint64_t volume;
  std::uint64_t index;
  std::int64_t length;  // regular files only
  std::uint32_t links;  // the names a regular file has: more than one for hard links
};

bool same_file(const FileInfo& a, const FileInfo& b);

// Reasons a call on a file fails for that the system has no code of its
// own for, or whose code alone would leave the user guessing: each has
// the tool's own words (describe_system_error), which name what failed
// and what the user can do.
enum class ToolReason : unsigned char {
  none,
  folder_append_only,   // the folder is append-only (chattr +a)
  mounted_elsewhere,    // the file is mounted at another place too (a bind mount)
  mount_point,          // the file is a mount point of its own
  sticky_folder,        // another user's file in a folder where only owners replace files
  file_immutable,       // the file is immutable (chattr +i)
  file_append_only,     // the file is append-only (chattr +a)
  owner_not_kept,       // a new file cannot be given the old one's owner
  group_not_kept,       // ... its group
  mode_not_kept,        // ... its permissions
  special_bits_lost,    // ... its set-user-ID or set-group-ID bit
  acl_not_kept,         // ... its access control list
  folder_acl_stays,     // the list a new file took from its folder cannot be removed
  attributes_not_kept,  // ... its user.* extended attributes
  flags_not_kept,       // ... its file flags (chattr)
  read_only_file,       // the file is read-only (Windows' attribute)
  held_unshared,        // another program holds the file and lets nobody write it (Windows)
  case_clash,           // another file's name differs only in case (Windows)
  in_the_way,  // a name that leads to no file cannot be created: a link to nothing (Windows)
};

// Why a call on a file failed: the step that failed, the system's code for
// it (errno on POSIX systems, GetLastError on Windows; 0 where there is
// none) and the tool's own reason where the code does not say it. Plain
// data: an interruption's repair reads it.
struct SystemError {
  int code = 0;
  ToolReason reason = ToolReason::none;
  const char* step = nullptr;  // the system call or step, as a fixed text
};

// The file a name leads to now, following links; `exists` is false when
// there is none or it cannot be looked at.
FileInfo file_info(const char* name);
FileInfo file_info(File file);

// Opens an existing file for reading, as bytes. A folder counts as a file
// that cannot be opened; a named pipe is waited on until a writer opens it,
// as any reader of a pipe would. Returns NO_FILE on failure.
File open_input(const char* name);

// Room for a path the tool makes of a typed name: where a link leads, or
// the name of a file made beside another.
inline constexpr int PATH_ROOM = 4096;

// Opens an existing file for writing without changing anything it holds,
// to write a stream into it or only to learn that it may be written. A
// named pipe that nobody reads fails at once instead of waiting for a
// reader. Returns NO_FILE on failure, with `absent` telling whether
// nothing was there by that name, and `error` why.
File open_for_writing(const char* name, bool& absent, SystemError& error);

// A result's files are worked on relative to their folder, held open from
// when the name is typed: a folder renamed or a link changed meanwhile
// cannot send a check, a rename or a removal to another file. `folder` is
// that folder (NO_FILE on systems that work by paths, Windows), and a
// path the tool made leads to the file from where the tool started; its
// last part is the file's name in the folder.

// Creates a new, empty file, never one that is there already: through a
// symbolic link that leads nowhere, the file the link names. `made` (of
// PATH_ROOM bytes) receives the path of the file created, and `folder`
// its folder, held open (closed with close_file). The file takes only
// appends, so that another program that cuts it short meanwhile shows in
// its length. Returns NO_FILE on failure, with `exists` telling whether
// something was there meanwhile, and `error` why; also in a folder where
// the file could not be removed again (append-only).
File create_new_file(const char* name, File& folder, char* made, bool& exists, SystemError& error);

// Creates a new, empty file that nobody else may read yet, in the folder of
// the file `name` leads to (links followed), to take that file's place once
// it is complete. `target` receives the path of the file to replace and
// `made` that of the new one (PATH_ROOM bytes each), and `folder` their
// folder, held open. The new file's name fits wherever the old one's
// does, and it takes only appends, as a created one. It is tried at once
// whether the new file can be given all that take_permissions_of gives
// it: where not, it is removed, and NO_FILE returned with a reason of
// class ErrorClass::not_kept in `error`. Returns NO_FILE also when no file
// can be made there.
File create_replacement(const char* name, File& folder, char* target, char* made,
                        SystemError& error);

// What the name `path` (made as above) leads to in `folder` now, a link
// not followed; where nothing, `error` says whether nothing is there or
// the system could not look. Safe in an interruption's repair.
FileInfo file_info_in(File folder, const char* path, SystemError& error);

// Removes the name `path` from `folder`; false, with the system's reason,
// when it could not. Safe in an interruption's repair.
bool remove_file_in(File folder, const char* path, SystemError& error);

// The old file a replacement is to take the place of, opened when its
// name was typed (`existing`): kept open until both results are in place
// where that lets the system free its blocks only when it is closed, after
// both renames; closed now, and NO_FILE returned, where the replacement
// needs it closed.
File keep_until_replaced(File existing);

// Whether a new file may take the place of the file `name` leads to (links
// followed) by a rename: false, with the reason, where its folder lets only
// a file's owner replace it (a sticky folder such as /tmp) or lets nothing
// be removed (append-only), or the file is a mount point of its own or
// mounted elsewhere too. Learnt when the name is typed, so that it is not
// learnt after a long run.
bool may_replace(const char* name, SystemError& error);

// Gives `replacement` all that decides who may use the file at `target`
// (its owner, group, permissions and whatever else the system keeps of
// them, see doc/design.md) before it takes that file's place, never more
// access than that file has. Where replace_file keeps them itself, there
// is nothing to do. False, with the step that failed, where not all of it
// could be given: the replacement is then left private (only its owner
// may use it), which the user must be told.
bool take_permissions_of(File replacement, File folder, const char* target, SystemError& error);

// Starts writing a complete file out to its disk, without waiting, so that
// the rename that puts it in place finds little left to do.
void start_write_out(File file);

// How putting a replacement in place ended.
enum class Replacement {
  done,         // the target's name holds the replacement, whole
  refused,      // the system refused: the replacement keeps its own name
  held,         // another program holds the old file, and may let go of it
                // soon (Windows): the replacement keeps its own name
  old_changed,  // the target's name no longer leads to `old`: left as it is,
                // and the replacement keeps its own name
  made_gone,    // the replacement's name no longer leads to `made`: another
                // program removed or replaced it, and nothing changed
};

// Puts the closed file `made` (at `replacement`) in the place of `old` (at
// `target`), both in `folder`, in one step: whoever opens `target` finds
// either the old file or the new one whole. Only that file takes only that
// place: no system renames "only if these names still lead to these
// files", so the identities are checked as close to the step as the system
// allows (see doc/design.md). Where the target's name leads to nothing any
// more, the replacement simply takes it. The old file may stay, under the
// replacement's name, for the caller to remove once it is done. `error`
// says why it was refused or held.
Replacement replace_file(File folder, const char* replacement, const FileInfo& made,
                         const char* target, const FileInfo& old, SystemError& error);

// Waits a moment for another program to let go of an old file it holds,
// after `waits` such waits: false, at once, when the tool waits no longer
// (at once where files are never held).
bool wait_for_holder(int waits);

// Leaves the file the run created at `path` in `folder` where it is, as
// the complete results, if its name still leads to `made`: done, or
// made_gone where another program removed or replaced it. A look that
// fails for another reason tells nothing, and counts as done.
Replacement keep_created(File folder, const char* path, const FileInfo& made);

// Reads up to `capacity` bytes: the count read, 0 at the end of the file,
// -1 on a read error. Waits for data on a pipe left non-blocking.
std::ptrdiff_t read_file(File file, char* buffer, std::size_t capacity);

// Writes all `length` bytes; false when the file took fewer. Waits on a
// pipe left non-blocking until it takes them.
bool write_file(File file, const char* bytes, std::size_t length);

// Closes `file` and sets it to NO_FILE; false when the system reports a
// failure (some file systems report a failed write only here).
bool close_file(File& file);

// The classes of reasons a call on a file fails for that the tool has
// fixed words for: an interruption's repair cannot ask the system for its
// own, and some reasons need more said than the system's words.
enum class ErrorClass {
  absent,  // nothing is there by that name, or a folder on the way is missing
  permission,
  read_only,
  busy,
  no_reader,  // a named pipe that no program reads
  closed,     // no file is open there, as for a standard input closed at the start
  not_kept,   // a new file in an old one's place cannot have all the old one has
  other,
};
ErrorClass class_of_error(int error);
ErrorClass class_of_error(const SystemError& error);

// The system's code for why the last call above that gives no SystemError
// failed (errno on POSIX systems, GetLastError on Windows), to tell the
// user later.
int last_system_error();

// The system's own words for `error`, without a line end, in `text` of
// `capacity` bytes; for a SystemError with a reason of the tool's, its own
// words, with the system's where they add to them.
void describe_system_error(int error, char* text, std::size_t capacity);
void describe_system_error(const SystemError& error, char* text, std::size_t capacity);

// How many bytes of `name` name its folder, the last separator included;
// 0 for a name in the current folder.
std::size_t folder_part_length(const char* name);

// Where the user finds the manual, in a few words.
const char* where_the_manual_is();

// The commands a hint can give as they stand: the POSIX tools (sed, awk,
// iconv), or, on Windows, which has none of them, PowerShell.
enum class UsersCommands { posix, powershell };
UsersCommands users_commands();

// Whether standard error is a terminal or console that a person watches.
bool standard_error_is_terminal();

// Whether the answers come from a terminal or console that a person types
// at, where one answer a line is the rule, rather than from a pipe or file.
bool standard_input_is_terminal();

// How many characters a line of that terminal holds now; 0 when unknown.
int standard_error_width();

// Writes `text` to standard output at once, with the line ends of the
// tool's home system (CR LF on Windows); false when it cannot be written.
// Safe in an interruption's repair.
bool write_to_console(const char* text, std::size_t length);

// The same for standard error, where nothing can be done if it fails.
void write_to_error(const char* text, std::size_t length);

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

// Prepares the process before the dialogue: the standard streams as the
// tool writes and reads them.
void prepare_process();

// From now on, when the user or the system ends the process early (Ctrl+C,
// a terminal hang-up, a request to end, any signal another process sends,
// even one that shares its number with a fault), `put_right` runs first;
// then the process ends as it would have. A fault of the program's own is
// left to whatever handled it before, and so are a closed pipe and a file
// size limit met by the program's own writes, which fail those writes
// instead. `put_right` runs in a handler, on another thread on some
// systems, at any point of the run: it may only read data published
// through lock-free atomics, and call file_info_in, remove_file_in,
// class_of_error, write_to_console and write_to_error. Ends that the
// caller asked to ignore stay ignored.
void on_interruption(void (*put_right)());

// Hold off interruptions between the two calls, as around steps that must
// happen together or not at all; one that comes meanwhile is acted on
// after. Pairs may nest: the outermost lets them through.
void hold_interruptions();
void let_interruptions_through();
