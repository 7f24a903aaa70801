// The tool as the tests that watch its progress line run it: the released
// entry, with the one setting the released tool keeps fixed taken from the
// environment. TARNVALE_TEST_QUIET_START_MS sets how long a filter run goes
// before the line first shows, so that a test of the line sees it on any
// machine, however fast, instead of hoping the run outlasts a second.

#include <cstdint>
#include <cstdlib>

#include "tarnvale.h"

int main(int argc, char** argv) {
  std::int64_t quiet_start_ns = PROGRESS_QUIET_START_NS;
  if (const char* milliseconds = std::getenv("TARNVALE_TEST_QUIET_START_MS"))
    quiet_start_ns = std::strtoll(milliseconds, nullptr, 10) * 1'000'000;
  std::exit(run_tarnvale(argc, argv, quiet_start_ns));
}
