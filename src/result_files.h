#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform.h"
#include "safe_text.h"

// The two result files, from the moment their names are typed to the end
// of the run, and the promise they keep: a result name holds either what it
// held before the run or the complete new results, never a mix, whatever
// ends the run. This unit alone opens, writes, finishes and gives up result
// files, and puts them right when the run is interrupted.
//
// - A name that leads to nothing: the file is created when the name is
//   typed (through a link that leads nowhere, the file the link names). It
//   holds nothing older, so the results go straight into it; a run that
//   does not complete removes it.
// - A name that leads to a regular file: the results go to a new file
//   beside it, which takes the old one's place in one step once it is
//   complete and closed; until then the old file is untouched. A file with
//   more than one name (hard links) is refused: a new file in its place
//   would part it from its other names.
// - A device or a named pipe: written as a stream, as it comes.
//
// Only what the run made is renamed or removed, and only while its name
// still leads to it: other programs share the folder. Every removal is
// checked, and what stays is named. A file the results went to that
// another program cut short or wrote into meanwhile, so that its length is
// not what was written, is never taken for the results.

// The calls on files this unit makes, as a table in the manner of ninja's
// DiskInterface and SQLite's VFS: the tool's is filled with the
// platform's own calls (platform.h says what each does), and a test fills
// one that records, fails or meddles, to reach each decision here in its
// own process. Each fallible call says why in its SystemError.
struct ResultFileSystem {
  FileInfo (*info_of)(File file);
  FileInfo (*info_in)(File folder, const char* path, SystemError& error);
  File (*open_for_writing)(const char* name, bool& absent, SystemError& error);
  File (*create_new)(const char* name, File& folder, char* made, bool& exists, SystemError& error);
  bool (*may_replace)(const char* name, SystemError& error);
  File (*create_replacement)(const char* name, File& folder, char* target, char* made,
                             SystemError& error);
  File (*keep_until_replaced)(File existing);
  bool (*take_permissions_of)(File replacement, File folder, const char* target,
                              SystemError& error);
  void (*start_write_out)(File file);
  bool (*write)(File file, const char* bytes, std::size_t length, SystemError& error);
  bool (*close)(File& file, SystemError& error);
  Replacement (*replace)(File folder, const char* replacement, const FileInfo& made,
                         const char* target, const FileInfo& old, SystemError& error);
  bool (*wait_for_holder)(int waits);
  Replacement (*keep_created)(File folder, const char* path, const FileInfo& made);
  bool (*remove_in)(File folder, const char* path, SystemError& error);
};

// The platform's own calls.
extern const ResultFileSystem SYSTEM_RESULT_FILES;

// The table this unit uses from now on: SYSTEM_RESULT_FILES unless a test
// gives another. The interruption handler reads it, so it is given before
// the handler is set (on_interruption) and never changed after; the tool
// never changes it.
void use_result_file_system(const ResultFileSystem& files);

// What has become of a result file, as the interruption handler must know
// it: published with release order once everything it names is in place.
enum class ResultState : int {
  none,            // no file yet
  stream,          // a device or pipe, written as it comes
  stream_written,  // ... that has taken part of the results
  created,         // new, made by this run: removed unless the run completes
  replacing,       // the new results go to a file beside the old one
  kept,            // the old file, as it was; the run's new file is given up (see removal)
  removed,         // the file this run created is given up (see removal)
  beside,          // the old file, as it was; the complete results stay beside it
  complete,        // holds the complete new results
};

// What became of the file the run made when it was given up.
enum class Removal {
  none,      // not given up (yet)
  removed,   // removed by the run
  gone,      // nothing was there any more: another program removed it
  not_ours,  // its name led to another program's file, which was left alone
  failed,    // it stays: the system refused (removal_error says why)
};

// Room for a typed name (at most 259 bytes) as a message shows it.
inline constexpr std::size_t SHOWN_NAME_ROOM = 259 * SAFE_BYTE_ROOM + 1;

