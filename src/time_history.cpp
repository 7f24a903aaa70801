#include "time_history.h"

#include <algorithm>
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
  std::int64_t lines_passed;  // line ends in the bytes scanned and moved out
};

// The bytes read and not yet scanned: `cursor` to `end`, in input_buffer.
// The loader keeps them in locals, not in InputFile, so that they stay in
// registers through its loop; only a refill, which is rare, passes them on.
struct Unread {
  const char* cursor;
  const char* end;
};

// Counts line ends sixteen bytes at a time: a byte-by-byte count took a
// sixth of the loader's instructions. Each comparison gives -1 in the lanes
// that hold one; the lanes are summed for up to 255 blocks, all a lane can
// count, before they are added up.
std::int64_t line_ends(const char* begin, const char* end) {
  typedef unsigned char Block __attribute__((vector_size(16)));
  constexpr std::ptrdiff_t BLOCK = sizeof(Block);
  constexpr std::ptrdiff_t MOST_BLOCKS_PER_SUM = 255;
  const Block line_end = Block{} + '\n';
  std::int64_t count = 0;
  while (end - begin >= BLOCK) {
    const char* const stop = begin + std::min((end - begin) / BLOCK, MOST_BLOCKS_PER_SUM) * BLOCK;
    // Unsigned, so that a lane counts up to 255 by wrapping 0 - (-1).
    Block lanes = {};
    for (; begin < stop; begin += BLOCK) {
      Block block;
      std::memcpy(&block, begin, sizeof block);
      lanes -= reinterpret_cast<Block>(block == line_end);
    }
    for (int lane = 0; lane < BLOCK; ++lane) count += lanes[lane];
  }
  for (; begin < end; ++begin) count += *begin == '\n';
  return count;
}

[[gnu::noinline]] Unread read_more(InputFile& input, Unread unread) {
  // The lines are counted as the bytes leave the buffer: a report of where
  // loading stopped needs the line, and the buffer forgets.
  input.lines_passed += line_ends(input_buffer, unread.cursor);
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

// `pair_start` is where the pair's first number begins, once there is one.
[[gnu::always_inline]] inline PairStatus read_pair(InputFile& input, Unread& unread, double& time,
                                                   double& amplitude, const char*& pair_start) {
  if (!reach_next_number(input, unread)) return PairStatus::end_of_input;
  pair_start = unread.cursor;
  const ScanStatus first = take_number(unread.cursor, unread.end, time);
  if (first == ScanStatus::end_of_input) return PairStatus::end_of_input;
  if (first == ScanStatus::not_a_number) return PairStatus::nothing_read;
  if (!reach_next_number(input, unread)) return PairStatus::time_only;
  const ScanStatus second = take_number(unread.cursor, unread.end, amplitude);
  return second == ScanStatus::number ? PairStatus::both : PairStatus::time_only;
}

// Where loading stopped at text that is not a number: its line and its
// first bytes, up to the line's end.
void report_stop(LoadReport& report, const InputFile& input, const char* stop, const char* end) {
  report.stopped_at_text = true;
  report.stop_line = input.lines_passed + line_ends(input_buffer, stop) + 1;
  int length = 0;
  while (length < STOP_TEXT_ROOM && stop + length < end && stop[length] != '\n' &&
         stop[length] != '\r')
    ++length;
  std::memcpy(report.stop_text, stop, static_cast<std::size_t>(length));
  report.stop_text_length = length;
}

// Whether the bytes read already hold more than blanks.
bool holds_more(const Unread& unread) {
  for (const char* byte = unread.cursor; byte < unread.end; ++byte)
    if (!is_blank(*byte)) return true;
  return false;
}

}  // namespace

TimeHistory history_in(FixedSamples& samples) {
  return {samples.time,
          samples.amplitude,
          samples.unfiltered_amplitude,
          MAX_SAMPLES,
          MAX_SAMPLES,
          nullptr,
          nullptr,
          0,
          -1};
}

bool read_time_history(TimeHistory& history, File input_file, LoadReport& report) {
  return read_time_history_in_chunks(history, input_file, INPUT_CHUNK_SIZE, report);
}

bool read_time_history_in_chunks(TimeHistory& history, File input_file, int chunk_size,
                                 LoadReport& report) {
  InputFile input = {input_file, static_cast<std::size_t>(chunk_size) + MAX_NUMBER_TEXT, false,
                     false, 0};
  input_buffer[0] = SENTINEL;
  Unread unread = {input_buffer, input_buffer};
  report = {};
  // The first chunk, read before the loop as its first step would, so that
  // its beginning is kept whole.
  unread = read_more(input, unread);
  report.first_bytes_length =
      static_cast<int>(std::min<std::ptrdiff_t>(unread.end - unread.cursor, FIRST_BYTES_ROOM));
  std::memcpy(report.first_bytes, unread.cursor,
              static_cast<std::size_t>(report.first_bytes_length));
  report.first_bytes_whole = input.ended && unread.end - unread.cursor <= FIRST_BYTES_ROOM;
  std::int32_t count = 0;
  PairStatus status = PairStatus::end_of_input;
  const char* pair_start = nullptr;
  for (;;) {
    // The room is looked at only when it is full, so that the loop over
    // the samples that fit tests nothing more than it did with fixed arrays.
    if (count == history.capacity) {
      if (count == history.limit) break;
      if (history.make_room == nullptr || !history.make_room(history)) {
        // Nothing is read beyond here to tell whether more was to come.
        report.out_of_room = holds_more(unread) || !input.ended;
        break;
      }
    }
    double time;
    double amplitude;
    status = read_pair(input, unread, time, amplitude, pair_start);
    if (status == PairStatus::end_of_input || status == PairStatus::nothing_read) break;
    // A pair cut short gets amplitude 0.0, the value a history in static
    // storage holds before loading, even in a history loaded before.
    report.last_amplitude_missing = status == PairStatus::time_only;
    if (status == PairStatus::time_only) amplitude = 0.0;
    history.time[count] = time;
    history.amplitude[count] = amplitude;
    history.unfiltered_amplitude[count] = amplitude;
    ++count;
  }
  history.sample_count = count;
  history.last = count - 1;
  if (status == PairStatus::nothing_read) report_stop(report, input, pair_start, unread.end);
  report.more_than_fits = count == history.limit && holds_more(unread);
  return !input.read_failed;
}
