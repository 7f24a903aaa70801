/*
 * Checks the delimited-text reader against the dialogue's plain loader, byte string by byte
 * string. Each case is written to a scratch file and read through `read_table`, which gives the
 * reader a `TimeHistory` whose room grows in blocks through `make_room_in_blocks`. The samples it
 * loads are compared bit for bit with what `read_plain` makes of a converted plain file.
 * `found_in` flattens the report's decisions into one line of text, so that tables of cases
 * compare strings. `utf16_of` turns the UTF-8 test text into UTF-16 with its mark, so the same
 * cases run in every encoding.
 */
#include "delimited_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_support_files.h"
#include "time_history.h"

namespace {

using Samples = std::vector<std::pair<double, double>>;

// Room made a block at a time, as the command line makes it.
struct Room {
  // The history points into these vectors' data, so each resize can move them and the pointers
  // must be set again after every growth.
  std::vector<double> time, amplitude, unfiltered;
  // Samples added per growth: a 2500-row file grows three times, the last time only up to the
  // limit.
  std::int32_t block = 1000;
};

// The reader calls this through `history.make_room` when its room is full. Example: capacity 2000,
// limit 2499 and block 1000 give room for 2499; the next call returns false.
bool make_room_in_blocks(TimeHistory& history) {
  Room& room = *static_cast<Room*>(history.room);
  // A refusal here is what the reader reports as `limit_reached` when another row follows.
  if (history.capacity == history.limit) return false;
  // `min` keeps the capacity from ever passing the limit.
  const std::int32_t grown = std::min(history.limit, history.capacity + room.block);
  for (auto* column : {&room.time, &room.amplitude, &room.unfiltered})
    column->resize(static_cast<std::size_t>(grown));
  // Set only after all three columns are resized, because any of the resizes may have moved its
  // data.
  history.time = room.time.data();
  history.amplitude = room.amplitude.data();
  history.unfiltered_amplitude = room.unfiltered.data();
  history.capacity = grown;
  return true;
}

struct Table {
  Samples samples;
  TableReport report;
};

// The default chunk size selects the plain reader; any other size goes to the chunked reader, so
// one helper serves both.
Table read_table(const std::string& bytes, const TableLayout& layout,
                 int chunk_size = INPUT_CHUNK_SIZE, std::int32_t limit = MOST_SAMPLES) {
  Room room;
  // The history starts with no columns of its own, so every sample lands in room made by
  // `make_room_in_blocks` in `room`.
  TimeHistory history = {nullptr, nullptr, nullptr, 0, limit, make_room_in_blocks, &room, 0, -1};
  ScratchFolder folder;
  File file = folder.open_holding("input", bytes);
  Table table;
  EXPECT_TRUE(chunk_size == INPUT_CHUNK_SIZE
                  ? read_delimited_text(history, file, layout, table.report)
                  : read_delimited_text_in_chunks(history, file, layout, chunk_size, table.report));
  // The reader leaves the file open, so it is closed here, while the folder that holds it is still
  // in scope.
  close_file(file);
  // The reader must keep `last` one below `sample_count`; an empty load leaves it at -1.
  EXPECT_EQ(history.sample_count - 1, history.last);
  for (std::int32_t i = 0; i < history.sample_count; ++i) {
    // Each amplitude must also be stored as the unfiltered amplitude, with the very same bits.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(history.amplitude[i]),
              std::bit_cast<std::uint64_t>(history.unfiltered_amplitude[i]));
    table.samples.emplace_back(history.time[i], history.amplitude[i]);
  }
  return table;
}

// What the dialogue's loader makes of a plain file.
Samples read_plain(const std::string& bytes) {
  // Static, so every call reuses the same fixed storage instead of making room.
  static FixedSamples stored;
  TimeHistory history = history_in(stored);
  ScratchFolder folder;
  File file = folder.open_holding("converted", bytes);
  LoadReport report;
  EXPECT_TRUE(read_time_history(history, file, report));
  close_file(file);
  // These two checks fail when a case's converted text is wrong, not when the reader under test
  // is.
  EXPECT_FALSE(report.stopped_at_text) << bytes;
  EXPECT_FALSE(report.last_amplitude_missing) << bytes;
  Samples samples;
  for (std::int32_t i = 0; i < history.sample_count; ++i)
    samples.emplace_back(history.time[i], history.amplitude[i]);
  return samples;
}

