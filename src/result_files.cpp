#include "result_files.h"

#include <cstring>

#include "safe_text.h"

namespace {

// The platform's calls in the shape of the table: those that give no
// SystemError of their own say what the system said.
SystemError last_failure(const char* step) { return {last_system_error(), ToolReason::none, step}; }

bool write_through_system(File file, const char* bytes, std::size_t length, SystemError& error) {
  if (write_file(file, bytes, length)) return true;
  error = last_failure("write");
  return false;
}

bool close_through_system(File& file, SystemError& error) {
  if (close_file(file)) return true;
  error = last_failure("close");
  return false;
}

FileInfo info_of_open_file(File file) { return file_info(file); }

}  // namespace

const ResultFileSystem SYSTEM_RESULT_FILES = {
    info_of_open_file, file_info_in,         open_for_writing,     create_new_file,
    may_replace,       create_replacement,   keep_until_replaced,  take_permissions_of,
    start_write_out,   write_through_system, close_through_system, replace_file,
    wait_for_holder,   keep_created,         remove_file_in,
};

namespace {

// The calls this unit makes: the system's, or a test's.
const ResultFileSystem* files = &SYSTEM_RESULT_FILES;

// The two files an interruption puts right, while the guard is on.
ResultFile* guarded_filtered = nullptr;
ResultFile* guarded_residual = nullptr;
std::atomic<bool> guarding{false};
// The interruption's lines as notes on standard error, for a run without
// the dialogue; set before the guard, never changed after.
bool interruption_as_notes = false;

void publish(ResultFile& result, ResultState state) {
  result.state.store(state, std::memory_order_release);
}

ResultState state_of(const ResultFile& result) {
  return result.state.load(std::memory_order_acquire);
}

// Where info_in found nothing: nothing is there, or the system could not
// look, and the file may well stay.
Removal what_is_not_there(const SystemError& error) {
  return class_of_error(error) == ErrorClass::absent ? Removal::gone : Removal::failed;
}

// What is at the path of the file the run made now, other than that file.
Removal what_is_there_instead(ResultFile& result) {
  return files->info_in(result.folder, result.made_path, result.removal_error).exists
             ? Removal::not_ours
             : what_is_not_there(result.removal_error);
}

// Removes what the run made at `path`, only while the path still leads to
// it: a path that now leads elsewhere belongs to somebody else.
Removal remove_if_still_ours(const ResultFile& result, SystemError& error) {
  const FileInfo now = files->info_in(result.folder, result.made_path, error);
  if (!now.exists) return what_is_not_there(error);
  if (!same_file(now, result.made_identity)) return Removal::not_ours;
  if (files->remove_in(result.folder, result.made_path, error)) return Removal::removed;
  return Removal::failed;
}

// Closes a file nothing more is done through; a failure there changes
// nothing that was decided.
void close_quietly(File& file) {
  SystemError ignored;
  files->close(file, ignored);
}

// Lets go of the folder and of the old file, once nothing more is done
// relative to them: closing the old file frees its blocks where it was
// replaced.
void let_go(ResultFile& result) {
  if (is_open(result.old_file)) close_quietly(result.old_file);
  if (is_open(result.folder)) close_quietly(result.folder);
}

void give_up(ResultFile& result);

// The file the run made is in place: what the repair names it by is made
// now, for a handler cannot make a name safe to show.
void note_made(ResultFile& result, File made) {
  result.file = made;
  result.made_identity = files->info_of(made);
  make_safe(result.made_path, std::strlen(result.made_path), result.made_shown,
            sizeof result.made_shown);
}

// The name leads to a file that may be written: a stream is written as it
// is; a regular file gets a new one beside it.
ResultOpening take_existing(ResultFile& result, File existing) {
  const FileInfo info = files->info_of(existing);
  if (info.kind != FileKind::regular) {
    result.file = existing;
    result.identity = info;
    publish(result, ResultState::stream);
    return ResultOpening::opened;
  }
  // Opened only to learn that it may be written: renaming a new file over
  // it would not ask. Kept open, where the system allows, so that its
  // blocks are freed only after both results are in place.
  if (info.links > 1) {
    close_quietly(existing);
    return ResultOpening::has_other_names;
  }
  if (!files->may_replace(result.name, result.error)) {
    close_quietly(existing);
    return ResultOpening::cannot_replace;
  }
  const File replacement = files->create_replacement(result.name, result.folder, result.target_path,
                                                     result.made_path, result.error);
  if (!is_open(replacement)) {
    close_quietly(existing);
    if (is_open(result.folder)) close_quietly(result.folder);
    // A new file could be made, but not with all the old one has, or
    // another file's name differs only in case: it may not take the old
    // one's place.
    const bool may_not_replace = class_of_error(result.error) == ErrorClass::not_kept ||
                                 result.error.reason == ToolReason::case_clash;
    return may_not_replace ? ResultOpening::cannot_replace : ResultOpening::cannot_make_beside;
  }
  result.old_file = files->keep_until_replaced(existing);
  result.identity = info;
  note_made(result, replacement);
  publish(result, ResultState::replacing);
  // The name changed under the tool meanwhile: what it would replace is
  // not what was looked at.
  SystemError ignored;
  if (!same_file(files->info_in(result.folder, result.target_path, ignored), info)) {
    give_up(result);
    return ResultOpening::cannot_make_beside;
  }
  return ResultOpening::opened;
}

ResultOpening open_held(ResultFile& result) {
  // A file that appears or goes between two looks is looked at again.
  for (int look = 0; look < 3; ++look) {
    bool absent = false;
    const File existing = files->open_for_writing(result.name, absent, result.error);
    if (is_open(existing)) return take_existing(result, existing);
    if (!absent) return ResultOpening::cannot_write;
    bool exists = false;
    const File created =
        files->create_new(result.name, result.folder, result.made_path, exists, result.error);
    if (is_open(created)) {
      note_made(result, created);
      result.identity = result.made_identity;
      publish(result, ResultState::created);
      return ResultOpening::opened;
    }
    if (!exists) return ResultOpening::cannot_create;
  }
  return ResultOpening::cannot_create;
}

// Removes what the run made for a result that will not complete, and lets
// go of its folder.
void give_up(ResultFile& result) {
  if (is_open(result.file)) close_quietly(result.file);
  const ResultState state = state_of(result);
  if (state == ResultState::created || state == ResultState::replacing) {
    result.removal = remove_if_still_ours(result, result.removal_error);
    publish(result, state == ResultState::created ? ResultState::removed : ResultState::kept);
  }
  let_go(result);
}

// Closes a result after its last line; a close that fails fails the file.
void close_finished(ResultFile& result) {
  if (!is_open(result.file)) return;
  const ResultState state = state_of(result);
  // A file that is to be renamed is written out first, so that the rename
  // finds little left to do; a file the run created stays where it is.
  if (!result.failed && state == ResultState::replacing) {
    files->start_write_out(result.file);
    // Left private where not all of it could be given: less access than
    // before, never more, and the user is told.
    result.left_private = !files->take_permissions_of(result.file, result.folder,
                                                      result.target_path, result.access_error);
  }
  SystemError error;
  if (!files->close(result.file, error) && !result.failed) {
    result.error = error;
    result.failed = true;
  }
}

// Whether the file the results went to no longer has the length of what
// was written: another program cut it short (it takes only appends, so
// that what follows a cut shows) or made it longer. What another program
// writes over, in place, keeps the length and is not seen: doc/design.md.
bool changed_meanwhile(const ResultFile& result) {
  SystemError error;
  const FileInfo now = files->info_in(result.folder, result.made_path, error);
  return same_file(now, result.made_identity) && now.length != result.written;
}

// Gives up a complete file that another program changed: it is not the
// results.
ResultEnd give_up_changed(ResultFile& result) {
  result.removal = remove_if_still_ours(result, result.removal_error);
  const ResultState state = state_of(result);
  publish(result, state == ResultState::created ? ResultState::removed : ResultState::kept);
  return ResultEnd::changed;
}

// Puts the new file in the old one's place, waiting a moment where
// another program holds the old file and may let go of it.
Replacement replace_old_file(ResultFile& result) {
  for (int waits = 0;; ++waits) {
    const Replacement replacement =
        files->replace(result.folder, result.made_path, result.made_identity, result.target_path,
                       result.identity, result.error);
    if (replacement != Replacement::held || !files->wait_for_holder(waits)) return replacement;
  }
}

ResultEnd put_in_place(ResultFile& result) {
  if (result.failed) {
    give_up(result);
    switch (state_of(result)) {
      case ResultState::kept:
        return ResultEnd::failed_kept;
      case ResultState::removed:
        return ResultEnd::failed_removed;
      default:
        return ResultEnd::failed_stream;
    }
  }
  switch (state_of(result)) {
    case ResultState::replacing:
      if (changed_meanwhile(result)) return give_up_changed(result);
      switch (replace_old_file(result)) {
        case Replacement::done:
          publish(result, ResultState::complete);
          return ResultEnd::complete;
        case Replacement::refused:
        case Replacement::held:
          // The old file stays whole, and so do the new results beside it.
          publish(result, ResultState::beside);
          return ResultEnd::not_replaced;
        case Replacement::old_changed:
          publish(result, ResultState::beside);
          return ResultEnd::old_changed;
        case Replacement::made_gone:
          result.removal = what_is_there_instead(result);
          publish(result, ResultState::kept);
          return ResultEnd::lost;
      }
      break;
    case ResultState::created:
      if (changed_meanwhile(result)) return give_up_changed(result);
      // Written where it was made: it holds the results only while its name
      // still leads to it.
      if (files->keep_created(result.folder, result.made_path, result.made_identity) ==
          Replacement::made_gone) {
        result.removal = what_is_there_instead(result);
        publish(result, ResultState::removed);
        return ResultEnd::lost;
      }
      publish(result, ResultState::complete);
      break;
    default:
      break;
  }
  return ResultEnd::complete;
}

// Removes the old file where replacing it left it under the new file's
// name (an exchange does), and only the old file: what another program put
// there since is its own. It stays, and is told of, where the system
// refuses.
void remove_what_was_replaced(ResultFile& result, ResultEnd end) {
  if (end != ResultEnd::complete || state_of(result) != ResultState::complete ||
      result.target_path[0] == '\0')
    return;
  SystemError error;
  const FileInfo now = files->info_in(result.folder, result.made_path, error);
  if (!now.exists) {
    // Nothing left there, or nothing to tell where the system cannot look.
    if (class_of_error(error) != ErrorClass::absent) {
      result.error = error;
      result.old_left = true;
    }
    return;
  }
  if (!same_file(now, result.identity)) return;
  if (!files->remove_in(result.folder, result.made_path, result.error)) result.old_left = true;
}

void say_from_handler(const char* text) { write_to_console(text, std::strlen(text)); }
void say_on_error(const char* text) { write_to_error(text, std::strlen(text)); }

// The system's reason a removal failed, in fixed words: a handler cannot
// ask the system for its own.
const char* reason_in_words(const SystemError& error) {
  switch (class_of_error(error)) {
    case ErrorClass::permission:
      return ": permission denied.";
    case ErrorClass::read_only:
      return ": the file system is read-only.";
    case ErrorClass::busy:
      return ": the file is in use.";
    case ErrorClass::absent:
    case ErrorClass::no_reader:
    case ErrorClass::closed:
    case ErrorClass::not_kept:
    case ErrorClass::other:
      break;
  }
  return ": the system refused.";
}

// What the console says of each file when the run is interrupted, and on
// standard error, of a file that stays, which one and why. Made of fixed
// pieces: a handler cannot format text.
void say_interrupted(const ResultFile& result, const char* outcome) {
  if (interruption_as_notes) {
    // The outcome without the blank and line end that frame it on the console.
    say_on_error("tarnvale: Interrupted: file ");
    say_on_error(result.shown_name);
    write_to_error(outcome, std::strlen(outcome) - 2);
    say_on_error("\n");
    return;
  }
  say_from_handler("\n Interrupted: file ");
  say_from_handler(result.shown_name);
  say_from_handler(outcome);
}

// On standard error, begun as every note of the tool's is.
void say_what_stays(const ResultFile& result, Removal removal, const SystemError& error) {
  say_on_error("tarnvale: ");
  say_on_error(result.made_shown);
  if (removal == Removal::failed) {
    say_on_error(" could not be removed");
    say_on_error(reason_in_words(error));
    say_on_error(" It holds part of the results.\n");
  } else {
    say_on_error(" is not the file this run made: it is left alone.\n");
  }
}

void put_right(ResultFile& result) {
  const ResultState state = state_of(result);
  Removal removal = result.removal;
  SystemError error = result.removal_error;
  if (state == ResultState::created || state == ResultState::replacing)
    removal = remove_if_still_ours(result, error);
  const bool stays = removal == Removal::failed || removal == Removal::not_ours;
  switch (state) {
    case ResultState::stream_written:
      say_interrupted(result, " has taken part of the results. \n");
      return;
    case ResultState::created:
    case ResultState::removed:
      say_interrupted(result, removal == Removal::failed ? " could not be removed. \n"
                              : removal == Removal::not_ours
                                  ? " now leads to another program's file. \n"
                                  : " is removed. \n");
      break;
    case ResultState::replacing:
    case ResultState::kept:
      say_interrupted(result, stays ? " holds what it held before. \n" : " is kept as it was. \n");
      break;
    case ResultState::beside:
      say_interrupted(result, " holds what it held before. \n");
      say_on_error("tarnvale: The complete results are in ");
      say_on_error(result.made_shown);
      say_on_error(".\n");
      return;
    case ResultState::complete:
      say_interrupted(result, " holds the complete results. \n");
      return;
    default:
      return;
  }
  if (stays) say_what_stays(result, removal, error);
}

}  // namespace

