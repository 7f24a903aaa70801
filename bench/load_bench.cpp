// Loading: the tool's reader against a plain strtod loop and a plain
// std::from_chars loop, all on the same 2,000,000-line signal text, in MB/s
// of text.

#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>

#include "number_reader.h"
#include "signal_text.h"
#include "time_history.h"

namespace {

// Three arrays of 2,000,000 doubles: too big for the stack, and the tool
// keeps its own in static storage too.
TimeHistory loaded_history;

const std::string& shared_signal_text() {
  static const std::string text = signal_text();
  return text;
}

// The text in an in-memory file, so the reader gets a descriptor as it does
// in the tool, without a disk in the measurement.
int signal_memory_file() {
  static const int file = [] {
    const std::string& text = shared_signal_text();
    const int created = memfd_create("tarnvale_signal", 0);
    if (created < 0 ||
        write(created, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      std::abort();
    return created;
  }();
  return file;
}

void BM_load_read_time_history(benchmark::State& state) {
  const int memory_file = signal_memory_file();
  for (auto _ : state) {
    lseek(memory_file, 0, SEEK_SET);
    read_time_history(loaded_history, File{memory_file});
    benchmark::ClobberMemory();
  }
  if (loaded_history.sample_count != SIGNAL_SAMPLES) state.SkipWithError("not every sample loaded");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(shared_signal_text().size()));
}

// The baselines work on the text in memory, so they are spared the read()
// copies the tool's reader makes: a comparison in their favour. Each loads
// the pairs with `read_number(cursor, end, value)`, which moves `cursor`
// past one number and tells whether there was one.
template <typename ReadNumber>
void load_in_memory(benchmark::State& state, ReadNumber read_number) {
  const std::string& text = shared_signal_text();
  const char* const end = text.data() + text.size();
  std::int32_t count = 0;
  for (auto _ : state) {
    const char* cursor = text.c_str();
    count = 0;
    while (count < MAX_SAMPLES) {
      double time;
      double amplitude;
      if (!read_number(cursor, end, time) || !read_number(cursor, end, amplitude)) break;
      loaded_history.time[count] = time;
      loaded_history.amplitude[count] = amplitude;
      loaded_history.unfiltered_amplitude[count] = amplitude;
      ++count;
    }
    benchmark::ClobberMemory();
  }
  if (count != SIGNAL_SAMPLES) state.SkipWithError("not every sample loaded");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_load_strtod_baseline(benchmark::State& state) {
  load_in_memory(state, [](const char*& cursor, const char*, double& value) {
    char* next = nullptr;
    value = std::strtod(cursor, &next);
    const bool read = next != cursor;
    cursor = next;
    return read;
  });
}

// The second baseline: std::from_chars, which in GCC 12 is fast_float's
// algorithm (Eisel-Lemire with an exact fallback). It neither skips blanks
// nor takes a leading plus, so the blanks are skipped first; the signal
// text has no leading plus.
void BM_load_from_chars_baseline(benchmark::State& state) {
  load_in_memory(state, [](const char*& cursor, const char* end, double& value) {
    while (cursor < end && is_input_blank(*cursor)) ++cursor;
    const std::from_chars_result read = std::from_chars(cursor, end, value);
    cursor = read.ptr;
    return read.ec == std::errc{};
  });
}

}  // namespace

BENCHMARK(BM_load_read_time_history)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_strtod_baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_from_chars_baseline)->Unit(benchmark::kMillisecond);
