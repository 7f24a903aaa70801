#include "loading_notes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "test_support_files.h"

namespace {

FirstLines first_lines_of(const std::string& bytes, bool whole = true) {
  return look_at_first_lines(bytes.data(), bytes.size(), whole);
}

const char* name(TextMark mark) {
  switch (mark) {
    case TextMark::none:
      return "none";
    case TextMark::utf8:
      return "utf8";
    case TextMark::utf16_little_endian:
      return "utf16le";
    case TextMark::utf16_big_endian:
      return "utf16be";
  }
  return "?";
}

const char* name(CommaRole comma) {
  switch (comma) {
    case CommaRole::none:
      return "none";
    case CommaRole::separator:
      return "separator";
    case CommaRole::decimal:
      return "decimal";
    case CommaRole::unknown:
      return "unknown";
  }
  return "?";
}

std::string described(const FirstLines& first) {
  return std::string(name(first.mark)) + (first.header ? " header " : " ") + name(first.comma) +
         (first.semicolons ? " semicolons " : " ") + std::to_string(first.numbers_per_line) +
         (first.pairs_look_like_times ? " times" : "");
}

// The shape of the first lines: mark, titles, what the commas are, and the
// numbers a line holds once converted.
TEST(LoadingNotes, TellTheShapeOfTheFirstLines) {
  // An amplitude alone on each line, a 5 Hz sine at 1 kHz.
  std::string sine_alone;
  for (int i = 0; i < 40; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%.6f\n", std::sin(2 * 3.141592653589793 * 5 * i / 1000));
    sine_alone += line;
  }
  const struct {
    std::string bytes;
    std::string shape;
  } cases[] = {
      {"time_s;accel_g\n0,001;0,031411\n0,002;0,062790\n",
       "none header decimal semicolons 2 times"},
      {"time,amplitude\n0,1\n0.001,2\n", "none header separator 2 times"},
      // Commas alone: the titles tell, where they count the columns.
      {"time,value\n0,5\n1,5\n", "none header separator 2 times"},
      {"amplitude\n0,5\n0,7\n", "none header decimal 1 times"},
      {"time value\n0,5 1,5\n1,5 2,5\n", "none header decimal 2 times"},
      {"0,5\n1,5\n", "none unknown 0"},
      {"0,1\n1,2\n", "none unknown 0"},
      {"a,b,c\n0,5\n1,5\n", "none header unknown 0"},
      {"0,5\t1,5\r\n1,5\t2,5\r\n", "none decimal 2 times"},
      {"0, 1\n1, 2\n", "none separator 2 times"},
      {"0.5;1.5\n1;2\n", "none none semicolons 2 times"},
      {"\xEF\xBB\xBF"
       "0 1\n1 2\n",
       "utf8 none 2 times"},
      {"\xEF\xBB\xBFtime;value\n1,5;2\n2,5;3\n", "utf8 header decimal semicolons 2 times"},
      {utf16("time,value\r\n0,1\r\n0.5,2\r\n", true), "utf16le header separator 2 times"},
      {utf16("0 1\n1 2\n", false), "utf16be none 2 times"},
      {"\"Time\";\"Value\"\n0,1;2\n0,2;3\n", "none header decimal semicolons 2 times"},
      // Columns that the pairs would mix up, and pairs over the lines that
      // they would not.
      {"time,ax,ay,az\n0.001,1,2,3\n0.002,4,5,6\n", "none header separator 4"},
      {"0 1 2\n1 2 3\n2 3 4\n", "none none 3"},
      {sine_alone, "none none 1"},
      {"0 1 0.5 2 1.0 3\n1.5 4 2.0 5 2.5 6\n", "none none 6 times"},
      {"0\n1\n0.5\n2\n1.0\n3\n", "none none 1 times"},
      // Lines that differ, or hold text, or are too few, tell no count.
      {"0 1 2\n1 2\n", "none none 0"},
      {"0 1 x\n1 2 y\n", "none none 0"},
      {"0 1 2\n", "none none 0"},
      {"time amplitude\n", "none header none 0"},
      {"", "none none 0"},
      {"\n \n\t\n0 1 2\n\n1 2 3\n", "none none 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shape, described(first_lines_of(c.bytes))) << c.bytes;
}

// Only complete lines count: a last line without its end is cut short
// unless the input ends there.
TEST(LoadingNotes, LookOnlyAtCompleteLines) {
  EXPECT_EQ(3, first_lines_of("0 1 2\n1 2 3\n2 3", false).numbers_per_line);
  EXPECT_EQ(0, first_lines_of("0 1 2\n1 2 3\n2 3", true).numbers_per_line);
  EXPECT_FALSE(first_lines_of("time", false).header);
  EXPECT_TRUE(first_lines_of("time", true).header);
}

LoadReport stopped_at(std::int64_t line, const std::string& text) {
  LoadReport report = {};
  report.stopped_at_text = line != 0;
  report.stop_line = line;
  std::memcpy(report.stop_text, text.data(), text.size());
  report.stop_text_length = static_cast<int>(text.size());
  return report;
}

const char* name(StopCause cause) {
  switch (cause) {
    case StopCause::unknown:
      return "unknown";
    case StopCause::mark:
      return "mark";
    case StopCause::header:
      return "header";
    case StopCause::separators:
      return "separators";
  }
  return "?";
}

// Titles and marks make loading stop before the first sample, on the first
// line; a comma or semicolon there stops it after a time.
TEST(LoadingNotes, TellTheLikelyCauseOfAStopOnTheFirstLine) {
  const struct {
    std::int64_t line;  // 0: not stopped
    std::string text;
    std::int32_t loaded;
    StopCause cause;
  } cases[] = {
      {1, "time,amplitude", 0, StopCause::header},
      {1, "abc", 1, StopCause::unknown},  // after a sample: a word in the data
      {2, "time", 0, StopCause::unknown},
      {1,
       "\xEF\xBB\xBF"
       "0 1",
       0, StopCause::mark},
      {1,
       "\xFF\xFE"
       "0",
       0, StopCause::mark},
      {1, "\xFE\xFF", 0, StopCause::mark},
      {1, "\xEF\xBB\xBF", 1, StopCause::unknown},
      {1, ",1", 1, StopCause::separators},
      {1, ";0.5", 1, StopCause::separators},
      {3, ",1", 2, StopCause::unknown},
      {1, "-x", 1, StopCause::unknown},
      {0, "", 0, StopCause::unknown},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(name(c.cause), name(likely_cause(stopped_at(c.line, c.text), c.loaded)))
        << c.line << " " << c.text << " " << c.loaded;
}

// The commands, for both kinds of user, as the first lines call for them.
TEST(LoadingNotes, GiveTheCommandsTheFirstLinesCallFor) {
  const struct {
    std::string bytes;
    std::string posix;
    std::string powershell;
  } cases[] = {
      {"time_s;accel_g\n0,001;0,031411\n0,002;0,062790\n",
       "The numbers have decimal commas, and semicolons between them. Convert it: sed '1d;"
       " s/,/./g; s/;/ /g' data.csv > data.txt",
       "The numbers have decimal commas, and semicolons between them. Convert it in PowerShell:"
       " Get-Content data.csv | Select-Object -Skip 1 | ForEach-Object { $_ -replace ',','.'"
       " -replace ';',' ' } | Set-Content -Encoding ascii data.txt"},
      {"time,amplitude\n0,1\n0.001,2\n",
       "Commas separate the numbers. Convert it: sed '1d; s/,/ /g' data.csv > data.txt",
       "Commas separate the numbers. Convert it in PowerShell: Get-Content data.csv |"
       " Select-Object -Skip 1 | ForEach-Object { $_ -replace ',',' ' } | Set-Content -Encoding"
       " ascii data.txt"},
      {"time\tamplitude\n0\t1\n", "Convert it: sed '1d' data.csv > data.txt",
       "Convert it in PowerShell: Get-Content data.csv | Select-Object -Skip 1 | Set-Content"
       " -Encoding ascii data.txt"},
      {"0.5;1.5\n1;2\n",
       "Semicolons separate the numbers. Convert it: sed 's/;/ /g' data.csv > data.txt",
       "Semicolons separate the numbers. Convert it in PowerShell: Get-Content data.csv |"
       " ForEach-Object { $_ -replace ';',' ' } | Set-Content -Encoding ascii data.txt"},
      {"0,1\n1,2\n",
       "Whether the commas separate the numbers or are decimal commas cannot be told: where each"
       " line holds a time and an amplitude, sed 's/,/ /g' data.csv > data.txt; where each line"
       " holds one number with a decimal comma, sed 's/,/./g' data.csv > data.txt",
       "Whether the commas separate the numbers or are decimal commas cannot be told. In"
       " PowerShell, where each line holds a time and an amplitude, Get-Content data.csv |"
       " ForEach-Object { $_ -replace ',',' ' } | Set-Content -Encoding ascii data.txt; where each"
       " line holds one number with a decimal comma, Get-Content data.csv | ForEach-Object { $_"
       " -replace ',','.' } | Set-Content -Encoding ascii data.txt"},
      {"\xEF\xBB\xBF"
       "0 1\n1 2\n",
       "Convert it: tail -c +4 data.csv > data.txt",
       "Convert it in PowerShell: Get-Content data.csv | Set-Content -Encoding ascii data.txt; or"
       " open it in Notepad and save it by File, Save As, with Encoding ANSI"},
      {"\xEF\xBB\xBF"
       "0;1\n1;2\n",
       "Semicolons separate the numbers. Convert it: tail -c +4 data.csv | sed 's/;/ /g' >"
       " data.txt",
       "Semicolons separate the numbers. Convert it in PowerShell: Get-Content data.csv |"
       " ForEach-Object { $_ -replace ';',' ' } | Set-Content -Encoding ascii data.txt"},
      {"\xEF\xBB\xBFtime,value\n0,1\n",
       "Commas separate the numbers. Convert it: sed '1d; s/,/ /g' data.csv > data.txt",
       "Commas separate the numbers. Convert it in PowerShell: Get-Content data.csv |"
       " Select-Object -Skip 1 | ForEach-Object { $_ -replace ',',' ' } | Set-Content -Encoding"
       " ascii data.txt"},
      {utf16("0 1\r\n1 2\r\n", true), "Convert it: iconv -f UTF-16 -t UTF-8 data.csv > data.txt",
       "Convert it in PowerShell: Get-Content data.csv | Set-Content -Encoding ascii data.txt; or"
       " open it in Notepad and save it by File, Save As, with Encoding ANSI"},
      {utf16("time;value\r\n0,5;1\r\n", false),
       "The numbers have decimal commas, and semicolons between them. Convert it: iconv -f UTF-16"
       " -t UTF-8 data.csv | sed '1d; s/,/./g; s/;/ /g' > data.txt",
       "The numbers have decimal commas, and semicolons between them. Convert it in PowerShell:"
       " Get-Content data.csv | Select-Object -Skip 1 | ForEach-Object { $_ -replace ',','.'"
       " -replace ';',' ' } | Set-Content -Encoding ascii data.txt"},
      // Nothing to convert.
      {"0 1\n1 2\n", "", ""},
  };
  for (const auto& c : cases) {
    const FirstLines first = first_lines_of(c.bytes);
    EXPECT_EQ(c.posix, conversion_hint(first, UsersCommands::posix).text) << c.bytes;
    EXPECT_EQ(c.powershell, conversion_hint(first, UsersCommands::powershell).text) << c.bytes;
  }
}

TEST(LoadingNotes, SayWhenTheFirstLinesHoldOtherThanTwoNumbers) {
  const struct {
    std::string bytes;
    std::string posix;
    std::string powershell;
  } cases[] = {
      {"time,ax,ay,az\n0.001,1,2,3\n0.002,4,5,6\n",
       "The first lines hold 4 numbers each, but the numbers are taken in pairs: a time, then an"
       " amplitude. Keep the time and one column: awk 'NF { print $1, $2 }' data.txt > pairs.txt"
       " (another column: its number in place of 2)",
       "The first lines hold 4 numbers each, but the numbers are taken in pairs: a time, then an"
       " amplitude. Keep the time and one column, in PowerShell: Get-Content data.txt |"
       " ForEach-Object { $f = $_.Trim() -split '\\s+'; if ($f[0]) { $f[0] + ' ' + $f[1] } } |"
       " Set-Content -Encoding ascii pairs.txt (another column: its number from 0 in place of"
       " 1)"},
      {"0.5\n0.7\n0.2\n0.9\n0.1\n",
       "The first lines hold one number each, but the numbers are taken in pairs: a time, then"
       " an amplitude. Add the sample's number as its time: awk 'NF { print n++, $1 }' data.txt >"
       " pairs.txt",
       "The first lines hold one number each, but the numbers are taken in pairs: a time, then"
       " an amplitude. Add the sample's number as its time, in PowerShell: $n = 0; Get-Content"
       " data.txt | ForEach-Object { if ($_.Trim()) { \"$n $_\"; $n++ } } | Set-Content"
       " -Encoding ascii pairs.txt"},
      {"0 1\n1 2\n", "", ""},
      {"0 1 0.5 2\n1.0 3 1.5 4\n", "", ""},
      {"0 1 2\n1 2\n", "", ""},
  };
  for (const auto& c : cases) {
    const FirstLines first = first_lines_of(c.bytes);
    EXPECT_EQ(c.posix, columns_note(first, UsersCommands::posix).text) << c.bytes;
    EXPECT_EQ(c.powershell, columns_note(first, UsersCommands::powershell).text) << c.bytes;
  }
}

struct StepCase {
  std::vector<double> times;
  std::int64_t back, repeated, jumps;
  std::int32_t first_uneven;  // where a count is not 0
  double usual;
};

std::string listed(const std::vector<double>& values) {
  std::string text;
  for (const double value : values) text += std::to_string(value) + " ";
  return text;
}

// The counts come from two steps at a time and a tail: each case puts its
// uneven steps in the lanes, or in the tail (an odd last index), or both.
TEST(LoadingNotes, CountTheStepsThatGoBackRepeatOrJump) {
  const StepCase cases[] = {
      {{}, 0, 0, 0, 0, 0},
      {{5}, 0, 0, 0, 0, 0},
      {{1, 0}, 0, 0, 0, 0, 0},  // one step has nothing to compare with
      {{0, 1, 0.5}, 1, 0, 0, 2, 1},
      {{0, 1, 2, 3, 4, 5}, 0, 0, 0, 0, 1},
      // Twice the usual step is no jump; more is.
      {{0, 1, 2, 3, 4, 6}, 0, 0, 0, 0, 1},
      {{0, 1, 2, 3, 4, 6.5}, 0, 0, 1, 5, 1},
      {{0, 1, 3.5, 4.5, 5.5, 6.5}, 0, 0, 1, 2, 1},
      {{0, 1, 3, 4, 5, 6}, 0, 0, 0, 0, 1},
      // A repeat is not a step back, in the lanes or in the tail.
      {{0, 1, 1, 2, 3, 3}, 0, 2, 0, 2, 1},
      {{0, 1, 2, 2, 3, 4}, 0, 1, 0, 3, 1},
      {{0, 1, 2, 3, 4, 3}, 1, 0, 0, 5, 1},
      {{0, 1, 2, 3, 2, 5}, 1, 0, 1, 4, 1},
      // The usual step is the median, not the first.
      {{0, 10, 11, 12, 13, 14, 15}, 0, 0, 1, 1, 1},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20}, 0, 0, 1, 12, 1},
  };
  for (const StepCase& c : cases) {
    const TimeSteps steps =
        count_time_steps(c.times.data(), static_cast<std::int32_t>(c.times.size()) - 1);
    EXPECT_EQ(c.back, steps.back) << listed(c.times);
    EXPECT_EQ(c.repeated, steps.repeated) << listed(c.times);
    EXPECT_EQ(c.jumps, steps.jumps) << listed(c.times);
    if (c.back + c.repeated + c.jumps != 0) {
      EXPECT_EQ(c.first_uneven, steps.first_uneven) << listed(c.times);
    }
    EXPECT_EQ(c.usual, steps.usual) << listed(c.times);
  }
}

// Thousands of steps, with the uneven ones at both ends and between. The
// step is exact in binary, so that the one after a repeat is exactly twice
// the usual, which is no jump.
TEST(LoadingNotes, CountTheStepsOfALongRecord) {
  std::vector<double> times;
  for (int i = 0; i < 100'001; ++i) times.push_back(i * 0.5);
  times[1] = times[0];
  times[50'000] = 1e9;  // a jump, then a step back
  times[100'000] = times[99'999];
  const TimeSteps steps = count_time_steps(times.data(), 100'000);
  EXPECT_EQ(1, steps.back);
  EXPECT_EQ(2, steps.repeated);
  EXPECT_EQ(1, steps.jumps);
  EXPECT_EQ(1, steps.first_uneven);
  EXPECT_EQ(0.5, steps.usual);
  EXPECT_EQ(0.0, steps.lowest);
}

TEST(LoadingNotes, FindTheUnitOfTheLastDigitShown) {
  const struct {
    double magnitude;
    int digits;
    double unit;
  } cases[] = {
      {1.7e9, 8, 100}, {1700000059.999, 8, 100}, {1000.0002, 6, 0.01},  {999.9, 6, 0.001},
      {1, 8, 1e-7},    {0.5, 6, 1e-6},           {60, 8, 1e-6},         {1e-30, 6, 1e-35},
      {1e40, 8, 1e33}, {1000, 6, 0.01},          {999.99999, 6, 0.001}, {1e-3, 8, 1e-10},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.unit, last_digit_unit(c.magnitude, c.digits)) << c.magnitude;
  EXPECT_EQ(0.0, last_digit_unit(0, 6));
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(infinity, last_digit_unit(infinity, 8));
}

// Epoch times at a millisecond: the result's 8 digits show only the
// hundreds of seconds.
TEST(LoadingNotes, CountTheDistinctTimesTheResultShows) {
  const struct {
    double usual, lowest, highest;
    std::int32_t samples;
    std::int64_t shown;  // 0: nothing to say
  } cases[] = {
      {0.001, 1.7e9, 1.7e9 + 59.999, 60'000, 2},
      {0.001, 1.7e9, 1.7e9 + 999.999, 1'000'000, 11},
      {0.001, 0, 59.999, 60'000, 0},  // counted from the start
      {200, 1.7e9, 1.7e9 + 2e5, 1'000, 0},
      {100, 1.7e9, 1.7e9 + 1e5, 1'000, 0},                    // one unit a step still shows
      {0, 1.7e9, 1.7e9, 1'000, 0},                            // constant times: said as repeats
      {0.001, 1.7e9, 1.7e9 + 1e6, 5, 5},                      // never more than the samples
      {1, 0, std::numeric_limits<double>::infinity(), 3, 0},  // an infinity shows as one
      {1e-5, -1e4 - 0.5, -1e4, 50'001, 501},
  };
  for (const auto& c : cases) {
    TimeSteps steps = {};
    steps.usual = c.usual;
    steps.lowest = c.lowest;
    steps.highest = c.highest;
    EXPECT_EQ(c.shown, distinct_times_shown(steps, c.samples)) << c.usual << " " << c.lowest;
  }
}

TEST(LoadingNotes, FindTheRangeOfValues) {
  const struct {
    std::vector<double> values;
    double lowest, highest;
  } cases[] = {
      {{3}, 3, 3},
      {{3, 1}, 1, 3},
      {{3, 1, 7}, 1, 7},
      {{3, 5, 4, -2}, -2, 5},  // the last in the tail
      {{3, 5, 4, 2, 9}, 2, 9},
      {{-0.0, 1e300, -1e300, 0}, -1e300, 1e300},
  };
  for (const auto& c : cases) {
    const ValueRange range =
        range_of(c.values.data(), static_cast<std::int32_t>(c.values.size()) - 1);
    EXPECT_EQ(c.lowest, range.lowest) << listed(c.values);
    EXPECT_EQ(c.highest, range.highest) << listed(c.values);
  }
}

TEST(LoadingNotes, SayWhenAmplitudesVaryBelowTheDigitsShown) {
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    double lowest, highest;
    bool below;
  } cases[] = {
      {1000, 1000.0001, true},
      {-1000.0001, -1000, true},
      {1, 1.000001, true},
      {1000, 1000.02, false},
      {0, 1e-9, false},
      {1000, 1000, false},
      {0, 0, false},
      {-infinity, infinity, false},
      {infinity, infinity, false},
      {999.99999, 1000.00001, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.below, amplitudes_vary_below_digits({c.lowest, c.highest}))
        << c.lowest << " " << c.highest;
}

}  // namespace