struct ResultFile {
  const char* name;  // as typed
  // The name as the interruption's lines show it, made when it is typed:
  // a name's control bytes must not act on the terminal there, and a
  // handler cannot make a name safe.
  char shown_name[SHOWN_NAME_ROOM];
  File file;  // where the results go: the new file, or the stream
  // The folder of the file the run made, held open until the run is done
  // with its files, and the old file while it is being replaced.
  File folder;
  File old_file;
  // The file the name leads to: the old one when replacing it.
  FileInfo identity;
  // The file this run made (the new file, or the one beside the old one),
  // renamed or removed only while the path still leads to it.
  FileInfo made_identity;
  char made_path[PATH_ROOM];
  char target_path[PATH_ROOM];  // when replacing: the old file, links followed
  // made_path as a message shows it, made with it: the interruption's
  // repair names a file it could not remove, and cannot make a name safe.
  char made_shown[PATH_ROOM * SAFE_BYTE_ROOM];
  std::int64_t written;       // the bytes the file took: its length when complete
  bool failed;                // a write failed: the file takes nothing more
  SystemError error;          // why the last step failed, to tell the user
  Removal removal;            // set before the state that tells of it is published
  SystemError removal_error;  // why the removal failed
  bool old_left;              // replaced, but the old file stays under made_path
  // Complete and in place, but only its owner may use it: not all the old
  // file's access could be given to it (access_error says which step).
  bool left_private;
  SystemError access_error;
  std::atomic<ResultState> state;
};
static_assert(std::atomic<ResultState>::is_always_lock_free, "read by an interruption handler");

enum class ResultOpening {
  opened,
  cannot_write,        // the name leads to something that cannot be written
  cannot_create,       // nothing is there, and nothing can be created
  cannot_make_beside,  // a file is there, but no new one can be made in its folder
  cannot_replace,      // a file is there, but no new file may take its place
  has_other_names,     // a regular file with hard links
};

// Makes `result` one with no file yet, as before its name is asked for.
void clear_result_file(ResultFile& result);

// Opens the result file named `name` (kept as a pointer: it must outlive
// the run) as set out above. Nothing older changes.
ResultOpening open_result_file(ResultFile& result, const char* name);

// Gives up a result file: removes what the run made for it and closes it.
// What the name held before is left as it was; `removal` tells what became
// of the file the run made.
void drop_result_file(ResultFile& result);

// Hands `length` bytes of results to the file; false once a write has
// failed, after which the file takes nothing more: it is given up at once,
// so that the space it took serves the other result.
bool write_result_bytes(ResultFile& result, const char* bytes, std::size_t length);

// How a result file ended.
enum class ResultEnd {
  complete,        // the name holds the complete new results
  failed_kept,     // a write failed: the name holds what it held before
  failed_removed,  // a write failed: the file the run created is given up
  failed_stream,   // a write failed on a device or pipe
  not_replaced,    // complete, but the old file could not be replaced: the new
                   // results stay beside it, under made_path
  old_changed,     // complete, but another program changed what the name
                   // leads to meanwhile: left as it is, the new results
                   // beside it, under made_path
  lost,            // another program removed or replaced the file the
                   // results went to; the name holds what it held before
  changed,         // another program cut short or wrote into the file the
                   // results went to: it is given up, and the name holds
                   // what it held before (or is removed, if the run made it)
};

struct ResultEnds {
  ResultEnd filtered;
  ResultEnd residual;
};

// Closes both files after their last line and puts each complete one in
// its place, both in one step that no interruption comes between; a file
// that failed is given up. The other file is finished either way.
ResultEnds finish_result_files(ResultFile& filtered, ResultFile& residual);

// From now on put_result_files_right puts both files right, until
// end_result_guard.
void guard_result_files(ResultFile& filtered, ResultFile& residual);
void end_result_guard();

// For a run without the dialogue: put_result_files_right tells what became
// of each file as a note on standard error, not on standard output. Called
// before the guard is set.
void tell_interruption_as_notes();

// For an interruption's repair (see on_interruption): removes what the run
// made unless it is complete, and says on the console, in one line for
// each file, what became of it.
void put_result_files_right();
