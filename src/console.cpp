#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "safe_text.h"

namespace {

// The longest message: a path the tool made and a typed name, each byte
// shown as up to four, and the system's reason, in a sentence.
constexpr int MESSAGE_ROOM = (PATH_ROOM + 1024) * static_cast<int>(SAFE_BYTE_ROOM) + 1024;

// Whose note it is, as Unix tools begin theirs: a log or a terminal that
// several programs share must tell.
constexpr char NOTE_PREFIX[] = "tarnvale: ";

bool console_was_lost = false;
bool dialogue_as_notes = false;

// A message of the dialogue as a note: without the line ends and blanks
// that frame it on the console.
void tell_as_note(const char* text, std::size_t length) {
  while (length > 0 && (*text == '\n' || *text == ' ')) {
    ++text;
    --length;
  }
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == ' ')) --length;
  if (length > 0) tell_on_error("%.*s", static_cast<int>(length), text);
}

void show_text(const char* text, std::size_t length) {
  if (dialogue_as_notes) {
    tell_as_note(text, length);
  } else if (!write_to_console(text, length)) {
    console_was_lost = true;
  }
}

int format_into(char* message, const char* format, std::va_list arguments) {
  const int length = std::vsnprintf(message, MESSAGE_ROOM, format, arguments);
  if (length < 0) return 0;
  return length < MESSAGE_ROOM ? length : MESSAGE_ROOM - 1;
}

}  // namespace

void show_on_output(const char* text) { show_text(text, std::strlen(text)); }

void show_formatted_on_output(const char* format, ...) {
  char message[MESSAGE_ROOM];
  std::va_list arguments;
  va_start(arguments, format);
  const int length = format_into(message, format, arguments);
  va_end(arguments);
  show_text(message, static_cast<std::size_t>(length));
}

bool console_lost() { return console_was_lost; }

void show_dialogue_as_notes() { dialogue_as_notes = true; }

void tell_on_error(const char* format, ...) {
  char message[sizeof NOTE_PREFIX + MESSAGE_ROOM];
  std::memcpy(message, NOTE_PREFIX, sizeof NOTE_PREFIX - 1);
  int length = sizeof NOTE_PREFIX - 1;
  std::va_list arguments;
  va_start(arguments, format);
  length += format_into(message + length, format, arguments);
  va_end(arguments);
  message[length++] = '\n';
  write_to_error(message, static_cast<std::size_t>(length));
}
