/*
 * Drives the result writer through real files in a scratch folder and checks the bytes that come
 * back. The tests share one static history, one writer and one pair of result files. set_samples
 * or a loop refills the history, and write_every_line feeds the listener every sample in ascending
 * order, then calls end_results. write_to_files opens both files, writes them, finishes them and
 * reads both back.
 */
#include "result_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "test_support_files.h"

namespace {

FixedSamples history_samples;  // 48 MB: static, as in the tool
TimeHistory history = history_in(history_samples);
ResultLines writer;

void set_samples(std::initializer_list<std::array<double, 3>> samples) {
  std::int32_t i = 0;
  for (const auto& sample : samples) {
    history.time[i] = sample[0];
    history.amplitude[i] = sample[1];
    history.unfiltered_amplitude[i] = sample[2];
    ++i;
  }
  history.sample_count = i;
  // An empty list leaves last at -1, so the loop in write_every_line does not run at all.
  history.last = i - 1;
}

ResultFile filtered_file;
ResultFile residual_file;

// Writes every sample, as the filter hands them over after its last pass.
void write_every_line() {
  const SampleFinished write_lines = write_results(writer, history, filtered_file, residual_file);
  // The listener is called through its function and context, as the filter calls it.
  for (std::int32_t i = 0; i <= history.last; ++i) write_lines.notify(write_lines.context, i);
  end_results(writer);
}

bool complete(const ResultEnds& ends) {
  return ends.filtered == ResultEnd::complete && ends.residual == ResultEnd::complete;
}

struct Written {
  ResultEnds ends;
  std::string filtered;
  std::string residual;
};

// Writes the samples into two new files.
Written write_to_files() {
  ScratchFolder folder;
  const std::string filtered_name = folder.file("filtered");
  const std::string residual_name = folder.file("residual");
  EXPECT_EQ(ResultOpening::opened, open_result_file(filtered_file, filtered_name.c_str()));
  EXPECT_EQ(ResultOpening::opened, open_result_file(residual_file, residual_name.c_str()));
  write_every_line();
  const ResultEnds ends = finish_result_files(filtered_file, residual_file);
  return {ends, folder.read("filtered"), folder.read("residual")};
}

TEST(ResultLines, LineLayoutByteByByte) {
  set_samples({{0.001, -7.25, 0.0}, {2.5, 1.0 / 3.0, 1.0}});
  const Written written = write_to_files();
  EXPECT_TRUE(complete(written.ends));
  EXPECT_EQ(
      "1.0000000e-003 \t -7.25000e+000 \r\n"
      "2.5000000e+000 \t 3.33333e-001 \r\n",
      written.filtered);
  EXPECT_EQ(
      "1.0000000e-003 \t 7.25000e+000 \r\n"
      "2.5000000e+000 \t 6.66667e-001 \r\n",
      written.residual);
  // 14 bytes of time, 3 of separator, 13 of signed value and 3 of line end make 33.
  EXPECT_EQ(33u, written.filtered.find('\n') + 1);  // one minus sign: 33 bytes
}

TEST(ResultLines, NoSamplesLeaveBothFilesEmpty) {
  set_samples({});
  const Written written = write_to_files();
  EXPECT_TRUE(complete(written.ends));
  EXPECT_EQ("", written.filtered);
  EXPECT_EQ("", written.residual);
}

TEST(ResultLines, ResidualIsOneDoubleSubtraction) {
  const double inf = std::numeric_limits<double>::infinity();
  // 0.3 - (0.1 + 0.2) is about -5.55e-17; inf - inf is a NaN, shown as -1.#IND0e+000, and 1 - inf
  // is -inf, shown as -1.#INF0e+000.
  set_samples({{0, 0.1 + 0.2, 0.3}, {1, inf, inf}, {2, inf, 1.0}});
  const Written written = write_to_files();
  EXPECT_EQ(
      "0.0000000e+000 \t -5.55112e-017 \r\n"
      "1.0000000e+000 \t -1.#IND0e+000 \r\n"
      "2.0000000e+000 \t -1.#INF0e+000 \r\n",
      written.residual);
}

// Several buffers' worth of lines arrive whole and in order.
TEST(ResultLines, LongResultsArriveWhole) {
  // 200000 lines of about 32 bytes each are several times OUTPUT_BUFFER_SIZE, so the buffers are
  // flushed many times before end_results.
  constexpr std::int32_t count = 200'000;
  for (std::int32_t i = 0; i < count; ++i) {
    history.time[i] = i * 0.001;
    history.amplitude[i] = -i;
    history.unfiltered_amplitude[i] = -i;
  }
  history.sample_count = count;
  history.last = count - 1;
  const Written written = write_to_files();
  EXPECT_TRUE(complete(written.ends));
  // The last sample, 199999, has time 199.999 and value -199999.
  const std::size_t line = written.filtered.rfind("1.9999900e+002");
  EXPECT_EQ("1.9999900e+002 \t -1.99999e+005 \r\n", written.filtered.substr(line));
  // Every residual is zero and every time is non-negative, so each residual line is 14 + 3 + 12 +
  // 3 = 32 bytes.
  EXPECT_EQ(count * 32u, written.residual.size());
}

// A file that fails is reported, and only that one; the other still gets
// every line.
TEST(ResultLines, FailedWriteIsReportedForTheRightFileAndTheOtherIsWrittenWhole) {
  if (ALWAYS_FULL_FILE == nullptr) GTEST_SKIP() << "no device here is always full";
  constexpr std::int32_t count = 100'000;  // several buffers' worth
  for (std::int32_t i = 0; i < count; ++i) {
    history.time[i] = i;
    history.amplitude[i] = 1.0;
    history.unfiltered_amplitude[i] = 1.0;
  }
  history.sample_count = count;
  history.last = count - 1;
  // Each file takes a turn as the full one, and both ResultFile objects are reopened each round.
  for (const bool filtered_full : {true, false}) {
    ScratchFolder folder;
    const std::string fine_name = folder.file("fine");
    ResultFile& full = filtered_full ? filtered_file : residual_file;
    ResultFile& fine = filtered_full ? residual_file : filtered_file;
    ASSERT_EQ(ResultOpening::opened, open_result_file(full, ALWAYS_FULL_FILE));
    ASSERT_EQ(ResultOpening::opened, open_result_file(fine, fine_name.c_str()));
    write_every_line();
    const ResultEnds ends = finish_result_files(filtered_file, residual_file);
    EXPECT_EQ(filtered_full ? ResultEnd::failed_stream : ResultEnd::complete, ends.filtered);
    EXPECT_EQ(filtered_full ? ResultEnd::complete : ResultEnd::failed_stream, ends.residual);
    const std::string written = folder.read("fine");
    // Amplitude and unfiltered amplitude are both 1, so residual lines show 0 and filtered lines
    // show 1, and each line is 32 bytes.
    EXPECT_EQ(count * 32u, written.size());
    EXPECT_EQ(0u, written.rfind(filtered_full ? "0.0000000e+000 \t 0.00000e+000 \r\n"
                                              : "0.0000000e+000 \t 1.00000e+000 \r\n",
                                0));
  }
}

}  // namespace
