#include "result_files.h"

#include <cstring>

namespace {

// The two files an interruption puts right, while the guard is on.
ResultFile* guarded_filtered = nullptr;
ResultFile* guarded_residual = nullptr;
std::atomic<bool> guarding{false};

void publish(ResultFile& result, ResultState state) {
  result.state.store(state, std::memory_order_release);
}

ResultState state_of(const ResultFile& result) {
  return static_cast<ResultState>(result.state.load(std::memory_order_acquire));
}

// A path that now leads elsewhere belongs to somebody else.
void remove_if_still_ours(const char* path, const FileInfo& made) {
  if (same_file(file_info(path), made)) remove_file(path);
}

void give_up(ResultFile& result);

// The name leads to a file that may be written: a stream is written as it
// is; a regular file gets a new one beside it.
ResultOpening take_existing(ResultFile& result, File existing) {
  const FileInfo info = file_info(existing);
  if (info.kind != FileKind::regular) {
    result.file = existing;
    result.identity = info;
    publish(result, RESULT_STREAM);
    return ResultOpening::opened;
  }
  // Opened only to learn that it may be written: renaming a new file over
  // it would not ask.
  close_file(existing);
  if (info.links > 1) return ResultOpening::has_other_names;
  if (!may_replace(result.name)) {
    result.error = last_system_error();
    return ResultOpening::cannot_replace;
  }
  const File replacement = create_replacement(result.name, result.target_path, result.made_path);
  if (!is_open(replacement)) {
    result.error = last_system_error();
    return ResultOpening::cannot_make_beside;
  }
  result.file = replacement;
  result.identity = info;
  result.made_identity = file_info(replacement);
  publish(result, RESULT_REPLACING);
  // The name changed under the tool meanwhile: what it would replace is
  // not what was looked at.
  if (!same_file(file_info(result.target_path), info)) {
    give_up(result);
    return ResultOpening::cannot_make_beside;
  }
  return ResultOpening::opened;
}

ResultOpening open_held(ResultFile& result) {
  // A file that appears or goes between two looks is looked at again.
  for (int look = 0; look < 3; ++look) {
    bool absent = false;
    const File existing = open_for_writing(result.name, absent);
    if (is_open(existing)) return take_existing(result, existing);
    result.error = last_system_error();
    if (!absent) return ResultOpening::cannot_write;
    bool exists = false;
    const File created = create_new_file(result.name, result.made_path, exists);
    if (is_open(created)) {
      result.file = created;
      result.identity = result.made_identity = file_info(created);
      publish(result, RESULT_CREATED);
      return ResultOpening::opened;
    }
    result.error = last_system_error();
    if (!exists) return ResultOpening::cannot_create;
  }
  return ResultOpening::cannot_create;
}

// Removes what the run made for a result that will not complete.
void give_up(ResultFile& result) {
  if (is_open(result.file)) close_file(result.file);
  switch (state_of(result)) {
    case RESULT_CREATED:
      remove_if_still_ours(result.made_path, result.made_identity);
      publish(result, RESULT_REMOVED);
      break;
    case RESULT_REPLACING:
      remove_if_still_ours(result.made_path, result.made_identity);
      publish(result, RESULT_KEPT);
      break;
    default:
      break;
  }
}

// Closes a result after its last line; a close that fails fails the file.
void close_finished(ResultFile& result) {
  if (!is_open(result.file)) return;
  if (!result.failed && state_of(result) == RESULT_REPLACING)
    take_permissions_of(result.file, result.target_path);
  if (!close_file(result.file) && !result.failed) {
    result.error = last_system_error();
    result.failed = true;
  }
}

ResultEnd put_in_place(ResultFile& result) {
  if (result.failed) {
    give_up(result);
    switch (state_of(result)) {
      case RESULT_KEPT:
        return ResultEnd::failed_kept;
      case RESULT_REMOVED:
        return ResultEnd::failed_removed;
      default:
        return ResultEnd::failed_stream;
    }
  }
  switch (state_of(result)) {
    case RESULT_REPLACING:
      if (!replace_file(result.made_path, result.target_path)) {
        result.error = last_system_error();
        // The old file stays whole, and so do the new results beside it.
        publish(result, RESULT_KEPT);
        return ResultEnd::not_replaced;
      }
      publish(result, RESULT_COMPLETE);
      break;
    case RESULT_CREATED:
      publish(result, RESULT_COMPLETE);
      break;
    default:
      break;
  }
  return ResultEnd::complete;
}

// What the console says of each file when the run is interrupted. Made of
// fixed pieces: a handler cannot format text.
const char* interrupted_outcome(ResultState state) {
  switch (state) {
    case RESULT_STREAM_WRITTEN:
      return " has taken part of the results. \n";
    case RESULT_CREATED:
    case RESULT_REMOVED:
      return " is removed. \n";
    case RESULT_REPLACING:
    case RESULT_KEPT:
      return " is kept as it was. \n";
    case RESULT_COMPLETE:
      return " holds the complete results. \n";
    default:
      return nullptr;
  }
}

void say(const char* text) { write_to_console(text, std::strlen(text)); }

void put_right(ResultFile& result) {
  const ResultState state = state_of(result);
  if (state == RESULT_CREATED || state == RESULT_REPLACING)
    remove_if_still_ours(result.made_path, result.made_identity);
  const char* const outcome = interrupted_outcome(state);
  if (outcome == nullptr) return;
  say("\n Interrupted: file ");
  say(result.name);
  say(outcome);
}

}  // namespace

void clear_result_file(ResultFile& result) {
  publish(result, RESULT_NONE);
  result.name = "";
  result.file = NO_FILE;
  result.identity = {};
  result.made_identity = {};
  result.made_path[0] = '\0';
  result.target_path[0] = '\0';
  result.failed = false;
  result.error = 0;
}

ResultOpening open_result_file(ResultFile& result, const char* name) {
  clear_result_file(result);
  result.name = name;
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
  if (state_of(result) == RESULT_STREAM) publish(result, RESULT_STREAM_WRITTEN);
  if (!write_file(result.file, bytes, length)) {
    result.error = last_system_error();
    result.failed = true;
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
  let_interruptions_through();
  return ends;
}

void guard_result_files(ResultFile& filtered, ResultFile& residual) {
  guarded_filtered = &filtered;
  guarded_residual = &residual;
  guarding.store(true, std::memory_order_release);
}

void end_result_guard() { guarding.store(false, std::memory_order_release); }

void put_result_files_right() {
  if (!guarding.load(std::memory_order_acquire)) return;
  put_right(*guarded_filtered);
  put_right(*guarded_residual);
}
