#include "result_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "test_support_files.h"

namespace {

TimeHistory history;  // 48 MB: static, as in the tool
ResultWriter writer;

void set_samples(std::initializer_list<std::array<double, 3>> samples) {
  std::int32_t i = 0;
  for (const auto& sample : samples) {
    history.time[i] = sample[0];
    history.amplitude[i] = sample[1];
    history.unfiltered_amplitude[i] = sample[2];
    ++i;
  }
  history.sample_count = i;
  history.last = i - 1;
}

bool complete(const ResultWrite& outcome) {
  return !outcome.filtered_failed && !outcome.residual_failed;
}

struct Written {
  ResultWrite outcome;
  std::string filtered;
  std::string residual;
};

// Writes the samples into two files that held `old_content` before.
Written write_to_files(const std::string& old_content = "") {
  ScratchFolder folder;
  folder.write("filtered", old_content);
  folder.write("residual", old_content);
  bool created;
  File filtered = open_result(folder.file("filtered").c_str(), created);
  File residual = open_result(folder.file("residual").c_str(), created);
  const ResultWrite outcome = write_results(writer, history, filtered, residual);
  close_file(filtered);
  close_file(residual);
  return {outcome, folder.read("filtered"), folder.read("residual")};
}

TEST(ResultFiles, LineLayoutByteByByte) {
  set_samples({{0.001, -7.25, 0.0}, {2.5, 1.0 / 3.0, 1.0}});
  const Written written = write_to_files();
  EXPECT_TRUE(complete(written.outcome));
  EXPECT_EQ(
      "1.0000000e-003 \t -7.25000e+000 \r\n"
      "2.5000000e+000 \t 3.33333e-001 \r\n",
      written.filtered);
  EXPECT_EQ(
      "1.0000000e-003 \t 7.25000e+000 \r\n"
      "2.5000000e+000 \t 6.66667e-001 \r\n",
      written.residual);
  EXPECT_EQ(33u, written.filtered.find('\n') + 1);  // one minus sign: 33 bytes
}

TEST(ResultFiles, NoSamplesLeaveBothFilesEmpty) {
  set_samples({});
  const Written written = write_to_files();
  EXPECT_TRUE(complete(written.outcome));
  EXPECT_EQ("", written.filtered);
  EXPECT_EQ("", written.residual);
}

TEST(ResultFiles, ResidualIsOneDoubleSubtraction) {
  const double inf = std::numeric_limits<double>::infinity();
  set_samples({{0, 0.1 + 0.2, 0.3}, {1, inf, inf}, {2, inf, 1.0}});
  const Written written = write_to_files();
  EXPECT_EQ(
      "0.0000000e+000 \t -5.55112e-017 \r\n"
      "1.0000000e+000 \t -1.#IND0e+000 \r\n"
      "2.0000000e+000 \t -1.#INF0e+000 \r\n",
      written.residual);
}

// Several buffers' worth of lines arrive whole and in order.
TEST(ResultFiles, LongResultsArriveWhole) {
  constexpr std::int32_t count = 200'000;
  for (std::int32_t i = 0; i < count; ++i) {
    history.time[i] = i * 0.001;
    history.amplitude[i] = -i;
    history.unfiltered_amplitude[i] = -i;
  }
  history.sample_count = count;
  history.last = count - 1;
  const Written written = write_to_files();
  EXPECT_TRUE(complete(written.outcome));
  const std::size_t line = written.filtered.rfind("1.9999900e+002");
  EXPECT_EQ("1.9999900e+002 \t -1.99999e+005 \r\n", written.filtered.substr(line));
  EXPECT_EQ(count * 32u, written.residual.size());
}

// The new lines replace the old content from the start, and nothing of
// the old content is left after them, however long it was.
TEST(ResultFiles, OldContentIsReplacedWhole) {
  set_samples({{0, 1, 1}});
  for (const std::string& old :
       {std::string(""), std::string("short\n"), std::string(100000, 'x')}) {
    const Written written = write_to_files(old);
    EXPECT_TRUE(complete(written.outcome));
    EXPECT_EQ("0.0000000e+000 \t 1.00000e+000 \r\n", written.filtered) << old.size();
    EXPECT_EQ("0.0000000e+000 \t 0.00000e+000 \r\n", written.residual) << old.size();
  }
}

// A file that fails is reported, and only that one; the other still gets
// every line.
TEST(ResultFiles, FailedWriteIsReportedForTheRightFileAndTheOtherIsWrittenWhole) {
  if (ALWAYS_FULL_FILE == nullptr) GTEST_SKIP() << "no device here is always full";
  constexpr std::int32_t count = 100'000;  // several buffers' worth
  for (std::int32_t i = 0; i < count; ++i) {
    history.time[i] = i;
    history.amplitude[i] = 1.0;
    history.unfiltered_amplitude[i] = 1.0;
  }
  history.sample_count = count;
  history.last = count - 1;
  for (const bool filtered_full : {true, false}) {
    ScratchFolder folder;
    bool created;
    File full = open_result(ALWAYS_FULL_FILE, created);
    ASSERT_TRUE(is_open(full));
    File fine = open_result(folder.file("fine").c_str(), created);
    const ResultWrite outcome = filtered_full ? write_results(writer, history, full, fine)
                                              : write_results(writer, history, fine, full);
    EXPECT_EQ(filtered_full, outcome.filtered_failed);
    EXPECT_EQ(!filtered_full, outcome.residual_failed);
    close_file(full);
    close_file(fine);
    const std::string written = folder.read("fine");
    EXPECT_EQ(count * 32u, written.size());
    EXPECT_EQ(0u, written.rfind(filtered_full ? "0.0000000e+000 \t 0.00000e+000 \r\n"
                                              : "0.0000000e+000 \t 1.00000e+000 \r\n",
                                0));
  }
}

}  // namespace
