/*
 * Tests ends_key_wait on hand-built ConsoleKeyEvent records, so the Windows key-wait rule runs on
 * every platform without a console. Each table row names a key and the virtual key and character a
 * console reports for it, and pressed turns the row into a record. One test expects every row of
 * ENDING_KEYS to end the wait, and another expects every row of IGNORED_KEYS not to. A third test
 * takes the ending keys, changes each into a release or a record that is not a key, and shows that
 * those checks win over any character or key code.
 */
#include "console_keys.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
  const char* what;
  std::uint16_t virtual_key;
  std::uint32_t character;
};

// Every table case becomes a key event with its key down, so only the virtual key and the
// character vary between rows.
ConsoleKeyEvent pressed(const KeyCase& key) { return {true, true, key.virtual_key, key.character}; }

// Keys a user means as "any key", as a Windows console or Wine reports them.
constexpr KeyCase ENDING_KEYS[] = {
    {"letter", 0x41, 'a'},
    {"shifted letter", 0x41, 'A'},
    {"digit", 0x31, '1'},
    {"blank", 0x20, ' '},
    {"Enter", 0x0D, '\r'},
    {"Tab", 0x09, '\t'},
    {"Backspace", 0x08, 0x08},
    {"Ctrl+C, a key while processed input is off", 0x43, 0x03},
    {"Ctrl+Z", 0x5A, 0x1A},
    {"Ctrl+1, a key without a character", 0x31, 0},
    {"Escape as Windows reports it", 0x1B, 0x1B},
    {"Escape as Wine reports it, without a character", 0x1B, 0},
    {"non-ASCII letter", 0xDE, 0x00E4},
    {"character outside the keyboard layout", 0xE7, 0x263A},
    {"character without a virtual key", 0, 'x'},
    {"dead key, whose character comes with the next key", 0xDC, 0},
    {"F1", 0x70, 0},
    {"F12", 0x7B, 0},
    {"F24", 0x87, 0},
    {"Page Up", 0x21, 0},
    {"Home", 0x24, 0},
    {"Left", 0x25, 0},
    {"Down", 0x28, 0},
    {"Insert", 0x2D, 0},
    {"Delete", 0x2E, 0},
    {"Pause", 0x13, 0},
    {"number pad 5 without Num Lock", 0x0C, 0},
    {"Apps (context menu) key", 0x5D, 0},
    {"last letter, just below the Windows keys", 0x5A, 0},
    {"unassigned code just below the left/right modifiers", 0x9F, 0},
    {"reserved code just above the media keys", 0xB8, 0},
    {"OEM key yielding a character", 0xBA, ';'},
};

// Keys that only change what other keys do, that toggle a state, or that
// the system acts on itself.
constexpr KeyCase IGNORED_KEYS[] = {
    {"Shift", 0x10, 0},
    {"Ctrl", 0x11, 0},
    {"Alt", 0x12, 0},
    {"Caps Lock", 0x14, 0},
    {"Num Lock", 0x90, 0},
    {"Scroll Lock", 0x91, 0},
    {"left Windows key", 0x5B, 0},
    {"right Windows key", 0x5C, 0},
    {"left Shift", 0xA0, 0},
    {"right Shift", 0xA1, 0},
    {"left Ctrl", 0xA2, 0},
    {"right Ctrl", 0xA3, 0},
    {"left Alt", 0xA4, 0},
    {"right Alt", 0xA5, 0},
    {"browser back, the first media or browser key", 0xA6, 0},
    {"volume up", 0xAF, 0},
    {"play/pause", 0xB3, 0},
    {"launch application 2, the last media key", 0xB7, 0},
    {"key taken by an input method", 0xE5, 0},
    {"record with neither a key nor a character", 0, 0},
};

// Rows such as 0x9F and 0xB8 sit one code outside the modifier range 0xA0..0xA5 and the media
// range 0xA6..0xB7, so a bound widened in console_keys.cpp fails here.
TEST(ConsoleKeys, KeyPressesThatYieldCharactersOrAreFunctionKeys) {
  for (const KeyCase& key : ENDING_KEYS) EXPECT_TRUE(ends_key_wait(pressed(key))) << key.what;
}

TEST(ConsoleKeys, ModifierLockSystemAndMediaKeysPressedAlone) {
  for (const KeyCase& key : IGNORED_KEYS) EXPECT_FALSE(ends_key_wait(pressed(key))) << key.what;
}

// A key's release, or a mouse, window, focus or menu record, must never end
// the wait, whatever stands in the key fields of the reduced record.
struct NotAPress {
  const char* what;
  void (*make)(ConsoleKeyEvent&);
};

// Each entry changes one field of a press that would otherwise end the wait, so a false result can
// come only from that field.
const NotAPress NOT_PRESSES[] = {
    {"the key's release", [](ConsoleKeyEvent& event) { event.key_down = false; }},
    {"a record that is not a key", [](ConsoleKeyEvent& event) { event.is_key_event = false; }},
};

TEST(ConsoleKeys, ReleasesAndRecordsThatAreNotKeysNeverEndTheWait) {
  for (const NotAPress& change : NOT_PRESSES) {
    for (const KeyCase& key : ENDING_KEYS) {
      ConsoleKeyEvent event = pressed(key);
      change.make(event);
      EXPECT_FALSE(ends_key_wait(event)) << change.what << ": " << key.what;
    }
  }
  // This also checks a record with every field false or zero, which no table row builds.
  EXPECT_FALSE(ends_key_wait({false, false, 0, 0}));
}

}  // namespace
