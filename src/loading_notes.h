#pragma once

#include <cstddef>
#include <cstdint>

#include "delimited_text.h"
#include "platform.h"
#include "time_history.h"

// Notes on standard error about what loading found. The loading rules stop
// at the first text that is not a number, take numbers in pairs whatever the
// lines hold, and cut at MAX_SAMPLES without a word, and the report's last=
// is easy to miss: a header line, commas, a byte-order mark or a third
// column would otherwise look like a completed run. Nothing is said of an
// input that loaded whole as two columns of times and amplitudes whose
// detail the result files show.

// The run the notes give commands for: the input's name as typed, the
// results', and what the command line takes to make the same run, so that
// the user's next step is the run they meant, on their own files.
struct RunForNotes {
  const char* input;
  const char* filtered;
  const char* residual;
  std::int32_t window;
  std::int32_t passes;  // as typed: below 0, no pass, as 0
  const char* options;  // the command line's options the run had, "" for the dialogue
};

// What loading left out, and why: where it stopped when the input held
// more, what commonly causes that, and the commands that read such a file
// as it is or convert it; an input that held nothing; first lines of
// other than two numbers; a cut at MAX_SAMPLES; and a last time whose
// amplitude was missing or not read.
void tell_what_loading_left(const LoadReport& report, const TimeHistory& history,
                            const RunForNotes& run);

// What the loaded values mean for the run: times that go back, repeat, or
// jump by more than twice their usual step (the window counts samples, not
// seconds; the jitter of real data loggers stays below that and is not
// mentioned), times that vary by less than the result files' digits show
// (with the commands that count them from the first), and amplitudes that
// do. `report` tells what the input's first lines held.
void tell_about_time_steps(const TimeHistory& history, const LoadReport& report,
                           const RunForNotes& run);

// What reading delimited text left out or had to guess (delimited_text.h):
// nothing for a clean read.
void tell_what_table_loading_left(const TableReport& report, const TimeHistory& history,
                                  const RunForNotes& run);

// The system's reason why the input could not be read.
void tell_read_failure(const char* name, int error);

// The rules behind the notes, each a plain function of the data, so that
// each is tested alone.

enum class TextMark { none, utf8, utf16_little_endian, utf16_big_endian };

// What a comma on the first data lines is: none there, a separator between
// numbers, a decimal comma, or either as far as the lines tell.
enum class CommaRole { none, separator, decimal, unknown };

// The shape of an input as its first lines show it.
struct FirstLines {
  TextMark mark;
  bool header;           // the first line (after a mark) begins with a letter
  CommaRole comma;       // on the data lines: those after a header
  bool semicolons;       // between the numbers of the data lines
  int numbers_per_line;  // on every complete data line once converted; 0 if they differ
  // The numbers taken in pairs give times that increase in even steps, as
  // lines of a time and an amplitude each, or of several pairs, would.
  bool pairs_look_like_times;
  // Each data line begins with a time of digits, with at most six after a
  // point: what a command that counts times from the first takes.
  bool plain_decimal_times;
};

// Looks at the first complete lines of `bytes`, the input's first `length`
// bytes (all of it when `whole_input`).
FirstLines look_at_first_lines(const char* bytes, std::size_t length, bool whole_input);

enum class StopCause { unknown, mark, header, separators };

// What most likely made loading stop at text on the input's first line,
// with `loaded` samples before it.
StopCause likely_cause(const LoadReport& report, std::int32_t loaded);

// One line of help, without its line end.
struct NoteText {
  char text[4096];
};

// Lines of help, in the order they are told.
struct NoteLines {
  NoteText line[4];
  int count;
};

// What the first lines hold when loading stopped on the first line for
// `cause`, how the command line reads the file as it is, and the command
// that converts it (two of each where the commas' role is unknown), for
// `run` and the user's `commands`.
NoteLines first_line_advice(const FirstLines& first, StopCause cause, const RunForNotes& run,
                            UsersCommands commands);

// The note for first lines of one number, or of three or more, that the
// pairs would mix up, with the commands that read or convert the file; no
// line where there is none.
NoteLines columns_note(const FirstLines& first, const RunForNotes& run, UsersCommands commands);

// How to go on past a line that stopped loading in the middle: skip such
// lines on the command line, or keep only the lines of two numbers.
NoteLines going_on_advice(const FirstLines& first, const RunForNotes& run, UsersCommands commands);

// How to count epoch times from the first: on the command line, and where
// the first lines show times of digits with a point, with a command that
// subtracts in decimal text.
NoteLines time_offset_advice(const FirstLines& first, const RunForNotes& run,
                             UsersCommands commands);

// What the notes on delimited text say, each line as it is told.
NoteLines table_notes(const TableReport& report, std::int32_t loaded, const RunForNotes& run,
                      UsersCommands commands);

// How the times step: the counts of steps that go back, repeat, or jump by
// more than twice the usual step, the sample where the first of them ends,
// and the times' range.
struct TimeSteps {
  std::int64_t back;
  std::int64_t repeated;
  std::int64_t jumps;
  std::int32_t first_uneven;  // meaningful where one of the counts is not 0
  double usual;               // the median of up to a thousand steps spread over the record
  double lowest;
  double highest;
};

// The steps of `time[0]` to `time[last]`; none counted for fewer than two
// steps, which have no usual step to compare with.
TimeSteps count_time_steps(const double* time, std::int32_t last);

// The unit of the last of `digits` significant digits at `magnitude`, as
// the result files write it; zero and infinities are returned as they are.
double last_digit_unit(double magnitude, int digits);

// About how many distinct times the result's 8 digits show for the times
// of `steps`, where their usual step is below a unit of the last digit at
// the largest time; 0 where it is not (the times show as they are).
std::int64_t distinct_times_shown(const TimeSteps& steps, std::int32_t sample_count);

struct ValueRange {
  double lowest;
  double highest;
};
ValueRange range_of(const double* values, std::int32_t last);

// Whether amplitudes that vary have a range below a unit of the result's
// 6th digit at their largest magnitude, so that it cannot show them.
bool amplitudes_vary_below_digits(ValueRange amplitudes);
