#include "terminal_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The number of bytes at the start of `typed` that make up one key, read
// one byte at a time as the key wait reads them; -1 if they never do.
int key_length(const std::string& typed) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(typed.data());
  for (int count = 1; count <= static_cast<int>(typed.size()); ++count)
    if (is_whole_key(bytes, count)) return count;
  return -1;
}

TEST(TerminalKeys, TakesEveryByteOfOneKeyAndNoMore) {
  const struct {
    const char* what;
    std::string typed;  // one key, then what was typed after it
    int length;
  } keys[] = {
      {"letter", "qx", 1},
      {"Enter", "\rx", 1},
      {"Ctrl+C", "\x03x", 1},
      {"two-byte UTF-8 (é)", "\xC3\xA9x", 2},
      {"three-byte UTF-8 (€)", "\xE2\x82\xACx", 3},
      {"four-byte UTF-8 (𝄞)", "\xF0\x9D\x84\x9Ex", 4},
      {"cursor up", "\x1B[Ax", 3},
      {"cursor up in application mode", "\x1BOAx", 3},
      {"F1 (xterm)", "\x1BOPx", 3},
      {"F5 (xterm)", "\x1B[15~x", 5},
      {"Ctrl+cursor up", "\x1B[1;5Ax", 6},
      {"Shift+F5", "\x1B[15;2~x", 7},
      {"F1 (Linux console)", "\x1B[[Ax", 4},
      {"F5 (Linux console)", "\x1B[[Ex", 4},
      {"Alt+letter", "\x1Bqx", 2},
      {"Alt+é", "\x1B\xC3\xA9x", 3},
      {"Alt+cursor up", "\x1B\x1B[Ax", 4},
  };
  for (const auto& key : keys) EXPECT_EQ(key.length, key_length(key.typed)) << key.what;
}

TEST(TerminalKeys, LoneEscapeWaitsForThePauseThatEndsIt) {
  EXPECT_EQ(-1, key_length("\x1B"));
  EXPECT_EQ(-1, key_length("\x1B["));
  EXPECT_EQ(-1, key_length("\x1B[1;5"));
  EXPECT_EQ(-1, key_length("\xE2\x82"));  // a character still coming
}

TEST(TerminalKeys, MalformedBytesEndTheKeyInsteadOfReadingOn) {
  EXPECT_EQ(1, key_length("\x80x"));       // a continuation byte alone
  EXPECT_EQ(1, key_length("\xFFx"));       // never in UTF-8
  EXPECT_EQ(2, key_length("\xE2x"));       // a character cut short
  EXPECT_EQ(3, key_length("\x1B[\x01x"));  // a control byte inside a sequence
  EXPECT_EQ(LONGEST_KEY, key_length("\x1B[" + std::string(40, '1')));
}

}  // namespace
