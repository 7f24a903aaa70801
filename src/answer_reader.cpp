#include "answer_reader.h"

#include "blanks.h"

namespace {

constexpr char END_OF_INPUT_KEY = 0x1A;  // Ctrl-Z

// `c` is a byte as peek returns it, not the end of input.
bool is_answer_blank(int c) { return is_blank(static_cast<char>(c)); }

// Reads the next chunk: a whole line from a terminal, up to the buffer's
// size from a pipe or file. A carriage return needs no translation: it is
// blank to every answer, and the line feed after it ends the line.
bool refill(AnswerReader& reader) {
  if (reader.ended) return false;
  // A read error ends the answers like the end of the input.
  const std::ptrdiff_t got = read_file(reader.input_file, reader.buffer, ANSWER_BUFFER_SIZE);
  if (got <= 0) {
    if (got < 0) reader.read_error = last_system_error();
    reader.ended = true;
    return false;
  }
  reader.position = 0;
  reader.length = static_cast<int>(got);
  return true;
}

// The next byte without consuming it, or -1 once the input has ended.
int peek(AnswerReader& reader) {
  if (reader.ended) return -1;
  if (reader.position == reader.length && !refill(reader)) return -1;
  const char c = reader.buffer[reader.position];
  if (c == END_OF_INPUT_KEY && reader.at_line_start) {
    reader.ended = true;
    return -1;
  }
  return static_cast<unsigned char>(c);
}

void consume(AnswerReader& reader) {
  reader.at_line_start = reader.buffer[reader.position] == '\n';
  ++reader.position;
}

// Skips blanks; returns the first other byte, or -1 at the end of input.
int skip_blanks(AnswerReader& reader) {
  int c;
  while ((c = peek(reader)) != -1 && is_answer_blank(c)) consume(reader);
  return c;
}

}  // namespace

void start_answers(AnswerReader& reader, File input_file) {
  reader.input_file = input_file;
  reader.position = 0;
  reader.length = 0;
  reader.at_line_start = true;
  reader.ended = false;
  reader.read_error = 0;
}

Answer read_token(AnswerReader& reader, char* token, int capacity, int& length) {
  length = 0;
  int c = skip_blanks(reader);
  if (c == -1) return Answer::ended;
  bool fits = true;
  // A token longer than the room is consumed whole, so that its tail does
  // not answer the next prompt.
  for (; c != -1 && !is_answer_blank(c); c = peek(reader)) {
    if (length < capacity - 1) {
      token[length++] = static_cast<char>(c);
    } else {
      fits = false;
    }
    consume(reader);
  }
  token[length] = '\0';
  return fits ? Answer::given : Answer::too_long;
}

Answer read_integer(AnswerReader& reader, std::int32_t& value) {
  int c = skip_blanks(reader);
  if (c == -1) return Answer::ended;
  const bool negative = c == '-';
  if (c == '-' || c == '+') {
    consume(reader);
    c = peek(reader);
    if (c == -1) return Answer::ended;
  }
  if (c < '0' || c > '9') return Answer::not_a_number;
  std::uint32_t magnitude = 0;  // wraps modulo 2^32, as the C runtime's conversion does
  for (; c >= '0' && c <= '9'; c = peek(reader)) {
    magnitude = magnitude * 10u + static_cast<std::uint32_t>(c - '0');
    consume(reader);
  }
  if (negative) magnitude = 0u - magnitude;
  value = static_cast<std::int32_t>(magnitude);
  return Answer::given;
}

void discard_line(AnswerReader& reader) {
  int c;
  while ((c = peek(reader)) != -1) {
    consume(reader);
    if (c == '\n') return;
  }
}

bool more_on_this_line(const AnswerReader& reader) {
  for (int i = reader.position; i < reader.length && reader.buffer[i] != '\n'; ++i)
    if (!is_answer_blank(static_cast<unsigned char>(reader.buffer[i]))) return true;
  return false;
}

int rest_of_line(const AnswerReader& reader, char* text, int capacity) {
  int i = reader.position;
  while (i < reader.length && reader.buffer[i] != '\n' &&
         is_answer_blank(static_cast<unsigned char>(reader.buffer[i])))
    ++i;
  int length = 0;
  for (; i < reader.length && reader.buffer[i] != '\n' && length < capacity - 1; ++i)
    text[length++] = reader.buffer[i];
  // A carriage return before the line feed is no part of what was typed.
  while (length > 0 && is_answer_blank(static_cast<unsigned char>(text[length - 1]))) --length;
  text[length] = '\0';
  return length;
}
