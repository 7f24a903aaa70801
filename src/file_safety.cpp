#include "file_safety.h"

#include <cstdio>
#include <cstring>

namespace {

// What the interruption handler reads. Set before it can need them, and
// read only through the few calls that are safe in a handler.
const RunSettings* volatile guarded_settings = nullptr;
const ResultWriter* volatile guarded_writer = nullptr;

// The messages an interruption while writing shows, made in advance: a
// handler cannot format text.
constexpr int MESSAGE_ROOM = NAME_BUFFER_SIZE + 64;
char incomplete_messages[2][MESSAGE_ROOM];

void remove_if_still_ours(const char* name, File file) {
  // A name that now leads elsewhere belongs to somebody else.
  if (same_file(file_info(name), file_info(file))) remove_file(name);
}

void remove_if_created(const char* name, File file, bool created) {
  if (created && is_open(file)) remove_if_still_ours(name, file);
}

// A file that has begun to take the new results is cut back to the whole
// lines written so far, and named. One that has taken none still holds
// its old content whole, or was created by the run and goes, as when the
// run ends before writing. A finished one is left as it is.
void put_result_right(const ResultBuffer& buffer, const char* name, bool created,
                      const char* message) {
  if (buffer.stage == RESULT_UNTOUCHED) {
    remove_if_created(name, buffer.file, created);
  } else if (buffer.stage == RESULT_WRITING) {
    if (buffer.on_disk) set_file_length(buffer.file, buffer.written);
    write_to_console(message, std::strlen(message));
  }
}

void put_right() {
  const ResultWriter* const writer = guarded_writer;
  const RunSettings* const settings = guarded_settings;
  if (settings == nullptr) return;
  if (writer != nullptr) {
    put_result_right(writer->filtered, settings->filtered_name, settings->filtered_created,
                     incomplete_messages[0]);
    put_result_right(writer->residual, settings->residual_name, settings->residual_created,
                     incomplete_messages[1]);
  } else {
    remove_created_results(*settings);
  }
}

}  // namespace

void guard_run_files(const RunSettings& settings) {
  guarded_writer = nullptr;
  guarded_settings = &settings;
  on_interruption(put_right);
}

void remove_created_results(const RunSettings& settings) {
  remove_if_created(settings.filtered_name, settings.filtered_file, settings.filtered_created);
  remove_if_created(settings.residual_name, settings.residual_file, settings.residual_created);
}

void guard_writing(const ResultWriter& writer) {
  const RunSettings& settings = *guarded_settings;
  std::snprintf(incomplete_messages[0], MESSAGE_ROOM, "\n Interrupted: file %s is incomplete. \n",
                settings.filtered_name);
  std::snprintf(incomplete_messages[1], MESSAGE_ROOM, "\n Interrupted: file %s is incomplete. \n",
                settings.residual_name);
  guarded_writer = &writer;
}

void end_file_guard() {
  guarded_writer = nullptr;
  guarded_settings = nullptr;
}
