#include "time_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "number_reader.h"
#include "test_support_files.h"

namespace {

FixedSamples history_samples;  // 48 MB: static, as in the tool
TimeHistory history = history_in(history_samples);

using Samples = std::vector<std::pair<double, double>>;

LoadReport report;

// Loads `bytes` and returns the samples, checking the bookkeeping that every
// load must keep: last, and the unfiltered copy. The loader reads the file
// in chunks of `chunk_size` bytes; the tool's own size unless a test asks
// for a smaller one.
Samples load(const std::string& bytes, int chunk_size = INPUT_CHUNK_SIZE) {
  ScratchFolder folder;
  File file = folder.open_holding("input", bytes);
  if (chunk_size == INPUT_CHUNK_SIZE) {
    // Through the entry point the tool calls, so that it is tested too.
    read_time_history(history, file, report);
  } else {
    read_time_history_in_chunks(history, file, chunk_size, report);
  }
  close_file(file);
  EXPECT_EQ(history.sample_count - 1, history.last);
  Samples samples;
  for (std::int32_t i = 0; i < history.sample_count; ++i) {
    EXPECT_EQ(history.amplitude[i], history.unfiltered_amplitude[i]) << i;
    samples.emplace_back(history.time[i], history.amplitude[i]);
  }
  return samples;
}

TEST(TimeHistory, LayoutOfLinesDoesNotMatter) {
  const Samples three = {{0, 1}, {0.5, 2}, {1.0, 3}};
  for (const char* bytes : {"0 1\n0.5 2\n1.0 3\n", "0 1 0.5 2 1.0 3", "0\n1\n0.5\n2\n1.0\n3\n",
                            "0 1\r\n0.5 2\r\n1.0 3\r\n", "\t 0\v1\f0.5\r2   1.0 3 \n\n\n"})
    EXPECT_EQ(three, load(bytes)) << bytes;
}

TEST(TimeHistory, LoadingEndsWhereATimeCannotBeRead) {
  using namespace std::string_literals;  // for the NUL byte below
  const struct {
    std::string bytes;
    Samples samples;
  } cases[] = {
      {"", {}},
      {" \r\n\t", {}},
      {"time amplitude\n0 1\n", {}},
      {"\xEF\xBB\xBF"
       "0 1\n",
       {}},                            // a byte-order mark is not blank
      {"0 1\n2\n", {{0, 1}, {2, 0}}},  // a single last number: amplitude 0
      {"0,1\n1,2\n", {{0, 0}}},        // a comma cuts the first pair short
      {"1.2.3 4", {{1.2, 0.3}, {4, 0}}},
      {"1-2 3e 4e+ 5", {{1, -2}, {3, 4}, {5, 0}}},  // exponents without digits count as none
      {"3 - 5 6", {{3, 0}, {5, 6}}},                // a lone sign is lost, then reading goes on
      {"3 -x 5 6", {{3, 0}}},
      {"0 1\n\x1a 2 3", {{0, 1}}},  // 0x1A has no end-of-file meaning
      {"0 1 2 3\0 4 5"s, {{0, 1}, {2, 3}}},
      {"0 1 -", {{0, 1}}},
      {"0 1 2 .", {{0, 1}, {2, 0}}},
      {"0x1p3 7", {{0, 0}}},
      {"5 inf", {{5, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.samples, load(c.bytes)) << c.bytes;
}

TEST(TimeHistory, ValuesBeyondTheDoubleRangeSaturate) {
  const Samples samples = load("1e999 -1e999 1e-999 -1e-999 -0 4.9406564584124654e-324");
  ASSERT_EQ(3u, samples.size());
  EXPECT_EQ(std::numeric_limits<double>::infinity(), samples[0].first);
  EXPECT_EQ(-std::numeric_limits<double>::infinity(), samples[0].second);
  EXPECT_EQ(0.0, samples[1].first);
  EXPECT_FALSE(std::signbit(samples[1].first));
  EXPECT_TRUE(std::signbit(samples[1].second));
  EXPECT_TRUE(std::signbit(samples[2].first));
  EXPECT_EQ(std::numeric_limits<double>::denorm_min(), samples[2].second);
}

TEST(TimeHistory, StopsAtTheCapacityAndIgnoresTheRest) {
  std::string bytes;
  for (int i = 0; i < MAX_SAMPLES + 3; ++i) bytes += i == MAX_SAMPLES - 1 ? "7 8\n" : "0 0\n";
  const Samples samples = load(bytes);
  ASSERT_EQ(static_cast<std::size_t>(MAX_SAMPLES), samples.size());
  EXPECT_EQ(MAX_SAMPLES - 1, history.last);
  EXPECT_EQ(std::make_pair(7.0, 8.0), samples.back());
}

// Several megabytes of long numbers and long runs of blanks, so that numbers
// and blank runs straddle the boundaries of the chunks the file is read in.
TEST(TimeHistory, NumbersAcrossChunkBoundariesLoadWhole) {
  std::mt19937 random(2007);
  std::string bytes;
  Samples expected;
  for (int i = 0; bytes.size() < (6u << 20); ++i) {
    const std::string zeros(random() % 340, '0');  // the 349-character budget is never reached
    bytes += zeros + std::to_string(i) + std::string(1 + random() % 3000, i % 2 ? ' ' : '\n');
    bytes += "-" + std::to_string(i) + ".5" + std::string(1 + random() % 5, '\t');
    expected.emplace_back(i, -i - 0.5);
  }
  EXPECT_EQ(expected, load(bytes));
}

// The loader keeps a whole number's text (MAX_NUMBER_TEXT bytes: a sign
// and the 349-character budget) ahead of its scan, reading on before the
// bytes in its buffer run shorter. Numbers of 348 to 351 characters after
// their sign, with a sign and without, start at every offset from well
// before the end of the first fill to past it. One byte of look-ahead too
// few cuts a number that fits the budget in two; a number longer than the
// budget must be cut where the budget ends, wherever the chunk ends.
TEST(TimeHistory, NumbersAroundTheChunkBoundaryLoadWhole) {
  constexpr int CHUNK = 512;
  constexpr int FIRST_FILL = CHUNK + MAX_NUMBER_TEXT;  // the bytes of the first read
  for (int length = NUMBER_TEXT_BUDGET - 1; length <= NUMBER_TEXT_BUDGET + 2; ++length) {
    // Distinct digits at the end, so that any cut shows in the values.
    const std::string digits = std::string(static_cast<std::size_t>(length) - 3, '0') + "123";
    const std::string kept = digits.substr(0, NUMBER_TEXT_BUDGET);
    const std::string rest = digits.substr(kept.size());
    for (const bool negative : {false, true}) {
      const double sign = negative ? -1.0 : 1.0;
      const double first = sign * std::strtod(kept.c_str(), nullptr);
      // What is left past the budget begins the next number: the pair's
      // amplitude, and the 5 after it a pair of its own.
      const Samples expected =
          rest.empty() ? Samples{{first, 5.0}}
                       : Samples{{first, std::strtod(rest.c_str(), nullptr)}, {5.0, 0.0}};
      for (int start = FIRST_FILL - MAX_NUMBER_TEXT - 4; start <= FIRST_FILL + 2; ++start) {
        const std::string bytes = std::string(static_cast<std::size_t>(start), ' ') +
                                  (negative ? "-" : "") + digits + " 5\n";
        ASSERT_EQ(expected, load(bytes, CHUNK))
            << length << " digits, " << (negative ? "signed, " : "") << "at " << start;
      }
    }
  }
}

// Lines as result files hold them, several megabytes, so that numbers of
// that shape straddle the chunks the file is read in and the last ones sit
// too close to the end of the file for the short paths.
TEST(TimeHistory, ResultFileLinesLoadAsStrtodReadsThem) {
  std::mt19937_64 random(2024);
  std::string bytes;
  Samples expected;
  auto number = [&random](int fraction_digits) {
    std::string text;
    if (random() % 2) text += '-';
    text += static_cast<char>('0' + random() % 10);
    text += '.';
    for (int i = 0; i < fraction_digits; ++i) text += static_cast<char>('0' + random() % 10);
    text += random() % 2 ? "e-" : "e+";
    const int exponent = static_cast<int>(random() % 4 == 0 ? random() % 400 : random() % 12);
    text += static_cast<char>('0' + exponent / 100);
    text += static_cast<char>('0' + exponent / 10 % 10);
    text += static_cast<char>('0' + exponent % 10);
    return text;
  };
  while (bytes.size() < (5u << 20)) {
    const std::string time = number(7);
    const std::string amplitude = number(5);
    bytes += time + " \t " + amplitude + " \r\n";
    expected.emplace_back(std::strtod(time.c_str(), nullptr),
                          std::strtod(amplitude.c_str(), nullptr));
  }
  const Samples samples = load(bytes);
  ASSERT_EQ(expected.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(expected[i].first),
              std::bit_cast<std::uint64_t>(samples[i].first))
        << i;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(expected[i].second),
              std::bit_cast<std::uint64_t>(samples[i].second))
        << i;
  }
}

// How loading ended: where it stopped, and what it left out, so that the
// user can be told.
TEST(TimeHistory, ReportsWhereLoadingStoppedAndWhatItLeftOut) {
  const struct {
    std::string bytes;
    std::int64_t line;  // 0: not stopped at text
    std::string text;
    bool amplitude_missing;
  } cases[] = {
      {"0 1\n0.5 2\n", 0, "", false},
      {"", 0, "", false},
      {"time,amplitude\r\n0,1\r\n", 1, "time,amplitude", false},
      {"\xef\xbb\xbf"
       "0 1\n",
       1,
       "\xef\xbb\xbf"
       "0 1",
       false},
      {"0,1\n0.5,2\n", 1, ",1", true},
      {"0 1\n\n1 2\n2 3.5 abc\n", 4, "abc", false},
      {"0 1\n1 2 3\n", 0, "", true},  // a lone last time
      {"0 1\n-x\n", 2, "-x", false},  // the lost sign is shown too
      {"0 1 " + std::string(40, 'z') + "\n", 1, std::string(STOP_TEXT_ROOM, 'z'), false},
  };
  for (const auto& c : cases) {
    load(c.bytes);
    EXPECT_EQ(c.line != 0, report.stopped_at_text) << c.bytes;
    EXPECT_EQ(c.amplitude_missing, report.last_amplitude_missing) << c.bytes;
    EXPECT_FALSE(report.more_than_fits) << c.bytes;
    if (c.line == 0) continue;
    EXPECT_EQ(c.line, report.stop_line) << c.bytes;
    EXPECT_EQ(c.text, std::string(report.stop_text, report.stop_text_length)) << c.bytes;
  }
}

// The first bytes of the input are kept whole, up to FIRST_BYTES_ROOM, with
// whether they are all of it, whatever the chunk size and however loading
// ended.
TEST(TimeHistory, KeepsTheFirstBytesOfTheInput) {
  const std::string long_input = std::string(5000, ' ') + "0 1\n";
  const struct {
    std::string bytes;
    int chunk_size;
    std::string kept;
    bool whole;
  } cases[] = {
      {"", INPUT_CHUNK_SIZE, "", true},
      {"time,amplitude\n0,1\n", INPUT_CHUNK_SIZE, "time,amplitude\n0,1\n", true},
      {long_input.substr(0, FIRST_BYTES_ROOM), INPUT_CHUNK_SIZE,
       long_input.substr(0, FIRST_BYTES_ROOM), true},
      {long_input, INPUT_CHUNK_SIZE, long_input.substr(0, FIRST_BYTES_ROOM), false},
      // A first chunk shorter than the room: what it held, and no more.
      {long_input, 512, long_input.substr(0, 512 + MAX_NUMBER_TEXT), false},
  };
  for (const auto& c : cases) {
    load(c.bytes, c.chunk_size);
    EXPECT_EQ(c.kept, std::string(report.first_bytes, report.first_bytes_length)) << c.bytes.size();
    EXPECT_EQ(c.whole, report.first_bytes_whole) << c.bytes.size();
  }
}

// Lines are counted across the chunks the file is read in.
TEST(TimeHistory, CountsTheLinesBeforeAStopInLaterChunks) {
  std::string bytes;
  for (int i = 0; i < 500'000; ++i) bytes += "0 1\r\n";  // 3 MB
  load(bytes + "\n x\n");
  EXPECT_TRUE(report.stopped_at_text);
  EXPECT_EQ(500'002, report.stop_line);
}

// Text beyond what fits is reported only when the loader holds it already.
TEST(TimeHistory, ReportsInputBeyondTheLastSampleThatFits) {
  std::string exactly;
  for (std::int32_t i = 0; i < MAX_SAMPLES; ++i) exactly += "0 1\n";
  load(exactly + "  \n");
  EXPECT_EQ(MAX_SAMPLES, history.sample_count);
  EXPECT_FALSE(report.more_than_fits);
  load(exactly + "5 6\n");
  EXPECT_EQ(MAX_SAMPLES, history.sample_count);
  EXPECT_TRUE(report.more_than_fits);
}

// Room made a few samples at a time, in arrays of the test's own, as the
// command line's storage makes it a block at a time; `room_left` says how
// many more samples it may still give.
struct GrowingRoom {
  std::vector<double> time, amplitude, unfiltered;
  std::int32_t step = 3;
  std::int32_t room_left = 0;
};

bool make_room_in_steps(TimeHistory& grown) {
  GrowingRoom& room = *static_cast<GrowingRoom*>(grown.room);
  const std::int32_t more = std::min({room.step, room.room_left, grown.limit - grown.capacity});
  if (more <= 0) return false;
  grown.capacity += more;
  room.room_left -= more;
  return true;
}

struct GrownLoad {
  Samples samples;
  LoadReport report;
};

GrownLoad load_growing(const std::string& bytes, std::int32_t limit, std::int32_t room_left) {
  GrowingRoom room;
  room.room_left = room_left;
  for (auto* column : {&room.time, &room.amplitude, &room.unfiltered})
    column->assign(static_cast<std::size_t>(limit), -99.0);
  TimeHistory grown = {room.time.data(),
                       room.amplitude.data(),
                       room.unfiltered.data(),
                       0,
                       limit,
                       make_room_in_steps,
                       &room,
                       0,
                       -1};
  ScratchFolder folder;
  File file = folder.open_holding("input", bytes);
  GrownLoad loaded;
  EXPECT_TRUE(read_time_history(grown, file, loaded.report));
  close_file(file);
  EXPECT_LE(grown.sample_count, grown.capacity);
  for (std::int32_t i = 0; i < grown.sample_count; ++i)
    loaded.samples.emplace_back(grown.time[i], grown.unfiltered_amplitude[i]);
  return loaded;
}

// Room made as loading fills it loads what fixed arrays load, and tells
// apart an input that stopped because the room ran out, or at its limit,
// from one that ended.
TEST(TimeHistory, RoomMadeAsLoadingFillsItLoadsTheSame) {
  const std::string seven = "0 1\n1 2\n2 3\n3 4\n4 5\n5 6\n6 7 \n";
  const Samples all = load(seven);
  const struct {
    std::int32_t limit;
    std::int32_t room_left;
    std::size_t loaded;
    bool more_than_fits;
    bool out_of_room;
  } cases[] = {
      {100, 100, 7, false, false},  // room enough
      {7, 100, 7, false, false},    // the limit, met exactly
      {6, 100, 6, true, false},     // the limit, with more to come
      {100, 7, 7, false, false},    // room that runs out as the input ends
      {100, 5, 5, false, true},     // room that runs out before
      {100, 0, 0, false, true},     // no room at all
  };
  for (const auto& c : cases) {
    const GrownLoad loaded = load_growing(seven, c.limit, c.room_left);
    EXPECT_EQ(Samples(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.loaded)),
              loaded.samples)
        << c.limit << " " << c.room_left;
    EXPECT_EQ(c.more_than_fits, loaded.report.more_than_fits) << c.limit << " " << c.room_left;
    EXPECT_EQ(c.out_of_room, loaded.report.out_of_room) << c.limit << " " << c.room_left;
  }
}

}  // namespace
