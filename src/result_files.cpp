#include "result_files.h"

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

// The largest result: every sample on a line of the longest kind.
static_assert(static_cast<long long>(MAX_SAMPLES) * LONGEST_LINE <= 0x7FFFFFFF,
              "the count of bytes written must fit a sig_atomic_t");

// Hands the buffer to the file. After a failure the file takes nothing
// more; the lines keep being made, and dropped, so that the other file is
// still written whole.
void flush(ResultBuffer& buffer) {
  if (!buffer.failed && buffer.length > 0) {
    if (buffer.stage == RESULT_UNTOUCHED) {
      // From here on an interruption cuts the file to the lines written.
      buffer.stage = RESULT_WRITING;
      // Old content longer than the first write is cut to its length just
      // before it, so that whatever ends the run from now on, even a kill
      // that no handler sees or a power loss, leaves new lines only, never
      // new lines followed by old ones. Not to zero: ext4 takes that for a
      // file being replaced and writes all of it out when it is closed.
      if (buffer.on_disk && buffer.old_length > buffer.length &&
          !set_file_length(buffer.file, buffer.length))
        buffer.failed = true;
    }
    if (!buffer.failed &&
        write_file(buffer.file, buffer.bytes, static_cast<std::size_t>(buffer.length))) {
      buffer.written = buffer.written + buffer.length;
    } else {
      buffer.failed = true;
    }
  }
  buffer.length = 0;
}

void start_buffer(ResultBuffer& buffer, File file) {
  const FileInfo info = file_info(file);
  buffer.file = file;
  buffer.on_disk = info.kind == FileKind::regular;
  buffer.old_length = info.length;
  buffer.length = 0;
  buffer.failed = false;
  buffer.stage = RESULT_UNTOUCHED;
  buffer.written = 0;
}

// The new content replaced the old from the start; whatever the old one
// held beyond it goes now. After a failed write, the file is cut back to
// the whole lines it took, so no part of a line or of the old content stays.
void finish_buffer(ResultBuffer& buffer) {
  flush(buffer);
  if (buffer.on_disk && !set_file_length(buffer.file, buffer.written)) buffer.failed = true;
  buffer.stage = RESULT_FINAL;
}

void write_line_for(void* writer, std::int32_t i) {
  write_result_line(*static_cast<ResultWriter*>(writer), i);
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

}  // namespace

void begin_results(ResultWriter& writer, const TimeHistory& history, File filtered_file,
                   File residual_file) {
  writer.history = &history;
  start_buffer(writer.filtered, filtered_file);
  start_buffer(writer.residual, residual_file);
}

void write_result_line(ResultWriter& writer, std::int32_t i) {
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

SampleFinished result_line_writer(ResultWriter& writer) { return {write_line_for, &writer}; }

ResultWrite end_results(ResultWriter& writer) {
  finish_buffer(writer.filtered);
  finish_buffer(writer.residual);
  writer.history = nullptr;
  return {writer.filtered.failed, writer.residual.failed};
}

ResultWrite write_results(ResultWriter& writer, const TimeHistory& history, File filtered_file,
                          File residual_file) {
  begin_results(writer, history, filtered_file, residual_file);
  for (std::int32_t i = 0; i <= history.last; ++i) write_result_line(writer, i);
  return end_results(writer);
}
