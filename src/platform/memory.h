#pragma once

#include <cstddef>

// Memory for samples whose number is not known before they are read: a
// block of address space is reserved at once for the most there may be,
// and backed by memory only as it fills, so that the arrays never move and
// are never copied as they grow, and a short input costs only what it
// uses. Each platform implements it in its memory file (memory_posix.cpp,
// memory_windows.cpp).

// Reserves `bytes` of address space, none of it usable yet; nullptr where
// the system will not reserve that much.
void* reserve_address_space(std::size_t bytes);

// Makes `bytes` at `start`, inside a reservation, usable; false where the
// system has no memory to back them.
bool commit_memory(void* start, std::size_t bytes);

// Gives a reservation back, with whatever was committed in it.
void release_address_space(void* start, std::size_t bytes);
