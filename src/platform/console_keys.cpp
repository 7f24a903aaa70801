#include "console_keys.h"

namespace {

// Virtual-key codes, as Windows numbers them.
constexpr std::uint16_t SHIFT = 0x10;
constexpr std::uint16_t CONTROL = 0x11;
constexpr std::uint16_t ALT = 0x12;
constexpr std::uint16_t CAPS_LOCK = 0x14;
constexpr std::uint16_t LEFT_WINDOWS = 0x5B;
constexpr std::uint16_t RIGHT_WINDOWS = 0x5C;
constexpr std::uint16_t NUM_LOCK = 0x90;
constexpr std::uint16_t SCROLL_LOCK = 0x91;
constexpr std::uint16_t LEFT_SHIFT = 0xA0;  // through RIGHT_ALT = 0xA5
constexpr std::uint16_t RIGHT_ALT = 0xA5;
constexpr std::uint16_t BROWSER_BACK = 0xA6;  // through LAUNCH_APP2 = 0xB7
constexpr std::uint16_t LAUNCH_APP2 = 0xB7;
constexpr std::uint16_t INPUT_METHOD_PROCESSING = 0xE5;

// Keys that are held while another is pressed, or that toggle a state.
bool is_modifier_or_lock(std::uint16_t key) {
  return key == SHIFT || key == CONTROL || key == ALT || key == CAPS_LOCK || key == NUM_LOCK ||
         key == SCROLL_LOCK || key == LEFT_WINDOWS || key == RIGHT_WINDOWS ||
         (key >= LEFT_SHIFT && key <= RIGHT_ALT);
}

// Volume, media and browser keys: the system acts on them, and a user who
// turns the sound down during the calculation has not answered the prompt.
bool is_system_media_key(std::uint16_t key) { return key >= BROWSER_BACK && key <= LAUNCH_APP2; }

}  // namespace

bool ends_key_wait(const ConsoleKeyEvent& event) {
  if (!event.is_key_event || !event.key_down) return false;
  // A character ends the wait whatever key made it: Ctrl+C, which counts as
  // a key here, yields 3; a character sent by another program comes with
  // the virtual key 0xE7 or none.
  if (event.character != 0) return true;
  const std::uint16_t key = event.virtual_key;
  if (key == 0 || key == INPUT_METHOD_PROCESSING) return false;
  // Every other key names itself without a character: function and cursor
  // keys, Insert and Delete, and Escape, which Wine reports without one.
  return !is_modifier_or_lock(key) && !is_system_media_key(key);
}
