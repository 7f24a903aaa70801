// Loading: the tool's reader against a plain strtod loop and a plain
// std::from_chars loop, all on the same 2,000,000-line signal text, in MB/s
// of text; the reader's short paths against its general scan alone, on the
// same text; and the two ways of bringing the text's bytes in from a file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "blanks.h"
#include "number_reader.h"
#include "result_lines.h"
#include "signal_text.h"
#include "time_history.h"

namespace {

// Three arrays of 2,000,000 doubles: too big for the stack, and the tool
// keeps its own in static storage too.
FixedSamples loaded_history_samples;
TimeHistory loaded_history = history_in(loaded_history_samples);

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
    LoadReport report;
    read_time_history(loaded_history, File{memory_file}, report);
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

// Skips the blanks before a number; false when none follows.
bool skip_blanks_then(const char*& cursor, const char* end) {
  while (cursor < end && is_blank(*cursor)) ++cursor;
  return cursor < end;
}

// The second baseline: std::from_chars, which in GCC 12 is fast_float's
// algorithm (Eisel-Lemire with an exact fallback). It neither skips blanks
// nor takes a leading plus, so the blanks are skipped first; the signal
// text has no leading plus.
void BM_load_from_chars_baseline(benchmark::State& state) {
  load_in_memory(state, [](const char*& cursor, const char* end, double& value) {
    if (!skip_blanks_then(cursor, end)) return false;
    const std::from_chars_result read = std::from_chars(cursor, end, value);
    cursor = read.ptr;
    return read.ec == std::errc{};
  });
}

// The layer of short paths (number_reader_short.h) against the general
// scan it sits on, each in the loop above: what the short paths save. The
// general scan, like the loader, needs the blanks skipped first.
void BM_load_in_memory_short_paths(benchmark::State& state) {
  load_in_memory(state, [](const char*& cursor, const char* end, double& value) {
    return skip_blanks_then(cursor, end) && take_number(cursor, end, value) == ScanStatus::number;
  });
}

void BM_load_in_memory_general_scan(benchmark::State& state) {
  load_in_memory(state, [](const char*& cursor, const char* end, double& value) {
    if (!skip_blanks_then(cursor, end)) return false;
    const NumberScan scan = scan_number_general(cursor, end);
    cursor = scan.next;
    value = scan.value;
    return scan.status == ScanStatus::number;
  });
}

// How the text went into its file: as the tool writes its result files,
// in pieces of the writer's buffer, or with one write. That decides how
// the page cache holds the file, and with that what a mapping of it costs.
enum class Written { in_pieces, at_once };

// The text in an unnamed file of the folder the benchmark runs in (so on
// that folder's file system, and in the page cache once written); -1 when
// none can be made there.
int signal_disk_file(Written written) {
  const auto make = [](std::size_t largest_piece) {
    const int file = open(".", O_TMPFILE | O_RDWR, 0600);
    const std::string& text = shared_signal_text();
    for (std::size_t done = 0; file >= 0 && done < text.size();) {
      const std::size_t piece = std::min(text.size() - done, largest_piece);
      if (write(file, text.data() + done, piece) != static_cast<ssize_t>(piece)) std::abort();
      done += piece;
    }
    return file;
  };
  static const int in_pieces = make(OUTPUT_BUFFER_SIZE);
  static const int at_once = make(shared_signal_text().size());
  return written == Written::in_pieces ? in_pieces : at_once;
}

// One byte of every cache line, so that each way brings in the bytes and
// no more: summed, so that no read can be left out.
std::uint64_t sum_of_lines(const char* bytes, std::size_t length) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < length; i += 64) sum += static_cast<unsigned char>(bytes[i]);
  return sum;
}

// The loader's way: read() copies each chunk into one buffer.
void BM_input_bytes_read_in_chunks(benchmark::State& state, Written written) {
  const int file = signal_disk_file(written);
  if (file < 0) return state.SkipWithError("no unnamed file can be made in this folder");
  static char chunk[INPUT_CHUNK_SIZE];
  for (auto _ : state) {
    std::uint64_t sum = 0;
    ssize_t got;
    for (off_t offset = 0; (got = pread(file, chunk, sizeof chunk, offset)) > 0; offset += got)
      sum += sum_of_lines(chunk, static_cast<std::size_t>(got));
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(shared_signal_text().size()));
}

// The way the loader does not take: a mapping saves the copy, and pays a
// page fault for each page (or group of pages) instead.
void BM_input_bytes_mapped(benchmark::State& state, Written written) {
  const int file = signal_disk_file(written);
  if (file < 0) return state.SkipWithError("no unnamed file can be made in this folder");
  const std::size_t length = shared_signal_text().size();
  for (auto _ : state) {
    void* const mapped = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file, 0);
    if (mapped == MAP_FAILED) std::abort();
    benchmark::DoNotOptimize(sum_of_lines(static_cast<const char*>(mapped), length));
    munmap(mapped, length);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(length));
}

}  // namespace

BENCHMARK(BM_load_read_time_history)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_strtod_baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_from_chars_baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_in_memory_short_paths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_in_memory_general_scan)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_input_bytes_read_in_chunks, written_in_pieces, Written::in_pieces)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_input_bytes_mapped, written_in_pieces, Written::in_pieces)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_input_bytes_read_in_chunks, written_at_once, Written::at_once)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_input_bytes_mapped, written_at_once, Written::at_once)
    ->Unit(benchmark::kMillisecond);
