#include "shell_words.h"

#include <gtest/gtest.h>

#include <string>

#include "platform.h"
#include "test_support_files.h"

namespace {

// What a shell takes each name as; empty where no command may carry it.
TEST(ShellWords, QuoteANameAsTheUsersShellTakesItWhole) {
  const std::string long_name(SHELL_WORD_ROOM, 'a');
  const struct {
    std::string name;
    std::string posix;
    std::string windows;  // double-quoted for cmd and PowerShell
    std::string inner;    // single-quoted inside powershell -Command "..."
  } cases[] = {
      {"a_messung.csv", "'a_messung.csv'", "\"a_messung.csv\"", "'a_messung.csv'"},
      {"run 07.txt", "'run 07.txt'", "\"run 07.txt\"", "'run 07.txt'"},
      {"Messung_ä.csv", "'Messung_ä.csv'", "\"Messung_ä.csv\"", "'Messung_ä.csv'"},
      {"C:\\Daten\\a [1].csv", "'C:\\Daten\\a [1].csv'", "\"C:\\Daten\\a [1].csv\"",
       "'C:\\Daten\\a [1].csv'"},
      {"a&b;(c)|d.txt", "'a&b;(c)|d.txt'", "\"a&b;(c)|d.txt\"", "'a&b;(c)|d.txt'"},
      // A name an option would be taken for.
      {"-x.csv", "'./-x.csv'", "\".\\-x.csv\"", "'.\\-x.csv'"},
      // What one of the Windows shells expands or ends a quote at.
      {"it's.csv", "'it'\\''s.csv'", "", ""},
      {"$HOME.csv", "'$HOME.csv'", "", ""},
      {"100%.csv", "'100%.csv'", "", ""},
      {"say \"hi\".csv", "'say \"hi\".csv'", "", ""},
      {"back`tick.csv", "'back`tick.csv'", "", ""},
      {"Mike\xE2\x80\x99s.csv", "'Mike\xE2\x80\x99s.csv'", "", ""},
      {"\xE2\x80\x9Cquoted\xE2\x80\x9D.csv", "'\xE2\x80\x9Cquoted\xE2\x80\x9D.csv'", "", ""},
      // What no command shown can carry: control bytes, and what is not
      // UTF-8, show as \xNN; a name too long for the advice.
      {"line\nbreak.csv", "", "", ""},
      {"latin\xE4.csv", "", "", ""},
      {long_name, "", "", ""},
  };
  for (const auto& c : cases) {
    ShellWord posix, windows, inner;
    EXPECT_EQ(!c.posix.empty(), posix_word(c.name.c_str(), posix)) << c.name;
    if (!c.posix.empty()) {
      EXPECT_EQ(c.posix, posix.text) << c.name;
    }
    EXPECT_EQ(!c.windows.empty(), windows_words(c.name.c_str(), windows, inner)) << c.name;
    if (c.windows.empty()) continue;
    EXPECT_EQ(c.windows, windows.text) << c.name;
    EXPECT_EQ(c.inner, inner.text) << c.name;
  }
}

// The converted file's name is made from the input's stem beside it, and
// is never one that holds a file.
TEST(ShellWords, MakeANewNameForTheConvertedFile) {
  ScratchFolder folder;
  const struct {
    std::string input;
    std::string converted;  // in the folder; empty: none
  } cases[] = {
      {"a_messung.csv", "a_messung.converted.txt"},
      {"run 07.txt", "run 07.converted.txt"},
      {"data", "data.converted.txt"},
      {".hidden", ".hidden.converted.txt"},
      {"v1.2/data", "v1.2/data.converted.txt"},
      {"taken.csv", "taken.converted-3.txt"},
      {"full.csv", ""},
  };
  folder.write("taken.converted.txt", "old\n");
  folder.write("taken.converted-2.txt", "old\n");
  folder.write("full.converted.txt", "old\n");
  for (int number = 2; number <= 9; ++number)
    folder.write("full.converted-" + std::to_string(number) + ".txt", "old\n");
  for (const auto& c : cases) {
    char name[PATH_ROOM];
    const bool made = converted_name(folder.file(c.input).c_str(), name, sizeof name);
    EXPECT_EQ(!c.converted.empty(), made) << c.input;
    if (made) {
      EXPECT_EQ(folder.file(c.converted), name) << c.input;
    }
  }
  char small[8];
  EXPECT_FALSE(converted_name("a_messung.csv", small, sizeof small));
}

}  // namespace
