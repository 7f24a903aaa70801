#pragma once

#include <cstdint>

#include "platform.h"

// The samples of one run, held in fixed arrays for the whole run so that
// loading, filtering and writing never allocate.

inline constexpr std::int32_t MAX_SAMPLES = 2'000'000;

// The loader reads its input in chunks of this many bytes, into a buffer
// that also keeps the unread rest of the chunk before (MAX_NUMBER_TEXT).
inline constexpr int INPUT_CHUNK_SIZE = 1 << 20;

struct TimeHistory {
  double time[MAX_SAMPLES];                  // seconds; never changed after loading
  double amplitude[MAX_SAMPLES];             // filtered in place
  double unfiltered_amplitude[MAX_SAMPLES];  // the loaded amplitudes, kept for the residual
  std::int32_t sample_count;
  std::int32_t last;  // sample_count - 1; -1 when nothing was loaded
};

// Loads time and amplitude pairs from `input_file` (read as bytes) until the
// input ends, a time cannot be read, or MAX_SAMPLES samples are stored. A
// pair whose amplitude cannot be read still counts, with amplitude 0.0, and
// is the last one loaded unless the text that follows begins a new pair.
// Returns false when reading the file failed: what was loaded is then not
// what the file holds, and must not be taken for it. The file stays open:
// its opener closes it.
bool read_time_history(TimeHistory& history, File input_file);

// The same loader reading chunks of `chunk_size` bytes (MAX_NUMBER_TEXT to
// INPUT_CHUNK_SIZE) instead, so that a test can put numbers across a chunk
// boundary with a small file.
bool read_time_history_in_chunks(TimeHistory& history, File input_file, int chunk_size);
