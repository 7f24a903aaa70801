#pragma once

#include <cstddef>

// Bytes from a file or a typed name, made safe to show on a terminal:
// whatever a terminal would act on or hide (control bytes, escape and C1
// codes, a byte-order mark) and whatever is not UTF-8 is shown as \xNN,
// so that a message can neither garble the screen nor pass an invisible
// byte by.

// The longest text one byte becomes.
inline constexpr std::size_t SAFE_BYTE_ROOM = 4;

// Writes the safe form of `length` bytes into `text` (of `capacity` bytes,
// at least 1) and ends it with a NUL; stops short, at a whole character,
// where `text` is full. Returns the number of input bytes shown.
std::size_t make_safe(const char* bytes, std::size_t length, char* text, std::size_t capacity);

// A name or path as a message shows it: the safe form of up to a few
// thousand bytes, cut at a whole character beyond that.
struct ShownText {
  char text[4096];
};
ShownText shown_safely(const char* bytes, std::size_t length);
ShownText shown_safely(const char* text);  // up to its NUL