// Bit for bit, so that -0.0 and 0.0 are told apart.
std::string bits_of(const Samples& samples) {
  // Times and amplitudes are written as their bit patterns in decimal, so a mismatch shows as a
  // readable text diff in the test output.
  std::string text;
  for (const auto& [time, amplitude] : samples)
    text += std::to_string(std::bit_cast<std::uint64_t>(time)) + " " +
            std::to_string(std::bit_cast<std::uint64_t>(amplitude)) + "\n";
  return text;
}

// `text` in UTF-8 as UTF-16 with its mark: every character, not only
// ASCII, so that titles and bad lines carry letters beyond it.
std::string utf16_of(const std::string& text, bool little_endian) {
  // The byte order mark comes first: FF FE for little endian, FE FF for big endian.
  std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  // Writes one 16-bit unit in the chosen byte order.
  auto put = [&bytes, little_endian](unsigned unit) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += little_endian ? low : high;
    bytes += little_endian ? high : low;
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The sequence length comes from the lead byte. This needs well-formed UTF-8, as every test
    // string here is.
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    unsigned code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
      code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(length);
    // Code points above the 16-bit range become a surrogate pair. Example: 0x10000 gives D800 then
    // DC00.
    if (code < 0x10000) {
      put(code);
    } else {
      put(0xD800 + ((code - 0x10000) >> 10));
      put(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
  }
  return bytes;
}

// Lets a case change one setting of the `--csv` layout with a captureless lambda. A null function
// leaves the layout as `csv_layout` gives it.
TableLayout csv_with(void (*change)(TableLayout&)) {
  TableLayout layout = csv_layout();
  if (change) change(layout);
  return layout;
}

struct ExportCase {
  const char* name;
  std::string bytes;
  TableLayout layout;
  // The plain text of two blank-separated columns with decimal points that the same data converts
  // to.
  std::string converted;  // what the advice's conversion makes of it
};

// The exports users have, each against the plain file its conversion
// makes: the same doubles, bit for bit.
TEST(DelimitedText, ReadsAnExportAsTheDialogueReadsItConverted) {
  const std::string german = "Zeit;Wert\r\n0,001;1,25\r\n0,002;-0,5\r\n0,003;3,125e-3\r\n";
  const std::string german_converted = "0.001 1.25\n0.002 -0.5\n0.003 3.125e-3\n";
  const ExportCase cases[] = {
      {"German CSV with a mark", "\xEF\xBB\xBF" + german, csv_layout(), german_converted},
      {"the same without a mark", german, csv_layout(), german_converted},
      {"the same as UTF-16 LE", utf16_of(german, true), csv_layout(), german_converted},
      {"the same as UTF-16 BE", utf16_of(german, false), csv_layout(), german_converted},
      {"titles with letters beyond ASCII", utf16_of("Zeit [s];Spannung [µV] 💡\r\n0,5;1\r\n", true),
       csv_layout(), "0.5 1\n"},
      {"commas between points", "time,amplitude\n0,1\n0.001,2\n", csv_layout(), "0 1\n0.001 2\n"},
      {"time, x, y: the third column", "time,x,y\n0.001,1.5,2.5\n0.002,1.75,-2.5\n",
       csv_with([](TableLayout& l) { take_columns("1,3", l); }), "0.001 2.5\n0.002 -2.5\n"},
      {"columns in another order", "x;t;y\n5;0,5;7\n6;1,5;8\n",
       csv_with([](TableLayout& l) { take_columns("2,1", l); }), "0.5 5\n1.5 6\n"},
      {"tabs and decimal commas", "t\ta\n0,5\t1,5\r\n1,5\t2,5\r\n", csv_layout(),
       "0.5 1.5\n1.5 2.5\n"},
      {"blanks and decimal commas", "time value\n0,5 1,5\n1,5\t2,5\n", csv_layout(),
       "0.5 1.5\n1.5 2.5\n"},
      {"commas with blanks after them", "0, 1\n1, 2\n", csv_layout(), "0 1\n1 2\n"},
      {"semicolons and points", "0.5;1.5\n1;2\n", csv_layout(), "0.5 1.5\n1 2\n"},
      {"a blank-separated file as it is", "0 1\n0.5 2\r\n\n1.0 3\n", csv_layout(),
       "0 1\n0.5 2\n1.0 3\n"},
      {"a logger's lines of titles", "Logger 7\nRate: 1000 Hz\n\nt;v\n0;1\n0,001;2\n", csv_layout(),
       "0 1\n0.001 2\n"},
      {"cells beside the chosen ones", "t;v;state\n0;1;OK\n1;2;\n2;3;LOW\n", csv_layout(),
       "0 1\n1 2\n2 3\n"},
      {"one comma a line, two titles", "time,value\n0,5\n1,5\n", csv_layout(), "0 5\n1 5\n"},
      {"whole numbers, then decimals", "0;0\n1;1\n2,5;2,25\n", csv_layout(),
       "0 0\n1 1\n2.5 2.25\n"},
      {"a separator given", "0,5;1\n", csv_with([](TableLayout& l) { take_separator(";", l); }),
       "0.5 1\n"},
      {"decimal commas given", "0,5;1\n1;2\n",
       csv_with([](TableLayout& l) { l.decimal = DecimalMark::comma; }), "0.5 1\n1 2\n"},
      {"signs, exponents, zeros", "t;v\n-0;+1,5E+2\n,5;-0,0\n1e;7,\n", csv_layout(),
       "-0 +1.5E+2\n.5 -0.0\n1e 7.\n"},
      {"a last line without its end", "t;v\r\n0;1\r\n1;2", csv_layout(), "0 1\n1 2\n"},
      {"epoch times counted from the first",
       "t,v\n1700000000.000,0.5\n1700000000.001,1\n1700003599.999,2\n1699999999.5,3\n",
       csv_with([](TableLayout& l) { l.time_from_start = true; }),
       "0.000 0.5\n0.001 1\n3599.999 2\n-0.5 3\n"},
      {"a plain log with a comment and a NaN, skipped",
       "0 1\n0.001 2\n# restart\n0.002 NaN\n0.003 4\n",
       [] {
         // Plain lines, skipping: the comment line and the NaN line are skipped, so three rows
         // remain.
         TableLayout l = plain_lines_layout();
         l.skip_bad_lines = true;
         return l;
       }(),
       "0 1\n0.001 2\n0.003 4\n"},
      {"a plain epoch log counted from the first",
       "1700000000.250 1\n1700000000.500 2\n1700000001 3\n",
       [] {
         // Counted in decimal: 1700000001 - 1700000000.250 gives 0.750, which is what the
         // converted text writes.
         TableLayout l = plain_lines_layout();
         l.time_from_start = true;
         return l;
       }(),
       "0.000 1\n0.250 2\n0.750 3\n"},
  };
  for (const ExportCase& c : cases) {
    const Table table = read_table(c.bytes, c.layout);
    EXPECT_NE(0u, table.samples.size()) << c.name;
    // Both sides go through the same bit printing, so -0 and 0 read in the signs case must match
    // exactly.
    EXPECT_EQ(bits_of(read_plain(c.converted)), bits_of(table.samples)) << c.name;
    EXPECT_EQ(TableEnd::whole, table.report.end) << c.name;
    // `bad.line` stays 0 on a clean read and holds the first skipped line where skipping was
    // asked, so it is nonzero exactly in the skipping cases.
    EXPECT_EQ(c.layout.skip_bad_lines, table.report.bad.line != 0) << c.name;
  }
}

// Numbers of every shape the reader takes, with decimal commas, against
// the plain loader on the same digits with points: the fast paths, the
// general scan, the exact fallback of long mantissas, subnormals and
// overflow.
TEST(DelimitedText, ReadsEveryNumberAsTheToolsOwnReader) {
  // A fixed seed makes a failing number repeat on every run.
  std::mt19937_64 random(40);
  auto digits = [&random](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  // Shape 0 is whole digits alone. Shape 4 has no whole digits (",5"), so it gets at least one
  // decimal. Shape 5 has up to 30 whole and 40 decimal digits, for the long-mantissa fallback. The
  // others have up to 17 decimals, possibly none ("7,").
  auto number = [&](bool comma) {
    std::string text;
    if (random() % 3 == 0) text += random() % 2 ? '-' : '+';
    const int shape = static_cast<int>(random() % 6);
    const int whole = shape == 4 ? 0 : 1 + static_cast<int>(random() % (shape == 5 ? 30 : 12));
    text += digits(whole);
    if (shape != 0) {
      text += comma ? ',' : '.';
      text += digits(shape == 5 ? 1 + static_cast<int>(random() % 40)
                                : static_cast<int>(random() % 18) + (whole == 0));
    }
    // One number in three gets an exponent. One exponent in four may reach 399, for overflow and
    // subnormals; the others stay below 25.
    if (random() % 3 == 0) {
      text += random() % 2 ? 'e' : 'E';
      if (random() % 2) text += random() % 2 ? '-' : '+';
      text += std::to_string(random() % (random() % 4 == 0 ? 400 : 25));
    }
    return text;
  };
  std::string german = "Zeit;Wert\n", converted;
  for (int i = 0; i < 100'000; ++i) {
    // The engine is saved and restored between the two draws. The comma flag takes no random
    // values, so both draws follow the same values and their texts differ only in the decimal
    // mark.
    std::mt19937_64 same = random;
    const std::string time = number(true), amplitude = number(true);
    random = same;
    const std::string time_point = number(false), amplitude_point = number(false);
    // Rows of the export end in CR LF and use semicolons; the converted rows use blanks and LF.
    german += time + ";" + amplitude + "\r\n";
    converted += time_point + " " + amplitude_point + "\n";
  }
  const Table table = read_table(german, csv_layout());
  // Stops at once and shows the bad line's number and text, since comparing 100000 samples after a
  // stop would only be noise.
  ASSERT_EQ(TableEnd::whole, table.report.end)
      << table.report.bad.line << " "
      << std::string(table.report.bad.text, table.report.bad.text_length);
  EXPECT_EQ(bits_of(read_plain(converted)), bits_of(table.samples));
}

// Each name array follows its enum's declaration order and is indexed by the value cast to int.
const char* name_of(CellSeparator separator) {
  const char* names[] = {"found", "semicolon", "comma", "tab", "blanks"};
  return names[static_cast<int>(separator)];
}

const char* name_of(DecimalMark mark) {
  const char* names[] = {"found", "point", "comma"};
  return names[static_cast<int>(mark)];
}

const char* name_of(TableEnd end) {
  const char* names[] = {"whole",   "nothing",       "cannot_tell", "no_rows",
                         "stopped", "limit_reached", "out_of_room"};
  return names[static_cast<int>(end)];
}

const char* name_of(Undecided undecided) {
  const char* names[] = {"commas", "mixed_marks", "thousands", "no_row_in_first", "nul_bytes"};
  return names[static_cast<int>(undecided)];
}

// What the first lines tell, and where they cannot tell, why; each as
// "end separator decimal titles" (and the reason, or a guess told).
std::string found_in(const std::string& bytes, const TableLayout& layout = csv_layout()) {
  // Reads with a growing history and keeps only the report, so the strings say what was found, not
  // what was loaded.
  const TableReport report = read_table(bytes, layout).report;
  std::string found = std::string(name_of(report.end)) + " " + name_of(report.separator) + " " +
                      name_of(report.decimal) + " " + std::to_string(report.title_lines);
  // The reason is added only for `cannot_tell`; for every other end `undecided` is not meant to be
  // read.
  if (report.end == TableEnd::cannot_tell) found += std::string(" ") + name_of(report.undecided);
  if (report.titles_hold_numbers) found += " titles-hold-numbers";
  if (report.commas_by_titles) found += " commas-by-titles";
  return found;
}

TEST(DelimitedText, FindsHowToReadItFromTheFirstLines) {
  using namespace std::string_literals;  // for the NUL bytes below
  std::string many_titles;
  // 250 title lines: the report counts 200 of them and stops with `no_row_in_first`, so the row
  // after them is never reached.
  for (int i = 0; i < 250; ++i) many_titles += "title\n";
  const struct {
    std::string bytes;
    std::string found;
  } cases[] = {
      {"Zeit;Wert\n0,001;1,25\n", "whole semicolon comma 1"},
      {"0.001;1.25\n", "whole semicolon point 0"},
      {"0;1\n2;3\n", "whole semicolon found 0"},  // whole numbers: either mark
      {"t\tv\n0,5\t1\n", "whole tab comma 1"},
      {"0.5\t1\n", "whole tab point 0"},
      {"0,5 1,5\n", "whole blanks comma 0"},
      {"0.5 1.5\n", "whole blanks point 0"},
      {"0,1,2\n1,2,3\n", "whole comma point 0"},  // two commas cannot both be decimal
      {"0 , 1\n", "whole comma point 0"},
      {"time,value\n0,5\n", "whole comma point 1 commas-by-titles"},
      // A row with a NaN before the first whole row is taken for titles,
      // and said.
      {"t;v\nNaN;1\n0;1\n", "whole semicolon found 2 titles-hold-numbers"},
      {"Rate: 1000 Hz\n0 1\n", "whole blanks found 1 titles-hold-numbers"},
      {"", "nothing found found 0"},
      {" \r\n\t\n", "nothing found found 0"},
      {"\xEF\xBB\xBF", "nothing found found 0"},
      // No line looks like numbers: nothing shows a separator.
      {"Zeit;Wert\r\n", "no_rows blanks found 1"},
      {"t;v\n\n# none\n", "no_rows blanks found 3"},
      // What cannot be told.
      {"0,5\n1,5\n", "cannot_tell found found 0 commas"},
      {"a,b,c\n0,5\n", "cannot_tell found found 0 commas"},
      {"0.5;1,5\n", "cannot_tell semicolon found 0 mixed_marks"},
      {"t;p\n0;101.325,12\n", "cannot_tell semicolon found 0 thousands"},
      {"0 1.234.567\n", "cannot_tell blanks found 0 thousands"},
      {many_titles + "0 1\n", "cannot_tell blanks found 200 no_row_in_first"},
      {"0\0 \0001\0\n"s, "cannot_tell found found 0 nul_bytes"},
  };
  // The bytes are printed with a failing case to tell the cases apart.
  for (const auto& c : cases) EXPECT_EQ(c.found, found_in(c.bytes)) << c.bytes;
}

// What is given is not looked for: a separator, a decimal mark, no titles.
TEST(DelimitedText, TakesWhatTheOptionsGive) {
  TableLayout semicolon = csv_layout();
  take_separator(";", semicolon);
  TableLayout comma = csv_layout();
  comma.decimal = DecimalMark::comma;
  // A separator given is taken as is; the decimal comma is still found from the numbers.
  EXPECT_EQ("whole semicolon comma 0", found_in("0,5;1\n", semicolon));
  // A decimal comma given still lets the tab separator be found.
  EXPECT_EQ("whole tab comma 0", found_in("0,5\t1\n", comma));
  // The plain layout takes no titles, so its first line of words stops loading as no row.
  EXPECT_EQ("stopped blanks point 0", found_in("t v\n0 1\n", plain_lines_layout()));
}

struct BadLineCase {
  std::string bytes;
  TableLayout layout;
  TableEnd end;
  std::int64_t line;
  NotARow why;
  std::int32_t column;
  std::string text;
  std::int64_t skipped;
  std::vector<std::int64_t> skipped_at;
  // The number of samples loaded before the stop, or in all where lines are skipped.
  std::size_t loaded;
};

// Takes the layout by value and returns it changed, so a case can be written in one expression.
TableLayout skipping(TableLayout layout) {
  layout.skip_bad_lines = true;
  return layout;
}

// A line that is no row stops loading where it is, told by its number, its
// text and why; where asked, it is skipped and counted instead.
TEST(DelimitedText, StopsAtALineThatIsNoRowOrSkipsIt) {
  const TableLayout csv = csv_layout(), plain = plain_lines_layout();
  // Rows beyond the first lines, where the decimal mark was found already.
  std::string commas = "t;v\n", points = "t;v\n";
  for (int i = 0; i < 250; ++i) {
    commas += std::to_string(i) + ",5;1\n";
    points += std::to_string(i) + ".5;1\n";
  }
  const BadLineCase cases[] = {
      {"t;v\n0;1\n1;NaN\n2;3\n",
       csv,
       TableEnd::stopped,
       3,
       NotARow::not_a_number,
       2,
       "1;NaN",
       0,
       {},
       1},
      {"t;v\n0;1\n1;NaN\n2;3\n",
       skipping(csv),
       TableEnd::whole,
       3,
       NotARow::not_a_number,
       2,
       "1;NaN",
       1,
       {3},
       2},
      {"t;v\r\n0;1\r\n1;\r\n", csv, TableEnd::stopped, 3, NotARow::empty_cell, 2, "1;", 0, {}, 1},
      // A number with more after it in its cell: the unit a logger wrote.
      {"t;v\n0;1\n1;2,5V\n",
       csv,
       TableEnd::stopped,
       3,
       NotARow::not_a_number,
       2,
       "1;2,5V",
       0,
       {},
       1},
      {"0 1\n1 1.5e3x\n",
       plain_lines_layout(),
       TableEnd::stopped,
       2,
       NotARow::not_a_number,
       2,
       "1 1.5e3x",
       0,
       {},
       1},
      {"t;v\n0;1\n5\n", csv, TableEnd::stopped, 3, NotARow::missing_column, 2, "5", 0, {}, 1},
      {commas + "1;101.325,12\n",
       csv,
       TableEnd::stopped,
       252,
       NotARow::thousands,
       2,
       "1;101.325,12",
       0,
       {},
       250},
      {commas + "1.5;2\n",
       csv,
       TableEnd::stopped,
       252,
       NotARow::point_among_commas,
       1,
       "1.5;2",
       0,
       {},
       250},
      {points + "1,5;2\n",
       csv,
       TableEnd::stopped,
       252,
       NotARow::comma_among_points,
       1,
       "1,5;2",
       0,
       {},
       250},
      // A plain log: the comment and the NaN that stop the dialogue's loader.
      {"0 1\n1 2\n# restart at 12:00\n2 NaN\n3 4\n",
       plain,
       TableEnd::stopped,
       3,
       NotARow::not_a_number,
       1,
       "# restart at 12:00",
       0,
       {},
       2},
      {"0 1\n1 2\n# restart at 12:00\n2 NaN\n3 4\n",
       skipping(plain),
       TableEnd::whole,
       3,
       NotARow::not_a_number,
       1,
       "# restart at 12:00",
       2,
       {3, 4},
       3},
      {"0 1 2\n", plain, TableEnd::stopped, 1, NotARow::more_cells, 3, "0 1 2", 0, {}, 0},
      {"0 1\n0,5 2\n",
       plain,
       TableEnd::stopped,
       2,
       NotARow::comma_among_points,
       1,
       "0,5 2",
       0,
       {},
       1},
      {"time amplitude\n0 1\n",
       plain,
       TableEnd::stopped,
       1,
       NotARow::not_a_number,
       1,
       "time amplitude",
       0,
       {},
       0},
      // Skipped lines: counted all, the first few by number.
      {"0 1\nx\nx\n1 2\nx\nx\nx\nx\n2 3\n",
       skipping(plain),
       TableEnd::whole,
       2,
       NotARow::not_a_number,
       1,
       "x",
       6,
       {2, 3, 5, 6, 7},
       3},
      {"0 1\n" + std::string(100, 'z') + "\n",
       plain,
       TableEnd::stopped,
       2,
       NotARow::not_a_number,
       1,
       std::string(BAD_TEXT_ROOM, 'z'),
       0,
       {},
       1},
  };
  for (const BadLineCase& c : cases) {
    const Table table = read_table(c.bytes, c.layout);
    const TableReport& report = table.report;
    EXPECT_STREQ(name_of(c.end), name_of(report.end)) << c.bytes;
    EXPECT_EQ(c.line, report.bad.line) << c.bytes;
    EXPECT_EQ(static_cast<int>(c.why), static_cast<int>(report.bad.why)) << c.bytes;
    EXPECT_EQ(c.column, report.bad.column) << c.bytes;
    EXPECT_EQ(c.text, std::string(report.bad.text, report.bad.text_length)) << c.bytes;
    EXPECT_EQ(c.skipped, report.skipped) << c.bytes;
    // Only the first `SKIPPED_LINES_SHOWN` lines skipped are kept by number: six skipped lines
    // give five numbers, while `skipped` still counts all six.
    EXPECT_EQ(c.skipped_at,
              std::vector<std::int64_t>(
                  report.skipped_at,
                  report.skipped_at + std::min<std::int64_t>(report.skipped, SKIPPED_LINES_SHOWN)))
        << c.bytes;
    EXPECT_EQ(c.loaded, table.samples.size()) << c.bytes;
  }
}

// A line longer than a row can be is told by its start, and skipped to its
// end where asked, whatever the chunks it spans.
TEST(DelimitedText, ALineTooLongForARowIsNoRow) {
  // A line of three times `LONGEST_LINE` bytes spans several chunks at every chunk size tried, and
  // the row after it tests where reading starts again.
  const std::string bytes = "0 1\n" + std::string(3 * LONGEST_LINE, '7') + "\n2 3\n";
  for (const int chunk : {INPUT_CHUNK_SIZE, 4096, 1001}) {
    const Table stopped = read_table(bytes, plain_lines_layout(), chunk);
    EXPECT_EQ(TableEnd::stopped, stopped.report.end) << chunk;
    // Either reason is accepted, since the line can be told as no row from its start alone.
    EXPECT_EQ(NotARow::not_a_number == stopped.report.bad.why ||
                  NotARow::too_long == stopped.report.bad.why,
              true)
        << chunk;
    EXPECT_EQ(2, stopped.report.bad.line) << chunk;
    const Table skipped = read_table(bytes, skipping(plain_lines_layout()), chunk);
    // When skipping, the whole long line counts as one skip and the row after it loads.
    EXPECT_EQ((Samples{{0, 1}, {2, 3}}), skipped.samples) << chunk;
    EXPECT_EQ(1, skipped.report.skipped) << chunk;
  }
}

// Lines, CR LF pairs, UTF-16 units and surrogate pairs cut by the chunks
// the input is read in, at every offset: odd chunk sizes cut units too.
TEST(DelimitedText, ReadsTheSameWhateverTheChunks) {
  // The title holds a character beyond the 16-bit range, so chunks cut surrogate pairs in the
  // UTF-16 forms.
  std::string text = "Zeit 🕒;Wert ä\r\n";
  std::string converted;
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    const std::string time = std::to_string(i) + "," + std::to_string(random() % 1000);
    // Up to eleven zeros before the final 5 give decimals of varying length.
    const std::string amplitude =
        "-" + std::to_string(random() % 100) + "," + std::string(random() % 12, '0') + "5";
    // LF and CR LF alternate, so chunks also cut some lines between the CR and the LF.
    text += time + ";" + amplitude + (i % 2 ? "\r\n" : "\n");
    std::string time_point = time, amplitude_point = amplitude;
    std::replace(time_point.begin(), time_point.end(), ',', '.');
    std::replace(amplitude_point.begin(), amplitude_point.end(), ',', '.');
    converted += time_point + " " + amplitude_point + "\n";
  }
  text += "# ende 🕒 ä\r\n";
  const std::string expected = bits_of(read_plain(converted));
  for (const std::string& bytes : {text, utf16_of(text, true), utf16_of(text, false)}) {
    // A chunk of 17 bytes is odd, so it also cuts UTF-16 units in half.
    for (const int chunk : {INPUT_CHUNK_SIZE, 4096, 1001, 17}) {
      const Table table = read_table(bytes, csv_layout(), chunk);
      EXPECT_EQ(expected, bits_of(table.samples)) << bytes.size() << " " << chunk;
      EXPECT_EQ(TableEnd::stopped, table.report.end) << chunk;
      EXPECT_EQ(3002, table.report.bad.line) << chunk;
      // The text as the tool saw it: UTF-8, whatever the file's encoding.
      EXPECT_EQ("# ende 🕒 ä", std::string(table.report.bad.text, table.report.bad.text_length))
          << chunk;
    }
  }
}

// UTF-16 that breaks its rules shows a replacement character, and a unit
// cut by the end of the input too; nothing is lost around them.
TEST(DelimitedText, ShowsBrokenUtf16AsReplacementCharacters) {
  std::string bytes = utf16_of("0 1\n", true);
  // In little endian this is the unit DC00, the second half of a pair without its first.
  bytes += std::string("\x00\xDC", 2) + std::string("x\0\n\0", 4);  // a low half alone
  // The unit D83D, the first half of a pair, followed by 'y' instead of its second half.
  bytes += std::string("\x3D\xD8", 2) + std::string("y\0\n\0", 4);  // a high half alone
  // One byte left over at the end, half a unit.
  bytes += std::string("z", 1);                                     // half a unit
  const Table table = read_table(bytes, skipping(plain_lines_layout()));
  EXPECT_EQ((Samples{{0, 1}}), table.samples);
  // The three broken lines are each no row and are skipped; the row before them still loads.
  EXPECT_EQ(3, table.report.skipped);
  // The first skipped line shows U+FFFD in its UTF-8 bytes, with the 'x' after it kept.
  EXPECT_EQ("\xEF\xBF\xBDx", std::string(table.report.bad.text, table.report.bad.text_length));
}

// Room made as rows come, up to the limit: the row that found no room is
// told apart from the input's end.
TEST(DelimitedText, FillsItsRoomUpToTheLimit) {
  std::string bytes = "t;v\n";
  for (int i = 0; i < 2500; ++i) bytes += std::to_string(i) + ";1\n";
  // A limit equal to the row count reads to the end; one below it stops with the last row waiting.
  EXPECT_EQ(TableEnd::whole, read_table(bytes, csv_layout(), INPUT_CHUNK_SIZE, 2500).report.end);
  const Table cut = read_table(bytes, csv_layout(), INPUT_CHUNK_SIZE, 2499);
  EXPECT_EQ(TableEnd::limit_reached, cut.report.end);
  EXPECT_EQ(2499u, cut.samples.size());
  Room room;
  // Null appears where `read_table` passes `make_room_in_blocks`, so no room can be made and the
  // first row meets `out_of_room` with nothing loaded.
  TimeHistory fixed = {nullptr, nullptr, nullptr, 0, 100, nullptr, &room, 0, -1};
  ScratchFolder folder;
  File file = folder.open_holding("input", bytes);
  TableReport report;
  EXPECT_TRUE(read_delimited_text(fixed, file, csv_layout(), report));
  close_file(file);
  EXPECT_EQ(TableEnd::out_of_room, report.end);
  EXPECT_EQ(0, fixed.sample_count);
}

// The difference is the decimal one, read as the reader reads it written
// out: not the difference of the doubles.
TEST(DelimitedText, CountsTimesFromTheFirstInDecimal) {
  const struct {
    std::string time, first;
    std::string difference;  // as text for the reader; empty: too many digits
  } cases[] = {
      {"1700000000.001", "1700000000.000", "0.001"},
      {"1700000000.001", "1700000000", "0.001"},
      {"1700003599.999", "1700000000.000", "3599.999"},
      {"1699999999.5", "1700000000.25", "-0.75"},
      {"0.1", "0.3", "-0.2"},
      {"-0.1", "0.2", "-0.3"},
      {"-0.1", "-0.3", "0.2"},
      {"0.3", "-0.1", "0.4"},
      {"5", "5.000", "0"},
      {"-0", "0", "0"},
      {"0", "1.5", "-1.5"},
      {"1.5", "0", "1.5"},
      {"1.5e3", "1E2", "1400"},
      {"9.99e2", "-1e-3", "999.001"},
      {"1e", "0.5", "0.5"},  // an exponent without digits counts as none
      {"123456789012345678901234567890", "1", "123456789012345678901234567889"},
      {"1e400", "1", ""},
      {"1", "1e-330", ""},
  };
  for (const auto& c : cases) {
    // A value the cases never expect, so a result left unwritten would fail the comparison.
    double difference = -99;
    const bool taken =
        decimal_difference(c.time.data(), static_cast<int>(c.time.size()), c.first.data(),
                           static_cast<int>(c.first.size()), difference);
    // An empty expected text means the difference has too many digits and must be refused.
    EXPECT_EQ(!c.difference.empty(), taken) << c.time << " - " << c.first;
    if (c.difference.empty()) continue;
    // `strtod` of the decimal difference is the reference, compared bit for bit, not the
    // difference of the two doubles.
    const double expected = std::strtod(c.difference.c_str(), nullptr);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(expected), std::bit_cast<std::uint64_t>(difference))
        << c.time << " - " << c.first;
  }
}

