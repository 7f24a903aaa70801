#include "time_history.h"

#include <cstring>

#include "blanks.h"
#include "number_reader.h"

namespace {

// The file is read in chunks into this one buffer; the bytes not yet
// scanned move to its front before the next chunk is appended. The extra
// room holds what is left of the previous chunk, and one byte more the
// sentinel that follows the bytes read.
constexpr std::size_t INPUT_CAPACITY = INPUT_CHUNK_SIZE + MAX_NUMBER_TEXT;
char input_buffer[INPUT_CAPACITY + 1];

// Always stored right after the bytes read: not a blank, so the search for
// the next number stops there at the latest, and needs no test of the end
// for every byte it skips. No scan reads it, since each stops at `end`.
constexpr char SENTINEL = '\0';

struct InputFile {
  File file;
  std::size_t capacity;  // the chunk size and MAX_NUMBER_TEXT, at most INPUT_CAPACITY
  bool ended;
  bool read_failed;
};

// The bytes read and not yet scanned: `cursor` to `end`, in input_buffer.
// The loader keeps them in locals, not in InputFile, so that they stay in
// registers through its loop; only a refill, which is rare, passes them on.
struct Unread {
  const char* cursor;
  const char* end;
};

[[gnu::noinline]] Unread read_more(InputFile& input, Unread unread) {
  const std::size_t kept = static_cast<std::size_t>(unread.end - unread.cursor);
  std::memmove(input_buffer, unread.cursor, kept);
  char* filled = input_buffer + kept;
  char* const limit = input_buffer + input.capacity;
  while (filled < limit) {
    const std::ptrdiff_t got =
        read_file(input.file, filled, static_cast<std::size_t>(limit - filled));
    if (got <= 0) {
      input.ended = true;
      input.read_failed = got < 0;
      break;
    }
    filled += got;
  }
  *filled = SENTINEL;
  return {input_buffer, filled};
}

// Skips blanks; then makes sure a whole number lies ahead unless the file
// has ended. Returns false when nothing but blanks was left.
[[gnu::always_inline]] inline bool reach_next_number(InputFile& input, Unread& unread) {
  for (;;) {
    while (is_blank(*unread.cursor)) ++unread.cursor;
    if (unread.cursor < unread.end || input.ended) break;
    unread = read_more(input, unread);
  }
  if (!input.ended && unread.end - unread.cursor < MAX_NUMBER_TEXT)
    unread = read_more(input, unread);
  return unread.cursor < unread.end;
}

enum class PairStatus { end_of_input, nothing_read, time_only, both };

[[gnu::always_inline]] inline PairStatus read_pair(InputFile& input, Unread& unread, double& time,
                                                   double& amplitude) {
  if (!reach_next_number(input, unread)) return PairStatus::end_of_input;
  const ScanStatus first = take_number(unread.cursor, unread.end, time);
  if (first == ScanStatus::end_of_input) return PairStatus::end_of_input;
  if (first == ScanStatus::not_a_number) return PairStatus::nothing_read;
  if (!reach_next_number(input, unread)) return PairStatus::time_only;
  const ScanStatus second = take_number(unread.cursor, unread.end, amplitude);
  return second == ScanStatus::number ? PairStatus::both : PairStatus::time_only;
}

}  // namespace

bool read_time_history(TimeHistory& history, File input_file) {
  return read_time_history_in_chunks(history, input_file, INPUT_CHUNK_SIZE);
}

bool read_time_history_in_chunks(TimeHistory& history, File input_file, int chunk_size) {
  InputFile input = {input_file, static_cast<std::size_t>(chunk_size) + MAX_NUMBER_TEXT, false,
                     false};
  input_buffer[0] = SENTINEL;
  Unread unread = {input_buffer, input_buffer};
  std::int32_t count = 0;
  while (count < MAX_SAMPLES) {
    double time;
    double amplitude;
    const PairStatus status = read_pair(input, unread, time, amplitude);
    if (status == PairStatus::end_of_input || status == PairStatus::nothing_read) break;
    // A pair cut short gets amplitude 0.0, the value a history in static
    // storage holds before loading, even in a history loaded before.
    if (status == PairStatus::time_only) amplitude = 0.0;
    history.time[count] = time;
    history.amplitude[count] = amplitude;
    history.unfiltered_amplitude[count] = amplitude;
    ++count;
  }
  history.sample_count = count;
  history.last = count - 1;
  return !input.read_failed;
}
