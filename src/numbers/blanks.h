#pragma once

// Blank, tab, line feed, vertical tab, form feed and carriage return: the
// bytes skipped before an answer at the prompts and between the numbers of
// an input file, and no others (no byte from 0x80 up, whatever the locale).
// A table, so that the loader, which asks for every byte it skips, spends
// one load and one test on each.

#include <array>

inline constexpr auto BLANKS = [] {
  std::array<bool, 256> blanks{};
  for (const char blank : {' ', '\t', '\n', '\v', '\f', '\r'})
    blanks[static_cast<unsigned char>(blank)] = true;
  return blanks;
}();

inline bool is_blank(char c) { return BLANKS[static_cast<unsigned char>(c)]; }