TEST(DelimitedText, TakesTheOptionsValuesOrSaysWhyNot) {
  const struct {
    const char* separator;
    CellSeparator taken;  // `found`: refused
  } separators[] = {
      {";", CellSeparator::semicolon},   {",", CellSeparator::comma},
      {"tab", CellSeparator::tab},       {"\t", CellSeparator::tab},
      {"blanks", CellSeparator::blanks}, {" ", CellSeparator::blanks},
      {"|", CellSeparator::found},       {"", CellSeparator::found},
      {";;", CellSeparator::found},      {"TAB", CellSeparator::found},
  };
  for (const auto& c : separators) {
    TableLayout layout = csv_layout();
    const char* const reason = take_separator(c.separator, layout);
    EXPECT_EQ(c.taken == CellSeparator::found, reason != nullptr) << c.separator;
    // A refused value leaves the separator as `csv_layout` set it, `found`.
    EXPECT_EQ(c.taken, layout.separator) << c.separator;
  }
  const struct {
    const char* columns;
    std::int32_t time, amplitude;  // 0: refused
  } columns[] = {
      {"1,3", 1, 3},     {"4,2", 4, 2},
      {"10,11", 10, 11}, {"1", 0, 0},
      {"1,", 0, 0},      {",2", 0, 0},
      {"0,1", 0, 0},     {"1,1", 0, 0},
      {"1,2,3", 0, 0},   {"1;2", 0, 0},
      {"-1,2", 0, 0},    {" 1,2", 0, 0},
      {"1,2 ", 0, 0},    {"99999999999,1", 0, 0},
  };
  for (const auto& c : columns) {
    TableLayout layout = csv_layout();
    const char* const reason = take_columns(c.columns, layout);
    EXPECT_EQ(c.time == 0, reason != nullptr) << c.columns;
    // A refused value leaves the columns at `csv_layout`'s 1 and 2, so only a full, valid pair
    // changes them.
    EXPECT_EQ(c.time == 0 ? 1 : c.time, layout.time_column) << c.columns;
    EXPECT_EQ(c.time == 0 ? 2 : c.amplitude, layout.amplitude_column) << c.columns;
  }
  TableLayout both = csv_layout();
  both.decimal = DecimalMark::comma;
  // A decimal comma with the separator still to be found agrees; once the separator is the comma
  // too, `check_layout` gives a reason.
  EXPECT_EQ(nullptr, check_layout(both));
  take_separator(",", both);
  EXPECT_NE(nullptr, check_layout(both));
}

}  // namespace
