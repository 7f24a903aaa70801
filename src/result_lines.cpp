#include "result_lines.h"

#include <cstring>

#include "number_form.h"

namespace {

// The longest line: two numbers, the separator and the line end.
constexpr int LONGEST_LINE = 2 * NUMBER_FORM_MAX + 8;

// Result files are text files of the tool's home system: a line ends with a
// carriage return and a line feed, whatever this system's convention is.
constexpr char LINE_END[] = " \r\n";
constexpr char SEPARATOR[] = " \t ";
// Room for a time's text: sign, eight digits, point and "e+000" take 15 bytes.
constexpr int TIME_TEXT_ROOM = 16;

// Hands the buffer to the file. After a failure the file takes nothing
// more; the lines keep being made, and dropped, so that the other file is
// still written whole.
void flush(ResultBuffer& buffer) {
  if (buffer.length > 0)
    write_result_bytes(*buffer.file, buffer.bytes, static_cast<std::size_t>(buffer.length));
  buffer.length = 0;
}

void start_buffer(ResultBuffer& buffer, ResultFile& file) {
  buffer.file = &file;
  buffer.length = 0;
}

char* append(char* out, const char* text, std::size_t length) {
  std::memcpy(out, text, length);
  return out + length;
}

// Makes room for one more line.
char* line_start(ResultBuffer& buffer) {
  if (buffer.length > OUTPUT_BUFFER_SIZE - LONGEST_LINE) flush(buffer);
  return buffer.bytes + buffer.length;
}

// Writes the separator, the value and the line end after a line's time.
void end_line(ResultBuffer& buffer, char* out, double value) {
  out = append(out, SEPARATOR, sizeof SEPARATOR - 1);
  out += format_exponent(value, VALUE_DIGITS, out);
  out = append(out, LINE_END, sizeof LINE_END - 1);
  buffer.length = static_cast<int>(out - buffer.bytes);
}

// Writes sample i's line to each file.
void write_lines(ResultLines& writer, std::int32_t i) {
  char* const filtered_line = line_start(writer.filtered);
  char* const residual_line = line_start(writer.residual);
  // A line's time is the same in both files: it is formatted once, and
  // copied only after the filtered value, so that the copy's load does not
  // wait on the bytes just stored. The copy is a fixed 16 bytes (the
  // longest time text is 15), which what follows overwrites.
  static_assert(TIME_TEXT_ROOM >= 1 + TIME_DIGITS + 1 + 5);
  const TimeHistory& history = *writer.history;
  const int time_length = format_exponent(history.time[i], TIME_DIGITS, filtered_line);
  end_line(writer.filtered, filtered_line + time_length, history.amplitude[i]);
  std::memcpy(residual_line, filtered_line, TIME_TEXT_ROOM);
  end_line(writer.residual, residual_line + time_length,
           history.unfiltered_amplitude[i] - history.amplitude[i]);
}

void write_lines_of(void* writer, std::int32_t i) {
  write_lines(*static_cast<ResultLines*>(writer), i);
}

}  // namespace

SampleFinished write_results(ResultLines& writer, const TimeHistory& history, ResultFile& filtered,
                             ResultFile& residual) {
  writer.history = &history;
  start_buffer(writer.filtered, filtered);
  start_buffer(writer.residual, residual);
  return {write_lines_of, &writer};
}

void end_results(ResultLines& writer) {
  flush(writer.filtered);
  flush(writer.residual);
  writer.history = nullptr;
}
