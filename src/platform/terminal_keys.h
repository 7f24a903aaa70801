#pragma once

// Which bytes from a terminal make up one key: the rule of the POSIX key
// wait (key_wait_posix.cpp), kept apart from the terminal calls so that it
// is tested on every platform. A key press arrives as one byte, a UTF-8
// character of up to four bytes, or an escape sequence (cursor and function
// keys, with modifiers as parameters, or Alt as an escape before another
// key). The key wait takes every byte of the key it ends, so that none is
// left for the shell to read as typed text.

// The most bytes one key may take; anything longer is not a key.
inline constexpr int LONGEST_KEY = 32;

// Whether `bytes` (1 to LONGEST_KEY of them, as read so far) already hold a
// whole key. A lone escape byte does not: only the pause after it tells an
// Escape key from the start of a sequence.
bool is_whole_key(const unsigned char* bytes, int count);
