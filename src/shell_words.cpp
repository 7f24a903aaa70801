#include "shell_words.h"

#include <cstdio>
#include <cstring>

#include "safe_text.h"

namespace {

// Whether `name` shows as it is: a command shown with \xNN in it would
// name another file.
bool shows_as_it_is(const char* name) {
  const std::size_t length = std::strlen(name);
  char shown[SHELL_WORD_ROOM * SAFE_BYTE_ROOM];
  if (length >= SHELL_WORD_ROOM) return false;
  return make_safe(name, length, shown, sizeof shown) == length && std::strcmp(shown, name) == 0;
}

// A name beginning with '-' is taken for an option by every tool: in the
// current folder it is written as ./-name (or .\-name).
const char* option_guard(const char* name, const char* guard) {
  return name[0] == '-' ? guard : "";
}

bool begins_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// What cmd or PowerShell would expand or end inside quotes: $ and the
// backquote in PowerShell, % in cmd, and the quotes of either, which
// PowerShell also takes in their typographic forms (U+2018 to U+201E).
bool windows_shells_take_it_as_it_is(const char* name) {
  for (const char* c = name; *c != '\0'; ++c) {
    if (std::strchr("$%\"'`", *c) != nullptr) return false;
    if (begins_with(c, "\xE2\x80") && static_cast<unsigned char>(c[2]) >= 0x98 &&
        static_cast<unsigned char>(c[2]) <= 0x9E)
      return false;
  }
  return true;
}

}  // namespace

bool posix_word(const char* name, ShellWord& word) {
  if (!shows_as_it_is(name)) return false;
  std::size_t length = 0;
  auto put = [&word, &length](const char* text) {
    const std::size_t more = std::strlen(text);
    if (length + more >= sizeof word.text) return false;
    std::memcpy(word.text + length, text, more + 1);
    length += more;
    return true;
  };
  if (!put("'") || !put(option_guard(name, "./"))) return false;
  for (const char* c = name; *c != '\0'; ++c) {
    const char one[2] = {*c, '\0'};
    if (!put(*c == '\'' ? "'\\''" : one)) return false;
  }
  return put("'");
}

bool windows_words(const char* name, ShellWord& double_quoted, ShellWord& single_quoted) {
  if (!shows_as_it_is(name) || !windows_shells_take_it_as_it_is(name)) return false;
  const char* const guard = option_guard(name, ".\\");
  const int written =
      std::snprintf(double_quoted.text, sizeof double_quoted.text, "\"%s%s\"", guard, name);
  std::snprintf(single_quoted.text, sizeof single_quoted.text, "'%s%s'", guard, name);
  return written > 0 && static_cast<std::size_t>(written) < sizeof double_quoted.text;
}

bool converted_name(const char* input, char* name, std::size_t capacity) {
  const std::size_t folder = folder_part_length(input);
  const char* const base = input + folder;
  // The last extension: a point after the first byte of the name, so that
  // a name such as .data keeps its point.
  const char* const point = std::strrchr(base + (base[0] != '\0'), '.');
  const int stem = static_cast<int>(point != nullptr ? point - input : std::strlen(input));
  constexpr int MOST_TRIED = 9;
  for (int number = 1; number <= MOST_TRIED; ++number) {
    const int written =
        number == 1 ? std::snprintf(name, capacity, "%.*s.converted.txt", stem, input)
                    : std::snprintf(name, capacity, "%.*s.converted-%d.txt", stem, input, number);
    if (written < 0 || static_cast<std::size_t>(written) >= capacity) return false;
    if (!file_info(name).exists) return true;
  }
  return false;
}
