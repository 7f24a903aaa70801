#pragma once

// The final key press, read from the console itself, not from standard
// input: it lets a user who started the tool from a desktop read the
// closing lines. Each platform implements it in a file of its own
// (key_wait_posix.cpp, key_wait_windows.cpp).

// Waits for one key press on the console itself, not on standard input,
// with line input, echo and signal keys off, and restores the console
// afterwards. A key pressed earlier ends the wait at once; so does the
// absence of a console. Returns the key's first byte, or -1 without one.
int wait_for_key();
