#pragma once

#include <cstdint>

#include "platform.h"

// The samples of one run. The dialogue holds them in fixed arrays for the
// whole run (FixedSamples), so that it never allocates; a run from the
// command line has room made as loading fills it, up to any length the
// counts can take.

inline constexpr std::int32_t MAX_SAMPLES = 2'000'000;
// The most samples a history can hold at all: its counts are 32-bit.
inline constexpr std::int32_t MOST_SAMPLES = 2'147'483'647;

// The loader reads its input in chunks of this many bytes, into a buffer
// that also keeps the unread rest of the chunk before (MAX_NUMBER_TEXT).
inline constexpr int INPUT_CHUNK_SIZE = 1 << 20;

struct TimeHistory;

// Makes room for more samples: raises `capacity` (never beyond `limit`),
// the arrays staying where they are; false when no more room can be had.
using MakeRoom = bool (*)(TimeHistory& history);

struct TimeHistory {
  double* time;                  // seconds; never changed after loading
  double* amplitude;             // filtered in place
  double* unfiltered_amplitude;  // the loaded amplitudes, kept for the residual
  std::int32_t capacity;         // samples the arrays have room for now
  std::int32_t limit;            // the most they may ever hold: loading stops there
  MakeRoom make_room;            // nullptr where the room is fixed
  void* room;                    // what make_room keeps of its own
  std::int32_t sample_count;
  std::int32_t last;  // sample_count - 1; -1 when nothing was loaded
};

// The dialogue's samples: three fixed arrays of MAX_SAMPLES, 48 MB, kept in
// static storage by whoever holds them.
struct FixedSamples {
  double time[MAX_SAMPLES];
  double amplitude[MAX_SAMPLES];
  double unfiltered_amplitude[MAX_SAMPLES];
};

// A history over `samples`, empty, with room for MAX_SAMPLES and no more.
TimeHistory history_in(FixedSamples& samples);

// How loading ended, so that the user can be told when the input held more
// than was loaded: the loading rules stop without a word. The input's first
// bytes are kept too, copied once from the first chunk: a header line, its
// separators and columns show in the first lines, and a hint that converts
// the file must be right for them.
inline constexpr int STOP_TEXT_ROOM = 24;
inline constexpr int FIRST_BYTES_ROOM = 4096;
struct LoadReport {
  char first_bytes[FIRST_BYTES_ROOM];
  int first_bytes_length;
  bool first_bytes_whole;          // ... and they are the whole input
  bool stopped_at_text;            // loading stopped at text that is not a number, here:
  std::int64_t stop_line;          // counted from 1
  char stop_text[STOP_TEXT_ROOM];  // the first bytes there, up to the line's end
  int stop_text_length;
  bool more_than_fits;          // `limit` samples were loaded and more text was read already
  bool out_of_room;             // no more room could be made before the input ended
  bool last_amplitude_missing;  // the last time had no amplitude: it was taken as 0.0
};

// Loads time and amplitude pairs from `input_file` (read as bytes) until the
// input ends, a time cannot be read, or the history is full: `limit`
// samples are stored, or no more room can be made. A
// pair whose amplitude cannot be read still counts, with amplitude 0.0, and
// is the last one loaded unless the text that follows begins a new pair.
// Returns false when reading the file failed: what was loaded is then not
// what the file holds, and must not be taken for it. The file stays open:
// its opener closes it. `report` tells how loading ended; nothing is read
// beyond where it stopped to tell it.
bool read_time_history(TimeHistory& history, File input_file, LoadReport& report);

// The same loader reading chunks of `chunk_size` bytes (MAX_NUMBER_TEXT to
// INPUT_CHUNK_SIZE) instead, so that a test can put numbers across a chunk
// boundary with a small file.
bool read_time_history_in_chunks(TimeHistory& history, File input_file, int chunk_size,
                                 LoadReport& report);
