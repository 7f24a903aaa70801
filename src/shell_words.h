#pragma once

#include <cstddef>

#include "platform.h"

// The user's own file names as the commands of the advice give them: quoted
// so that the user's shell takes each whole, as it is, and the names of
// converted files made beside the input, each new. A command that names
// data.csv for a_messung.csv fails, and one that writes to a name that
// holds a file empties it: the advice must be safe to run as it stands.

// Room for a name quoted, which the advice gives whole or not at all: a
// name longer than a few hundred bytes gets no command.
inline constexpr std::size_t SHELL_WORD_ROOM = 1024;

struct ShellWord {
  char text[SHELL_WORD_ROOM];
};

// `name` as a word of the user's shell, false where no command can carry
// it (the advice then asks for a shorter or plainer name):
// - POSIX shells: in single quotes, a quote in it as '\'' ('it'\''s.csv');
//   a name that begins with '-' as ./-name, so that no tool takes it for
//   an option. Any name will do that shows as it is: no control byte, and
//   UTF-8.
// - Windows: in double quotes ("a messung.csv"), which cmd and PowerShell
//   both take, and `single` in single quotes ('a messung.csv'), for inside
//   a command that PowerShell runs from either ("powershell -Command
//   "..."). Neither may hold what one of the two shells would expand or
//   end there: $, %, a quote or a backquote, PowerShell's typographic
//   quotes among them.
bool posix_word(const char* name, ShellWord& word);
bool windows_words(const char* name, ShellWord& double_quoted, ShellWord& single_quoted);

// The name of a file made from `input` beside it: its stem (the name
// without its last extension) and `.converted.txt`, or `.converted-2.txt`
// and on where that exists, so that the new file is one that no file has;
// false where none of the first few is free, or the name is too long.
// a_messung.csv gives a_messung.converted.txt: a stem of its own, so that
// the results the command line names after each (a_messung.filtered.txt,
// a_messung.converted.filtered.txt) do not clash.
bool converted_name(const char* input, char* name, std::size_t capacity);
