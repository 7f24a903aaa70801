#pragma once

// The final key press, read from the console itself, not from standard
// input: it lets a user who started the tool from a desktop read the
// closing lines. Each platform implements it in a file of its own
// (key_wait_posix.cpp, key_wait_windows.cpp).

// What arrives within KEY_GAP_MS of a key's last byte belongs to it: the
// rest of a function- or cursor-key sequence, of a character made of
// several (a flag, an emoji with a skin tone, a letter and its accent), or
// of a pasted text, which would otherwise reach the shell. Never for longer
// than LONGEST_KEY_TAIL_MS in all: a held key repeats faster than the gap
// and must still end the wait.
inline constexpr int KEY_GAP_MS = 50;
inline constexpr int LONGEST_KEY_TAIL_MS = 250;

// Waits for one key press on the console itself, not on standard input,
// with line input, echo and signal keys off, and restores the console
// afterwards. A key pressed earlier ends the wait at once; so does the
// absence of a console. Returns the key's first byte, or -1 without one.
int wait_for_key();
