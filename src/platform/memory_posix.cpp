// Memory as it fills on POSIX systems: an anonymous mapping without access,
// given access a block at a time. Giving access is what the system counts
// against the memory it promises, so a run that would need more than there
// is fails there, at a block, rather than at a later touch.

#include <sys/mman.h>

#include "memory.h"

void* reserve_address_space(std::size_t bytes) {
  void* const start =
      mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return start == MAP_FAILED ? nullptr : start;
}

bool commit_memory(void* start, std::size_t bytes) {
  if (mprotect(start, bytes, PROT_READ | PROT_WRITE) != 0) return false;
#ifdef MADV_HUGEPAGE
  // Large pages, where the system has them: touching many small pages for
  // the first time costs a good part of a run.
  (void)madvise(start, bytes, MADV_HUGEPAGE);
#endif
  return true;
}

void release_address_space(void* start, std::size_t bytes) { munmap(start, bytes); }
