#pragma once

#include <cstdint>

#include "number_reader.h"
#include "platform.h"
#include "time_history.h"

// Delimited text as spreadsheets and data loggers export it, read into a
// TimeHistory as it is: lines of titles at the start, cells apart by
// semicolons, commas, tabs or runs of blanks, decimal commas, a UTF-8 mark
// or UTF-16 with its mark, CR LF, and the time and amplitude taken from
// columns chosen by number. Each line is a row of its own. Each chosen cell
// is copied, its decimal comma made a point, and read by the tool's own
// number reader: a row gives the very doubles the plain loader gives for
// the same digits with a point, so that reading a file as it is and
// reading it converted give the same results.
//
// Nothing is misread: a line that is not a row (a comment, `NaN`, an
// empty cell, a number with thousands separators) stops loading, or is
// skipped and counted where the user asks; where the first lines cannot
// tell how the file is to be read, nothing is loaded and the report says
// what to give instead. The report says what had to be guessed, and
// nothing more: a clean read has nothing to tell.

// What separates the cells of a line. `found` looks at the first lines.
enum class CellSeparator { found, semicolon, comma, tab, blanks };

// What marks the decimals. `found` looks at the numbers: commas where the
// separator is not a comma and the numbers have commas, else points.
enum class DecimalMark { found, point, comma };

// How the input is to be read: what the options give.
struct TableLayout {
  CellSeparator separator;
  DecimalMark decimal;
  std::int32_t time_column;  // counted from 1
  std::int32_t amplitude_column;
  bool titles;           // lines at the start that are no row are titles, and skipped
  bool two_cells_only;   // a row holds its two numbers and no other cell
  bool skip_bad_lines;   // lines that are no row are skipped and counted
  bool time_from_start;  // times counted from the first row's, in decimal
};

// The layout of `--csv`: titles, separator and decimals found from the
// first lines, the first two columns, any cells beside them.
TableLayout csv_layout();

// A plain input read a line at a time, for `--skip-bad-lines` and
// `--time-from-start` without `--csv`: a time and an amplitude apart by
// blanks on each line, decimal points, no titles. A clean file of two
// columns loads as the dialogue loads it.
TableLayout plain_lines_layout();

// The options' values, each taken into `layout`. Each returns nullptr when
// the value is taken, else the reason, a sentence without the tool's name,
// for the option parser to tell with its usage error.
//   --separator ';' | ',' | tab | blanks   (a tab or a blank typed as such too)
//   --columns TIME,AMPLITUDE               (two different columns, from 1)
const char* take_separator(const char* value, TableLayout& layout);
const char* take_columns(const char* value, TableLayout& layout);
// Whether the options agree with each other (a decimal comma needs
// another separator than the comma): nullptr, or the reason.
const char* check_layout(const TableLayout& layout);

enum class TextEncoding { plain, utf8_mark, utf16_little_endian, utf16_big_endian };

// How reading ended. For the command line's status: `whole` is an input
// read to its end (lines skipped where asked are a note, not a failure);
// `cannot_tell` an input that could not be read (4); every other end an
// input read in part (6), as an empty file or a stop at a bad line is.
enum class TableEnd {
  whole,          // the input was read to its end (lines skipped where asked)
  nothing,        // the input holds nothing but blanks
  cannot_tell,    // the first lines do not tell how to read it: `undecided` says why
  no_rows,        // the input ended before a row, after lines of text alone
  stopped,        // at a line that is no row: `bad`
  limit_reached,  // `limit` samples were loaded, and another row followed
  out_of_room,    // no more room could be made, and another row followed
};

// Why the first lines could not tell how to read the input.
enum class Undecided {
  commas,           // one comma a line and nothing else: a separator or a decimal comma
  mixed_marks,      // numbers with decimal points beside numbers with decimal commas
  thousands,        // numbers with thousands separators (101.325,12)
  no_row_in_first,  // none of the first lines is a row
  nul_bytes,        // NUL bytes: UTF-16 without its mark, or not text
};

// Why a line is not a row.
enum class NotARow {
  empty_cell,          // a chosen cell is empty
  missing_column,      // the line has fewer cells than the columns chosen
  not_a_number,        // a chosen cell is not a number (a word, NaN, a date)
  thousands,           // a number with more than one decimal mark
  comma_among_points,  // a decimal comma where the file's numbers have points
  point_among_commas,  // a decimal point where the file's numbers have commas
  more_cells,          // more than the time and the amplitude, where two are all
  too_long,            // a line longer than LONGEST_LINE bytes
  too_many_digits,     // a time too far from the first to count from it in decimal
};

inline constexpr int LONGEST_LINE = 1 << 16;
inline constexpr int BAD_TEXT_ROOM = 80;
inline constexpr int SKIPPED_LINES_SHOWN = 5;

struct BadLine {
  std::int64_t line;  // counted from 1; 0 for none
  NotARow why;
  std::int32_t column;       // the chosen column at fault, counted from 1
  char text[BAD_TEXT_ROOM];  // the line's first bytes, as UTF-8 where it was UTF-16
  int text_length;
};

struct TableReport {
  TableEnd end;
  TextEncoding encoding;
  CellSeparator separator;   // as given or found; `found` where it was not
  DecimalMark decimal;       // as given or found; `found` while every number was whole
  Undecided undecided;       // for TableEnd::cannot_tell
  std::int32_t time_column;  // the columns read, counted from 1
  std::int32_t amplitude_column;
  std::int64_t title_lines;  // lines before the first row, blank ones too
  // Guesses, each told: a title line held a number in a chosen column (a
  // row of data with a NaN in it looks so), and commas were taken for
  // separators because the titles name two columns.
  bool titles_hold_numbers;
  bool commas_by_titles;
  BadLine bad;  // where loading stopped, or the first line skipped
  std::int64_t skipped;
  std::int64_t skipped_at[SKIPPED_LINES_SHOWN];
};

// Loads rows from `input_file` into `history`, making room as it fills
// (history.make_room) up to its limit. Returns false when reading the file
// failed: what was loaded is then not what the file holds. The file stays
// open: its opener closes it. `report` tells how reading ended.
bool read_delimited_text(TimeHistory& history, File input_file, const TableLayout& layout,
                         TableReport& report);

// The same, reading chunks of `chunk_size` bytes (from 16 to
// INPUT_CHUNK_SIZE), so that a test can put lines across a chunk boundary
// with a small file.
bool read_delimited_text_in_chunks(TimeHistory& history, File input_file, const TableLayout& layout,
                                   int chunk_size, TableReport& report);

// The difference `time - first` of two numbers the tool's reader reads
// whole, worked out in decimal and read as the reader reads it written in
// full: 1700000000.001 - 1700000000.000 gives the double of 0.001, as a
// command that subtracts in decimal text writes it. False where the
// difference has more digits than a number's text may.
bool decimal_difference(const char* time, int time_length, const char* first, int first_length,
                        double& difference);
