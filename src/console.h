#pragma once

// What the tool says. Standard output carries the dialogue, each message
// on the screen before the tool goes on, so every prompt is visible before
// the tool waits for its answer. Standard error carries the help beyond it
// (reasons, warnings), and nothing on a clean run.

void show_on_output(const char* text);
[[gnu::format(printf, 1, 2)]] void show_formatted_on_output(const char* format, ...);

// From now on, for a run without the dialogue, whose standard output stays
// empty: what the dialogue would show there goes to standard error as a
// note instead, without its framing blanks and line ends.
void show_dialogue_as_notes();

// Whether a message could not be shown: standard output is closed or
// broken, and nobody sees the prompts any more.
bool console_lost();

// One line of help on standard error, begun with "tarnvale: "; `format` is
// the text after that, without its line end.
[[gnu::format(printf, 1, 2)]] void tell_on_error(const char* format, ...);
