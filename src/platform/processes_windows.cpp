// A batch's children on Windows: not built yet.

#include "processes.h"

int usable_cores() { return 1; }
void catch_interruptions_for_batch() {}
bool interruption_came() { return false; }
void end_as_interrupted() {
  for (;;) {
  }
}
bool start_child(const std::vector<std::string>&, ChildTool&) { return false; }
int wait_for_children(ChildTool*, int, char*, std::size_t, std::ptrdiff_t&) { return -1; }
int end_of_child(ChildTool&) { return 0; }
