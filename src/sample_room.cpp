#include "sample_room.h"

#include <algorithm>
#include <cstddef>

#include "memory.h"

namespace {

// Each array's share of the reservation: whole blocks, so that every array
// and every block of it starts on a page of its own.
std::size_t samples_spaced(std::int32_t samples) {
  const std::size_t block = SAMPLES_PER_BLOCK;
  return (static_cast<std::size_t>(samples) + block - 1) / block * block;
}

std::size_t bytes_for(std::int32_t samples) { return samples_spaced(samples) * 3 * sizeof(double); }

// The arrays lie one after the other in one reservation: time, amplitude,
// unfiltered amplitude.
bool make_room_for_a_block(TimeHistory& history) {
  const std::int32_t more = std::min(SAMPLES_PER_BLOCK, history.limit - history.capacity);
  if (more <= 0) return false;
  const std::size_t length = static_cast<std::size_t>(more) * sizeof(double);
  for (double* column : {history.time, history.amplitude, history.unfiltered_amplitude})
    if (!commit_memory(column + history.capacity, length)) return false;
  history.capacity += more;
  return true;
}

}  // namespace

bool reserve_history(TimeHistory& history, std::int32_t limit) {
  // Halved until the system grants it, as a limit on address space may
  // hold a run below what memory could back.
  for (std::int32_t most = limit;; most = std::max(most / 2, SAMPLES_PER_BLOCK)) {
    void* const start = reserve_address_space(bytes_for(most));
    if (start != nullptr) {
      double* const columns = static_cast<double*>(start);
      const std::size_t spacing = samples_spaced(most);
      history = {columns,
                 columns + spacing,
                 columns + 2 * spacing,
                 0,
                 most,
                 make_room_for_a_block,
                 start,
                 0,
                 -1};
      return true;
    }
    if (most <= SAMPLES_PER_BLOCK) return false;
  }
}

void release_history(TimeHistory& history) {
  if (history.room != nullptr) release_address_space(history.room, bytes_for(history.limit));
  history.room = nullptr;
  history.capacity = 0;
}