void clear_result_file(ResultFile& result) {
  publish(result, ResultState::none);
  result.name = "";
  result.shown_name[0] = '\0';
  result.file = NO_FILE;
  result.folder = NO_FILE;
  result.old_file = NO_FILE;
  result.identity = {};
  result.made_identity = {};
  result.made_path[0] = '\0';
  result.target_path[0] = '\0';
  result.made_shown[0] = '\0';
  result.written = 0;
  result.failed = false;
  result.error = {};
  result.removal = Removal::none;
  result.removal_error = {};
  result.old_left = false;
  result.left_private = false;
  result.access_error = {};
}

void use_result_file_system(const ResultFileSystem& system) { files = &system; }

ResultOpening open_result_file(ResultFile& result, const char* name) {
  clear_result_file(result);
  result.name = name;
  make_safe(name, std::strlen(name), result.shown_name, sizeof result.shown_name);
  // What is made here is published before an interruption can look for it.
  hold_interruptions();
  const ResultOpening opening = open_held(result);
  let_interruptions_through();
  return opening;
}

void drop_result_file(ResultFile& result) {
  hold_interruptions();
  give_up(result);
  let_interruptions_through();
}

bool write_result_bytes(ResultFile& result, const char* bytes, std::size_t length) {
  if (result.failed) return false;
  // Before the write: a reader may have part of it before the write ends.
  if (state_of(result) == ResultState::stream) publish(result, ResultState::stream_written);
  result.written += static_cast<std::int64_t>(length);
  if (!files->write(result.file, bytes, length, result.error)) {
    result.failed = true;
    // Its space goes back now, for the other result to complete in.
    hold_interruptions();
    give_up(result);
    let_interruptions_through();
  }
  return !result.failed;
}

ResultEnds finish_result_files(ResultFile& filtered, ResultFile& residual) {
  close_finished(filtered);
  close_finished(residual);
  // Both files change together: no interruption leaves new filtered
  // results beside an old residual.
  hold_interruptions();
  const ResultEnds ends = {put_in_place(filtered), put_in_place(residual)};
  remove_what_was_replaced(filtered, ends.filtered);
  remove_what_was_replaced(residual, ends.residual);
  let_interruptions_through();
  // Only now are the old files' blocks freed, outside the step.
  let_go(filtered);
  let_go(residual);
  return ends;
}

void guard_result_files(ResultFile& filtered, ResultFile& residual) {
  guarded_filtered = &filtered;
  guarded_residual = &residual;
  guarding.store(true, std::memory_order_release);
}

void tell_interruption_as_notes() { interruption_as_notes = true; }

void end_result_guard() { guarding.store(false, std::memory_order_release); }

void put_result_files_right() {
  if (!guarding.load(std::memory_order_acquire)) return;
  put_right(*guarded_filtered);
  put_right(*guarded_residual);
}
