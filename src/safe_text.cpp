/*
 * Checks the character at each read point and copies it when it shows as itself. Otherwise it
 * writes that one byte as \xNN and moves on by a single byte, stopping before the output and its
 * NUL would overflow.
 */
#include "safe_text.h"

#include <cstdio>
#include <cstring>

namespace {

// The length of the UTF-8 character that starts `bytes`, when it is whole,
// valid and shows as itself; 0 otherwise.
std::size_t shown_character_length(const unsigned char* bytes, std::size_t length) {
  const unsigned char lead = bytes[0];
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t size;
  char32_t code;
  // Leads C0 and C1 could only start overlong two-byte forms, so they are refused here.
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A character cut short by the end of the input is refused, and its bytes are then escaped one
  // at a time.
  if (length < size) return 0;
  for (std::size_t i = 1; i < size; ++i) {
    if ((bytes[i] & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (bytes[i] & 0x3Fu);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool overlong = code < smallest[size];
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // C1 codes act on terminals; a byte-order mark shows as nothing.
  const bool acts_or_hides = (code >= 0x80 && code <= 0x9F) || code == 0xFEFF;
  if (overlong || surrogate || code > 0x10FFFF || acts_or_hides) return 0;
  return size;
}

}  // namespace

std::size_t make_safe(const char* bytes, std::size_t length, char* text, std::size_t capacity) {
  const auto* const input = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t read = 0, written = 0;
  while (read < length) {
    const std::size_t character = shown_character_length(input + read, length - read);
    const std::size_t needed = character > 0 ? character : SAFE_BYTE_ROOM;
    // There must be room for the whole character or escape plus the NUL. For "a€" in 4 bytes,
    // after "a" the check is 1 + 3 + 1 = 5, which exceeds 4, so the loop stops and returns 1.
    if (written + needed + 1 > capacity) break;
    if (character > 0) {
      for (std::size_t i = 0; i < character; ++i) text[written++] = bytes[read++];
    } else {
      // The size leaves room for the NUL that snprintf writes, which the next write or the final
      // NUL overwrites.
      std::snprintf(text + written, SAFE_BYTE_ROOM + 1, "\\x%02X", input[read++]);
      written += SAFE_BYTE_ROOM;
    }
  }
  text[written] = '\0';
  return read;
}

ShownText shown_safely(const char* bytes, std::size_t length) {
  ShownText shown;
  make_safe(bytes, length, shown.text, sizeof shown.text);
  return shown;
}

ShownText shown_safely(const char* text) { return shown_safely(text, std::strlen(text)); }
