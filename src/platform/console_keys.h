#pragma once

#include <cstdint>

// The rule for which console input ends the final key wait on Windows
// (key_wait_windows.cpp). It is kept apart from the console calls, and free
// of <windows.h>, so that it is tested on every platform the tool is built
// on.

// One record of the Windows console's input queue, reduced to what the
// rule looks at.
struct ConsoleKeyEvent {
  bool is_key_event;          // false for mouse, window size, focus and menu events
  bool key_down;              // false for a key being released
  std::uint16_t virtual_key;  // the Windows virtual-key code, 0 when unknown
  std::uint32_t character;    // the UTF-16 unit the key yields, 0 for none
};

// True for a key pressed that the user means as "any key": a key that
// yields a character, a function, cursor or editing key, Escape. False for
// releases, for events that are not keys, and for keys that only change
// what other keys do or that the system acts on itself: Shift, Ctrl, Alt,
// the lock keys, the Windows keys, media and browser keys, and a key an
// input method takes for its composition.
bool ends_key_wait(const ConsoleKeyEvent& event);
