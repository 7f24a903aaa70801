// Memory as it fills on Windows: reserved address space, committed a block
// at a time. A commit is what counts against the system's commit limit, so
// a run that would need more than there is fails there, at a block.

#include <windows.h>

#include "memory.h"

void* reserve_address_space(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

bool commit_memory(void* start, std::size_t bytes) {
  return VirtualAlloc(start, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void release_address_space(void* start, std::size_t) { VirtualFree(start, 0, MEM_RELEASE); }
