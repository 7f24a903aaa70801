#pragma once

#include <cstdint>

#include "time_history.h"

// Room for the samples of a run from the command line, which has no cut at
// MAX_SAMPLES: an input of any length that memory holds is read whole, up
// to MOST_SAMPLES. Address space for all three arrays is reserved at once
// and backed by memory a block at a time as loading fills it, so that no
// array moves or is copied as it grows: 24 bytes a sample, and at most a
// block more.

// Samples given room at each step: 8 MB an array.
inline constexpr std::int32_t SAMPLES_PER_BLOCK = 1 << 20;

// Makes `history` one whose room grows as loading fills it, up to `limit`
// samples, or fewer where the system will not reserve the address space
// for that many (history.limit says how many). False when not even a
// block's room can be reserved.
bool reserve_history(TimeHistory& history, std::int32_t limit = MOST_SAMPLES);

// Gives the room back.
void release_history(TimeHistory& history);
