#include "delimited_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "blanks.h"
#include "number_reader.h"
#include "number_reader_short.h"

namespace {

// The first lines looked at to find how the input is to be read: enough
// for a logger's lines of titles and a good many rows after them.
constexpr int FIRST_LINES_LOOKED_AT = 200;
constexpr std::size_t FIRST_BYTES_LOOKED_AT = 1 << 16;

// Decoded text: what is not yet taken (an unfinished line of at most
// LONGEST_LINE, or less than the first bytes looked at) kept at the front,
// then a chunk, which UTF-16 makes at most half as long again as UTF-8.
constexpr std::size_t KEPT_MOST = std::max<std::size_t>(LONGEST_LINE, FIRST_BYTES_LOOKED_AT);
constexpr std::size_t TEXT_CAPACITY = KEPT_MOST + 3 * INPUT_CHUNK_SIZE / 2 + 16;
char text_buffer[TEXT_CAPACITY];
unsigned char raw_bytes[INPUT_CHUNK_SIZE];

// A cell copied for the number reader: its bytes, a decimal comma made a
// point, then blanks for the reader's short path to look at.
struct CellText {
  char bytes[MAX_NUMBER_TEXT + short_number::REACH];
  int length;
};

// The first row's time, for counting the others from it.
CellText first_time;

struct Source {
  File file;
  std::size_t chunk_size;
  TextEncoding encoding;
  bool ended;
  bool failed;
  bool odd_byte_held;  // UTF-16: a unit's first byte, read last time
  unsigned char odd_byte;
  unsigned high_surrogate;  // UTF-16: a pair's first unit, awaiting its second; 0 for none
};

// Reads into `into` until `capacity` bytes or the end of the input.
std::size_t read_raw(Source& source, char* into, std::size_t capacity) {
  std::size_t filled = 0;
  while (filled < capacity && !source.ended) {
    const std::ptrdiff_t got = read_file(source.file, into + filled, capacity - filled);
    if (got <= 0) {
      source.ended = true;
      source.failed = got < 0;
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

char* put_utf8(unsigned code_point, char* out) {
  if (code_point < 0x80) {
    *out++ = static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    *out++ = static_cast<char>(0xC0 | code_point >> 6);
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    *out++ = static_cast<char>(0xE0 | code_point >> 12);
    *out++ = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | code_point >> 18);
    *out++ = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

constexpr unsigned REPLACEMENT = 0xFFFD;

char* put_utf16_unit(Source& source, unsigned unit, char* out) {
  if (source.high_surrogate != 0) {
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      const unsigned pair = 0x10000 + ((source.high_surrogate - 0xD800) << 10) + (unit - 0xDC00);
      source.high_surrogate = 0;
      return put_utf8(pair, out);
    }
    source.high_surrogate = 0;
    out = put_utf8(REPLACEMENT, out);
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    source.high_surrogate = unit;
    return out;
  }
  return put_utf8(unit >= 0xDC00 && unit <= 0xDFFF ? REPLACEMENT : unit, out);
}

// UTF-16 as UTF-8, carrying a unit or a pair cut by the end of the bytes
// over to the next call; what is left at the end of the input is shown as
// a replacement character.
char* decode_utf16(Source& source, const unsigned char* bytes, std::size_t count, char* out) {
  const bool little = source.encoding == TextEncoding::utf16_little_endian;
  auto unit_of = [little](unsigned first, unsigned second) {
    return little ? first | second << 8 : first << 8 | second;
  };
  std::size_t i = 0;
  if (source.odd_byte_held && count > 0) {
    out = put_utf16_unit(source, unit_of(source.odd_byte, bytes[0]), out);
    source.odd_byte_held = false;
    i = 1;
  }
  for (; i + 1 < count; i += 2) out = put_utf16_unit(source, unit_of(bytes[i], bytes[i + 1]), out);
  if (i < count) {
    source.odd_byte = bytes[i];
    source.odd_byte_held = true;
  }
  if (source.ended && (source.odd_byte_held || source.high_surrogate != 0)) {
    out = put_utf8(REPLACEMENT, out);
    source.odd_byte_held = false;
    source.high_surrogate = 0;
  }
  return out;
}

// The bytes decoded and not yet taken: `cursor` to `end`, in text_buffer.
struct Text {
  const char* cursor;
  const char* end;
};

// Moves what is not yet taken to the front and appends the next chunk.
Text read_more(Source& source, Text text) {
  const std::size_t kept = static_cast<std::size_t>(text.end - text.cursor);
  std::memmove(text_buffer, text.cursor, kept);
  char* filled = text_buffer + kept;
  if (source.encoding == TextEncoding::plain || source.encoding == TextEncoding::utf8_mark) {
    filled += read_raw(source, filled, source.chunk_size);
  } else {
    const std::size_t count =
        read_raw(source, reinterpret_cast<char*>(raw_bytes), source.chunk_size);
    filled = decode_utf16(source, raw_bytes, count, filled);
  }
  return {text_buffer, filled};
}

// The first chunk, whose mark tells how the rest is decoded.
Text read_first(Source& source) {
  const std::size_t count = read_raw(source, reinterpret_cast<char*>(raw_bytes), source.chunk_size);
  auto begins_with = [count](const char* mark, std::size_t length) {
    return count >= length && std::memcmp(raw_bytes, mark, length) == 0;
  };
  std::size_t skipped = 0;
  if (begins_with("\xEF\xBB\xBF", 3)) {
    source.encoding = TextEncoding::utf8_mark;
    skipped = 3;
  } else if (begins_with("\xFF\xFE", 2)) {
    source.encoding = TextEncoding::utf16_little_endian;
    skipped = 2;
  } else if (begins_with("\xFE\xFF", 2)) {
    source.encoding = TextEncoding::utf16_big_endian;
    skipped = 2;
  }
  if (source.encoding == TextEncoding::plain || source.encoding == TextEncoding::utf8_mark) {
    std::memcpy(text_buffer, raw_bytes + skipped, count - skipped);
    return {text_buffer, text_buffer + (count - skipped)};
  }
  return {text_buffer, decode_utf16(source, raw_bytes + skipped, count - skipped, text_buffer)};
}

struct Line {
  const char* begin;
  const char* end;
};

// The line at `from`, without its line end (LF, or CR LF); nullptr for
// `next` where the text holds no whole line and the input goes on.
Line line_at(const char* from, const char* end, bool ended, const char*& next) {
  const char* line_end =
      static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
  if (line_end == nullptr) {
    if (!ended) {
      next = nullptr;
      return {from, from};
    }
    line_end = end;
    next = end;
  } else {
    next = line_end + 1;
  }
  if (line_end > from && line_end[-1] == '\r') --line_end;
  return {from, line_end};
}

bool is_blank_line(Line line) {
  return std::all_of(line.begin, line.end, [](char c) { return is_blank(c); });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal mark as reading goes: undecided while every number is whole.
enum class Mark { undecided, point, comma };

// How the cells of a row are found and read.
struct RowRule {
  char separator;  // ';', ',', '\t', or ' ' for runs of blanks
  std::int32_t time_index;
  std::int32_t amplitude_index;
  bool two_cells_only;
};

struct Row {
  double time;
  double amplitude;
  CellText time_text;
};

struct Fault {
  NotARow why;
  std::int32_t column;  // counted from 1
};

// Whether every byte of the cell could belong to a number written with
// thousands separators: digits, marks, a sign.
bool digits_and_marks(const char* begin, const char* end) {
  return std::all_of(begin, end, [](char c) {
    return is_digit(c) || c == '.' || c == ',' || c == '+' || c == '-';
  });
}

// Reads one cell, which must be one number and nothing else.
bool read_cell(const char* begin, const char* end, Mark& mark, CellText& cell, double& value,
               NotARow& why) {
  if (begin == end) {
    why = NotARow::empty_cell;
    return false;
  }
  if (end - begin > MAX_NUMBER_TEXT) {
    why = NotARow::not_a_number;
    return false;
  }
  int points = 0, commas = 0;
  cell.length = static_cast<int>(end - begin);
  for (int i = 0; i < cell.length; ++i) {
    const char c = begin[i];
    points += c == '.';
    commas += c == ',';
    cell.bytes[i] = c == ',' ? '.' : c;
  }
  if (points + commas > 1) {
    why = digits_and_marks(begin, end) ? NotARow::thousands : NotARow::not_a_number;
    return false;
  }
  std::memset(cell.bytes + cell.length, ' ', short_number::REACH);
  const char* cursor = cell.bytes;
  if (take_number(cursor, cell.bytes + cell.length + short_number::REACH, value) !=
          ScanStatus::number ||
      cursor != cell.bytes + cell.length) {
    why = NotARow::not_a_number;
    return false;
  }
  if (commas != 0) {
    if (mark == Mark::point) {
      why = NotARow::comma_among_points;
      return false;
    }
    mark = Mark::comma;
  } else if (points != 0) {
    if (mark == Mark::comma) {
      why = NotARow::point_among_commas;
      return false;
    }
    mark = Mark::point;
  }
  return true;
}

// The cell after `from`: `from` to its end, trimmed of blanks, and where
// the next one begins (nullptr after the last).
Line cell_at(const char* from, const char* end, char separator, const char*& next) {
  const char* cell_end = from;
  if (separator == ' ') {
    while (cell_end < end && !is_blank(*cell_end)) ++cell_end;
    next = cell_end;
    while (next < end && is_blank(*next)) ++next;
    if (next == end) next = nullptr;
    return {from, cell_end};
  }
  while (cell_end < end && *cell_end != separator) ++cell_end;
  next = cell_end < end ? cell_end + 1 : nullptr;
  const char* begin = from;
  while (begin < cell_end && is_blank(*begin)) ++begin;
  while (cell_end > begin && is_blank(cell_end[-1])) --cell_end;
  return {begin, cell_end};
}

const char* first_cell(Line line, char separator) {
  const char* begin = line.begin;
  if (separator == ' ')
    while (begin < line.end && is_blank(*begin)) ++begin;
  return begin;
}

// Reads a row from `line`: the chosen cells, each a number.
bool read_row(Line line, const RowRule& rule, Mark& mark, Row& row, Fault& fault) {
  bool time_read = false, amplitude_read = false;
  std::int32_t cells = 0;
  CellText amplitude_text;
  for (const char* at = first_cell(line, rule.separator); at != nullptr; ++cells) {
    const Line cell = cell_at(at, line.end, rule.separator, at);
    const bool is_time = cells == rule.time_index;
    if (!is_time && cells != rule.amplitude_index) continue;
    if (!read_cell(cell.begin, cell.end, mark, is_time ? row.time_text : amplitude_text,
                   is_time ? row.time : row.amplitude, fault.why)) {
      fault.column = cells + 1;
      return false;
    }
    (is_time ? time_read : amplitude_read) = true;
  }
  if (!time_read || !amplitude_read) {
    fault = {NotARow::missing_column, (time_read ? rule.amplitude_index : rule.time_index) + 1};
    return false;
  }
  if (rule.two_cells_only && cells != 2) {
    fault = {NotARow::more_cells, 3};
    return false;
  }
  return true;
}

// Whether any chosen cell of a line of titles reads as a number.
bool holds_a_number(Line line, const RowRule& rule, Mark mark) {
  std::int32_t cells = 0;
  for (const char* at = first_cell(line, rule.separator); at != nullptr; ++cells) {
    const Line cell = cell_at(at, line.end, rule.separator, at);
    if (cells != rule.time_index && cells != rule.amplitude_index) continue;
    CellText text;
    double value;
    NotARow why;
    if (read_cell(cell.begin, cell.end, mark, text, value, why)) return true;
  }
  return false;
}

// The lines looked at to find how the input is read.
struct FirstLines {
  Line lines[FIRST_LINES_LOOKED_AT];
  std::int64_t numbers[FIRST_LINES_LOOKED_AT];
  int count;
  bool all;  // ... and they are all the input holds
};

FirstLines first_lines_in(Text text, bool ended) {
  FirstLines first = {};
  std::int64_t number = 0;
  const char* at = text.cursor;
  while (at < text.end && first.count < FIRST_LINES_LOOKED_AT) {
    const char* next;
    const Line line = line_at(at, text.end, ended, next);
    if (next == nullptr) break;
    ++number;
    at = next;
    if (is_blank_line(line)) continue;
    first.lines[first.count] = line;
    first.numbers[first.count++] = number;
  }
  first.all = ended && at == text.end;
  return first;
}

// A line that begins as numbers do: a digit, after a sign or a point.
bool looks_like_data(Line line) {
  const char* c = line.begin;
  while (c < line.end && is_blank(*c)) ++c;
  if (c < line.end && (*c == '+' || *c == '-')) ++c;
  if (c < line.end && *c == '.') ++c;
  return c < line.end && is_digit(*c);
}

bool holds(Line line, char c) { return std::find(line.begin, line.end, c) != line.end; }

// Blanks between two other bytes.
bool has_inner_blanks(Line line) {
  bool seen = false, blanks_after = false;
  for (const char* c = line.begin; c < line.end; ++c) {
    if (is_blank(*c)) {
      blanks_after = seen;
    } else {
      if (blanks_after) return true;
      seen = true;
    }
  }
  return false;
}

bool comma_beside_blank(Line line) {
  for (const char* c = line.begin; c < line.end; ++c)
    if (*c == ',' && ((c > line.begin && is_blank(c[-1])) || (c + 1 < line.end && is_blank(c[1]))))
      return true;
  return false;
}

char separator_char(CellSeparator separator) {
  switch (separator) {
    case CellSeparator::semicolon:
      return ';';
    case CellSeparator::comma:
      return ',';
    case CellSeparator::tab:
      return '\t';
    default:
      return ' ';
  }
}

// The separator the lines that look like data show: a semicolon wherever
// one is, a tab where every line has one (where some have blanks instead,
// the tabs are blanks among blanks); commas beside blanks separate, blanks
// between numbers with commas separate them; two commas cannot both be
// decimal; one comma a line alone tells nothing, unless the titles above
// count two columns.
bool find_separator(const FirstLines& first, TableReport& report) {
  int first_data = -1;
  bool semicolons = false, tabs_everywhere = true, commas = false, beside_blank = false,
       inner_blanks = false, several_commas = false;
  for (int l = 0; l < first.count; ++l) {
    const Line line = first.lines[l];
    if (!looks_like_data(line)) continue;
    if (first_data < 0) first_data = l;
    semicolons = semicolons || holds(line, ';');
    tabs_everywhere = tabs_everywhere && holds(line, '\t');
    if (!holds(line, ',')) continue;
    commas = true;
    beside_blank = beside_blank || comma_beside_blank(line);
    inner_blanks = inner_blanks || has_inner_blanks(line);
    several_commas = several_commas || std::count(line.begin, line.end, ',') > 1;
  }
  if (semicolons) {
    report.separator = CellSeparator::semicolon;
  } else if (tabs_everywhere && first_data >= 0) {
    report.separator = CellSeparator::tab;
  } else if (!commas) {
    report.separator = CellSeparator::blanks;
  } else if (beside_blank) {
    report.separator = CellSeparator::comma;
  } else if (inner_blanks) {
    report.separator = CellSeparator::blanks;
  } else if (several_commas) {
    report.separator = CellSeparator::comma;
  } else if (first_data > 0 && std::count(first.lines[first_data - 1].begin,
                                          first.lines[first_data - 1].end, ',') == 1) {
    report.separator = CellSeparator::comma;
    report.commas_by_titles = true;
  } else {
    report.undecided = Undecided::commas;
    return false;
  }
  return true;
}

// The decimal mark the chosen cells of the lines that look like data show.
bool find_mark(const FirstLines& first, const RowRule& rule, Mark& mark, TableReport& report) {
  bool points = false, commas = false;
  for (int l = 0; l < first.count; ++l) {
    const Line line = first.lines[l];
    if (!looks_like_data(line)) continue;
    std::int32_t cells = 0;
    for (const char* at = first_cell(line, rule.separator); at != nullptr; ++cells) {
      const Line cell = cell_at(at, line.end, rule.separator, at);
      if (cells != rule.time_index && cells != rule.amplitude_index) continue;
      const auto cell_points = std::count(cell.begin, cell.end, '.');
      const auto cell_commas = std::count(cell.begin, cell.end, ',');
      if (cell_points + cell_commas > 1 && digits_and_marks(cell.begin, cell.end)) {
        report.undecided = Undecided::thousands;
        return false;
      }
      points = points || cell_points != 0;
      commas = commas || cell_commas != 0;
    }
  }
  if (points && commas) {
    report.undecided = Undecided::mixed_marks;
    return false;
  }
  mark = commas ? Mark::comma : points ? Mark::point : Mark::undecided;
  return true;
}

DecimalMark decimal_of(Mark mark) {
  return mark == Mark::comma   ? DecimalMark::comma
         : mark == Mark::point ? DecimalMark::point
                               : DecimalMark::found;
}

void keep_bad_line(BadLine& bad, std::int64_t number, Line line, Fault fault) {
  bad.line = number;
  bad.why = fault.why;
  bad.column = fault.column;
  bad.text_length =
      static_cast<int>(std::min<std::ptrdiff_t>(line.end - line.begin, BAD_TEXT_ROOM));
  std::memcpy(bad.text, line.begin, static_cast<std::size_t>(bad.text_length));
}

// A number in decimal: its significant digits, and the power of ten that
// scales them read as an integer.
constexpr int DECIMAL_DIGITS_MOST = 320;
struct Decimal {
  bool negative;
  char digits[DECIMAL_DIGITS_MOST];  // without leading or trailing zeros; none for zero
  int length;
  int exponent;
};

// The decimal a number's text stands for, as the number reader reads it:
// a sign, digits with a point, an exponent whose letter may lack digits.
bool decimal_from_text(const char* text, int length, Decimal& number) {
  number = {};
  const char* p = text;
  const char* const end = text + length;
  number.negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  int fraction_digits = 0;
  bool in_fraction = false;
  for (; p < end && (is_digit(*p) || *p == '.'); ++p) {
    if (*p == '.') {
      in_fraction = true;
      continue;
    }
    fraction_digits += in_fraction;
    if (number.length == 0 && *p == '0') continue;
    if (number.length == DECIMAL_DIGITS_MOST) return false;
    number.digits[number.length++] = *p;
  }
  long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    for (; p < end && is_digit(*p); ++p) {
      exponent = exponent * 10 + (*p - '0');
      if (exponent > 100'000) return false;
    }
    if (negative) exponent = -exponent;
  }
  number.exponent = static_cast<int>(exponent) - fraction_digits;
  while (number.length > 0 && number.digits[number.length - 1] == '0') {
    --number.length;
    ++number.exponent;
  }
  return true;
}

// One place more than the digits of a number, for a carry.
constexpr int SUM_WIDTH = DECIMAL_DIGITS_MOST + 1;

// The digits of `number` scaled to `exponent` (at most its own), right
// aligned in SUM_WIDTH digits; false where they do not fit.
bool aligned(const Decimal& number, int exponent, char* digits) {
  const int length = number.length == 0 ? 0 : number.length + number.exponent - exponent;
  if (length > DECIMAL_DIGITS_MOST) return false;
  std::memset(digits, '0', SUM_WIDTH);
  std::memcpy(digits + (SUM_WIDTH - length), number.digits,
              static_cast<std::size_t>(number.length));
  return true;
}

}  // namespace

bool decimal_difference(const char* time, int time_length, const char* first, int first_length,
                        double& difference) {
  Decimal a, b;
  if (!decimal_from_text(time, time_length, a) || !decimal_from_text(first, first_length, b))
    return false;
  // A zero has no digits to align: the other number's exponent serves.
  const int exponent = a.length == 0   ? b.exponent
                       : b.length == 0 ? a.exponent
                                       : std::min(a.exponent, b.exponent);
  char x[SUM_WIDTH], y[SUM_WIDTH], digits[SUM_WIDTH];
  if (!aligned(a, exponent, x) || !aligned(b, exponent, y)) return false;
  // a - b: the magnitudes added where the signs differ, else the smaller
  // taken from the larger, which gives its sign.
  const bool add = a.negative != b.negative;
  const bool b_larger = !add && std::memcmp(y, x, SUM_WIDTH) > 0;
  const char* const larger = b_larger ? y : x;
  const char* const smaller = b_larger ? x : y;
  const bool negative = b_larger ? !b.negative : a.negative;
  int carry = 0;
  for (int i = SUM_WIDTH - 1; i >= 0; --i) {
    int digit = add ? (larger[i] - '0') + (smaller[i] - '0') + carry
                    : (larger[i] - '0') - (smaller[i] - '0') - carry;
    carry = add ? digit / 10 : digit < 0;
    digit = add ? digit % 10 : digit + 10 * carry;
    digits[i] = static_cast<char>('0' + digit);
  }
  int from = 0;
  while (from < SUM_WIDTH && digits[from] == '0') ++from;
  if (from == SUM_WIDTH) {
    difference = 0.0;
    return true;
  }
  char text[MAX_NUMBER_TEXT];
  char* out = text;
  if (negative) *out++ = '-';
  out = std::copy(digits + from, digits + SUM_WIDTH, out);
  *out++ = 'e';
  out = std::to_chars(out, text + sizeof text, exponent).ptr;
  const NumberScan scan = scan_number_general(text, out);
  difference = scan.value;
  return scan.status == ScanStatus::number && scan.next == out;
}

TableLayout csv_layout() {
  return {CellSeparator::found, DecimalMark::found, 1, 2, true, false, false, false};
}

TableLayout plain_lines_layout() {
  return {CellSeparator::blanks, DecimalMark::point, 1, 2, false, true, false, false};
}

const char* take_separator(const char* value, TableLayout& layout) {
  const struct {
    const char* name;
    CellSeparator separator;
  } names[] = {{";", CellSeparator::semicolon},   {",", CellSeparator::comma},
               {"tab", CellSeparator::tab},       {"\t", CellSeparator::tab},
               {"blanks", CellSeparator::blanks}, {" ", CellSeparator::blanks}};
  for (const auto& name : names) {
    if (std::strcmp(value, name.name) == 0) {
      layout.separator = name.separator;
      return nullptr;
    }
  }
  return "the separator is one of ';', ',', tab and blanks";
}

const char* take_columns(const char* value, TableLayout& layout) {
  std::int32_t columns[2] = {0, 0};
  const char* c = value;
  for (int i = 0; i < 2; ++i) {
    if (i == 1 && *c++ != ',') return "the columns are two numbers from 1, apart by a comma: 1,3";
    if (!is_digit(*c)) return "the columns are two numbers from 1, apart by a comma: 1,3";
    for (; is_digit(*c); ++c) {
      if (columns[i] > 100'000) return "a column's number is at most 100000";
      columns[i] = columns[i] * 10 + (*c - '0');
    }
    if (columns[i] == 0) return "the columns are counted from 1";
  }
  if (*c != '\0') return "the columns are two numbers from 1, apart by a comma: 1,3";
  if (columns[0] == columns[1]) return "the time and the amplitude are two different columns";
  layout.time_column = columns[0];
  layout.amplitude_column = columns[1];
  return nullptr;
}

const char* check_layout(const TableLayout& layout) {
  if (layout.decimal == DecimalMark::comma && layout.separator == CellSeparator::comma)
    return "decimal commas need another separator than the comma";
  return nullptr;
}

bool read_delimited_text(TimeHistory& history, File input_file, const TableLayout& layout,
                         TableReport& report) {
  return read_delimited_text_in_chunks(history, input_file, layout, INPUT_CHUNK_SIZE, report);
}

bool read_delimited_text_in_chunks(TimeHistory& history, File input_file, const TableLayout& layout,
                                   int chunk_size, TableReport& report) {
  report = {};
  report.separator = layout.separator;
  report.decimal = layout.decimal;
  report.time_column = layout.time_column;
  report.amplitude_column = layout.amplitude_column;
  history.sample_count = 0;
  history.last = -1;
  Source source = {
      input_file, static_cast<std::size_t>(chunk_size), TextEncoding::plain, false, false, false, 0,
      0};
  Text text = read_first(source);
  // The first lines, appended to until there are enough of them.
  while (!source.ended &&
         static_cast<std::size_t>(text.end - text.cursor) < FIRST_BYTES_LOOKED_AT &&
         first_lines_in(text, false).count < FIRST_LINES_LOOKED_AT)
    text = read_more(source, text);
  report.encoding = source.encoding;
  const FirstLines first = first_lines_in(text, source.ended);
  if (first.count == 0 && first.all) {
    report.end = TableEnd::nothing;
    return !source.failed;
  }
  auto undecided = [&report, &source] {
    report.end = TableEnd::cannot_tell;
    return !source.failed;
  };
  if (source.encoding == TextEncoding::plain || source.encoding == TextEncoding::utf8_mark) {
    for (int l = 0; l < first.count; ++l) {
      if (holds(first.lines[l], '\0')) {
        report.undecided = Undecided::nul_bytes;
        return undecided();
      }
    }
  }
  if (layout.separator == CellSeparator::found && !find_separator(first, report))
    return undecided();
  RowRule rule = {separator_char(report.separator), layout.time_column - 1,
                  layout.amplitude_column - 1, layout.two_cells_only};
  Mark mark = layout.decimal == DecimalMark::comma   ? Mark::comma
              : layout.decimal == DecimalMark::point ? Mark::point
                                                     : Mark::undecided;
  if (layout.decimal == DecimalMark::found) {
    if (report.separator == CellSeparator::comma) {
      mark = Mark::point;
    } else if (!find_mark(first, rule, mark, report)) {
      return undecided();
    }
  }
  // The titles: the lines before the first row.
  std::int64_t first_row_line = 1;
  if (layout.titles) {
    int l = 0;
    for (; l < first.count; ++l) {
      Mark trial = mark;
      Row row;
      Fault fault;
      if (read_row(first.lines[l], rule, trial, row, fault)) break;
      report.titles_hold_numbers =
          report.titles_hold_numbers || holds_a_number(first.lines[l], rule, mark);
    }
    if (l == first.count) {
      report.title_lines = first.count ? first.numbers[first.count - 1] : 0;
      if (first.all) {
        report.end = TableEnd::no_rows;
        return !source.failed;
      }
      report.undecided = Undecided::no_row_in_first;
      return undecided();
    }
    first_row_line = first.numbers[l];
    report.title_lines = first_row_line - 1;
  }

  std::int32_t count = 0;
  std::int64_t number = 0;
  bool skipping_long_line = false;
  report.end = TableEnd::whole;
  auto bad_line = [&](Line line, Fault fault) {
    if (!layout.skip_bad_lines) {
      keep_bad_line(report.bad, number, line, fault);
      report.end = TableEnd::stopped;
      return false;
    }
    if (report.skipped == 0) keep_bad_line(report.bad, number, line, fault);
    if (report.skipped < SKIPPED_LINES_SHOWN) report.skipped_at[report.skipped] = number;
    ++report.skipped;
    return true;
  };
  for (;;) {
    const char* next;
    const Line line = line_at(text.cursor, text.end, source.ended, next);
    if (next == nullptr) {
      if (text.end - text.cursor > LONGEST_LINE) {
        // The line goes on beyond what a row can be: told by its start,
        // and skipped to its end where bad lines are skipped.
        if (!skipping_long_line) {
          ++number;
          if (!bad_line({text.cursor, text.end}, {NotARow::too_long, 0})) break;
          skipping_long_line = true;
        }
        text.cursor = text.end;
      }
      text = read_more(source, text);
      continue;
    }
    text.cursor = next;
    if (skipping_long_line) {
      skipping_long_line = false;
      continue;
    }
    if (line.begin == next && next == text.end) break;  // the input's end
    ++number;
    if (number < first_row_line) continue;
    if (is_blank_line(line)) continue;
    Row row;
    Fault fault;
    if (!read_row(line, rule, mark, row, fault)) {
      if (!bad_line(line, fault)) break;
      continue;
    }
    if (layout.time_from_start) {
      if (count == 0) first_time = row.time_text;
      if (!decimal_difference(row.time_text.bytes, row.time_text.length, first_time.bytes,
                              first_time.length, row.time)) {
        if (!bad_line(line, {NotARow::too_many_digits, layout.time_column})) break;
        continue;
      }
    }
    if (count == history.capacity) {
      if (count == history.limit) {
        report.end = TableEnd::limit_reached;
        break;
      }
      if (history.make_room == nullptr || !history.make_room(history)) {
        report.end = TableEnd::out_of_room;
        break;
      }
    }
    history.time[count] = row.time;
    history.amplitude[count] = row.amplitude;
    history.unfiltered_amplitude[count] = row.amplitude;
    ++count;
  }
  if (layout.decimal == DecimalMark::found) report.decimal = decimal_of(mark);
  history.sample_count = count;
  history.last = count - 1;
  return !source.failed;
}
