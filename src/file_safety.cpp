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

void remove_created(const RunSettings& settings) {
  if (settings.filtered_created && is_open(settings.filtered_file))
    remove_if_still_ours(settings.filtered_name, settings.filtered_file);
  if (settings.residual_created && is_open(settings.residual_file))
    remove_if_still_ours(settings.residual_name, settings.residual_file);
}

// Cuts a result file back to the whole lines written so far.
void cut_to_written(const ResultBuffer& buffer, const char* message) {
  if (file_info(buffer.file).kind == FileKind::regular)
    set_file_length(buffer.file, buffer.written);
  write_to_console(message, std::strlen(message));
}

void put_right() {
  const ResultWriter* const writer = guarded_writer;
  const RunSettings* const settings = guarded_settings;
  if (writer != nullptr) {
    cut_to_written(writer->filtered, incomplete_messages[0]);
    cut_to_written(writer->residual, incomplete_messages[1]);
  } else if (settings != nullptr) {
    remove_created(*settings);
  }
}

}  // namespace

void guard_run_files(const RunSettings& settings) {
  guarded_writer = nullptr;
  guarded_settings = &settings;
  on_interruption(put_right);
}

void remove_created_results(const RunSettings& settings) { remove_created(settings); }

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
