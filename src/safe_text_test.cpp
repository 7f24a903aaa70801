#include "safe_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string safe(const std::string& bytes, std::size_t capacity = 256) {
  std::string text(capacity, '?');
  make_safe(bytes.data(), bytes.size(), text.data(), capacity);
  return text.c_str();
}

TEST(SafeText, ShowsPrintableTextAndUtf8AsTheyAre) {
  EXPECT_EQ("time,amplitude", safe("time,amplitude"));
  EXPECT_EQ("C:\\My Data\\run 1.txt", safe("C:\\My Data\\run 1.txt"));
  EXPECT_EQ("Maß é 𝄞 €", safe("Maß é 𝄞 €"));
}

// Whatever a terminal would act on, or would not show, and whatever is not
// UTF-8.
TEST(SafeText, EscapesWhatATerminalWouldActOnOrHide) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"a\tb\r\n", "a\\x09b\\x0D\\x0A"},
      {std::string("\0x", 2), "\\x00x"},
      {"\x1b[2J", "\\x1B[2J"},  // an escape sequence
      {"\x7f", "\\x7F"},        // delete
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J"},  // C1: the eight-bit escape
      {"\xef\xbb\xbf"
       "0 1",
       "\\xEF\\xBB\\xBF0 1"},                        // a byte-order mark
      {"\xff\xfe", "\\xFF\\xFE"},                    // UTF-16's mark: not UTF-8
      {"\xc3", "\\xC3"},                             // a character cut short
      {"\xc0\xaf", "\\xC0\\xAF"},                    // an overlong slash
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, safe(c.bytes)) << c.shown;
}

// A full text ends at a whole character, never in the middle of one or of
// an escape.
TEST(SafeText, StopsAtAWholeCharacterWhenFull) {
  std::string text(8, '?');
  EXPECT_EQ(4u, make_safe("abcd\x01z", 6, text.data(), 8));
  EXPECT_STREQ("abcd", text.c_str());
  EXPECT_EQ(1u, make_safe("a\xe2\x82\xac", 4, text.data(), 4));  // "a€" needs 5
  EXPECT_STREQ("a", text.c_str());
  EXPECT_EQ(0u, make_safe("abc", 3, text.data(), 1));
  EXPECT_STREQ("", text.c_str());
}

}  // namespace
