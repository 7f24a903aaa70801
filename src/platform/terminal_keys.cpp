#include "terminal_keys.h"

namespace {

constexpr unsigned char ESCAPE = 0x1B;

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }
bool is_final(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }
// Parameters (digits, ';', '<' to '?') and intermediates (' ' to '/').
bool is_parameter_or_intermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x3F; }

// The length of the UTF-8 character a lead byte begins; 1 for a byte that
// begins none, so that a stray byte is one key of its own.
int utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// A control sequence after "ESC [" or "ESC O": parameters, then one final
// byte. A byte that fits neither ends it too: what is not a sequence must
// not make the wait read on.
bool is_whole_sequence(const unsigned char* rest, int count) {
  if (count == 0) return false;
  const unsigned char last = rest[count - 1];
  return is_final(last) || !is_parameter_or_intermediate(last);
}

}  // namespace

bool is_whole_key(const unsigned char* bytes, int count) {
  if (count <= 0) return false;
  if (count >= LONGEST_KEY) return true;
  const unsigned char first = bytes[0];
  if (first != ESCAPE) {
    const int length = utf8_length(first);
    if (count >= length) return true;
    // A byte that cannot continue the character ends the key there.
    return count > 1 && !is_continuation(bytes[count - 1]);
  }
  if (count == 1) return false;
  const unsigned char introducer = bytes[1];
  if (introducer == '[') {
    // The Linux console's F1 to F5: "ESC [ [ A" to "ESC [ [ E".
    if (count >= 3 && bytes[2] == '[') return count >= 4;
    return is_whole_sequence(bytes + 2, count - 2);
  }
  if (introducer == 'O') return is_whole_sequence(bytes + 2, count - 2);
  // Alt with a key: an escape before the key's own bytes, sequences too.
  return is_whole_key(bytes + 1, count - 1);
}
