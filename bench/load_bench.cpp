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

// The baseline works on the text in memory, so it is spared the read()
// copies the tool's reader makes: a comparison in the baseline's favour.
void BM_load_strtod_baseline(benchmark::State& state) {
  const std::string& text = shared_signal_text();
  std::int32_t count = 0;
  for (auto _ : state) {
    const char* cursor = text.c_str();
    char* next = nullptr;
    count = 0;
    while (count < MAX_SAMPLES) {
      const double time = std::strtod(cursor, &next);
      if (next == cursor) break;
      cursor = next;
      const double amplitude = std::strtod(cursor, &next);
      if (next == cursor) break;
      cursor = next;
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

// The second baseline: std::from_chars, which in GCC 12 is fast_float's
// algorithm (Eisel-Lemire with an exact fallback). It neither skips blanks
// nor takes a leading plus, so the loop skips the blanks; the signal text
// has no leading plus. In memory too, like the strtod baseline.
void BM_load_from_chars_baseline(benchmark::State& state) {
  const std::string& text = shared_signal_text();
  const char* const end = text.data() + text.size();
  std::int32_t count = 0;
  for (auto _ : state) {
    const char* cursor = text.data();
    count = 0;
    auto next_number = [&cursor, end](double& value) {
      while (cursor < end && is_input_blank(*cursor)) ++cursor;
      const std::from_chars_result read = std::from_chars(cursor, end, value);
      cursor = read.ptr;
      return read.ec == std::errc{};
    };
    while (count < MAX_SAMPLES) {
      double time;
      double amplitude;
      if (!next_number(time) || !next_number(amplitude)) break;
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

}  // namespace

BENCHMARK(BM_load_read_time_history)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_strtod_baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_from_chars_baseline)->Unit(benchmark::kMillisecond);
