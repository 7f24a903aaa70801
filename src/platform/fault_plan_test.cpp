#include "fault_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PlanCase {
  const char* text;
  FaultAction action;
  long call;
  const char* name;
  bool error_given;
  unsigned long error;
  const char* path;
};

constexpr FaultAction NONE = FaultAction::none;
constexpr FaultAction FAIL = FaultAction::fail;

// The name that just fits the plan's room, and one that does not.
const std::string LONGEST_NAME(63, 'n');
const std::string TOO_LONG_NAME(64, 'n');

TEST(ReadFaultPlan, ReadsEachCallAndAction) {
  const PlanCase cases[] = {
      {"3 fail", FAIL, 3, "", false, 0, ""},
      {"3 fail 28", FAIL, 3, "", true, 28, ""},
      {"12 fail 5", FAIL, 12, "", true, 5, ""},
      {"write_file#2 fail 1784", FAIL, 2, "write_file", true, 1784, ""},
      {"close_file#10 fail", FAIL, 10, "close_file", false, 0, ""},
      {"1 remove", FaultAction::remove, 1, "", false, 0, ""},
      {"4 swap", FaultAction::swap, 4, "", false, 0, ""},
      {"7 read_only", FaultAction::read_only, 7, "", false, 0, ""},
      {"replace_file#1 term", FaultAction::term, 1, "replace_file", false, 0, ""},
      {"file_info_in#1 replace f", FaultAction::replace, 1, "file_info_in", false, 0, "f"},
      // The path is the rest of the text, blanks and all.
      {"2 replace a folder/a file", FaultAction::replace, 2, "", false, 0, "a folder/a file"},
      // A '#' after the call is the action's, not a name's.
      {"5 replace out#1", FaultAction::replace, 5, "", false, 0, "out#1"},
  };
  for (const PlanCase& expected : cases) {
    SCOPED_TRACE(expected.text);
    const FaultPlan plan = read_fault_plan(expected.text);
    EXPECT_EQ(expected.action, plan.action);
    EXPECT_EQ(expected.call, plan.call);
    EXPECT_STREQ(expected.name, plan.name);
    EXPECT_EQ(expected.error_given, plan.error_given);
    EXPECT_EQ(expected.error, plan.error);
    EXPECT_STREQ(expected.path, plan.path);
  }
}

TEST(ReadFaultPlan, TakesANameThatJustFits) {
  const FaultPlan plan = read_fault_plan((LONGEST_NAME + "#3 remove").c_str());
  EXPECT_EQ(FaultAction::remove, plan.action);
  EXPECT_EQ(3, plan.call);
  EXPECT_EQ(LONGEST_NAME, plan.name);
}

// A test that misspells its fault must see it never come, not some other.
TEST(ReadFaultPlan, ArmsNothingForATextThatIsNotAPlan) {
  const std::string too_long = TOO_LONG_NAME + "#1 fail 5";
  const char* const texts[] = {
      "",
      "3",               // no action
      "write_file#2",    // no action after a name
      too_long.c_str(),  // a name longer than the room for it
      "3 explode",       // an unknown action
      "3 failure",       // a known word only starts it
      "3 removed",
      "3 term_now",
      "3 replace",  // replace without a path
      "3 Fail 5",   // the words are lower case
      "3  fail",    // two blanks: the action is empty
  };
  for (const char* text : texts) {
    SCOPED_TRACE(std::string("\"") + text + "\"");
    EXPECT_EQ(NONE, read_fault_plan(text).action);
  }
  EXPECT_EQ(NONE, read_fault_plan(nullptr).action);
}

struct CountCase {
  const char* plan;
  const char* calls;  // blank-separated names, in order
  const char* comes;  // one mark a call: 'x' where the fault comes
};

// Feeds `calls` to a fresh count and marks the calls where the fault comes.
std::string marks_of(const FaultPlan& plan, const std::string& calls) {
  FaultCount count;
  std::string marks;
  for (std::size_t at = 0; at < calls.size();) {
    std::size_t end = calls.find(' ', at);
    if (end == std::string::npos) end = calls.size();
    marks += fault_comes_at(plan, count, calls.substr(at, end - at).c_str()) ? 'x' : '.';
    at = end + 1;
  }
  return marks;
}

TEST(FaultComesAt, TheCallThePlanNamesAndNoOther) {
  const CountCase cases[] = {
      {"1 fail", "open read read", "x.."},
      {"3 remove", "open read write close", "..x."},
      // Every call counts when no name is given, whatever its name.
      {"2 swap", "write write write", ".x."},
      // NAME#N: the Nth call of that name; the others are not counted.
      {"write#2 fail", "open write read write write", "...x."},
      {"write#1 fail", "open read write", "..x"},
      // The name must be the whole of the call's name.
      {"write#1 fail", "write_file rewrite write", "..x"},
      {"file_info#2 fail", "file_info_in file_info file_info_in file_info", "...x"},
      // A call beyond the last made, or none at all, never comes.
      {"5 fail", "open read write", "..."},
      {"0 fail", "open read write", "..."},
      {"write#3 fail", "write read write", "..."},
      // Nothing comes when nothing is armed.
      {"1 explode", "open read", ".."},
  };
  for (const CountCase& expected : cases) {
    SCOPED_TRACE(std::string(expected.plan) + " at: " + expected.calls);
    EXPECT_EQ(expected.comes, marks_of(read_fault_plan(expected.plan), expected.calls));
  }
}

// What for_each_made_file did its act to, in order.
std::vector<std::string> acted_on;
void note_act(const char* path) { acted_on.push_back(path); }

std::vector<std::string> made_files_of(const MadeFiles& made) {
  acted_on.clear();
  for_each_made_file(made, note_act);
  return acted_on;
}

TEST(MadeFiles, ActsOnTheFilesMadeAndNotPlacedInTheOrderMade) {
  MadeFiles made;
  note_made_file(made, "f.tarnvale-1");
  note_made_file(made, "out/r.tarnvale-2");
  note_made_file(made, "f");
  EXPECT_EQ((std::vector<std::string>{"f.tarnvale-1", "out/r.tarnvale-2", "f"}),
            made_files_of(made));
  forget_placed_file(made, "out/r.tarnvale-2");
  forget_placed_file(made, "never made");
  forget_placed_file(made, "f.tarnvale");  // only the whole path is the file
  EXPECT_EQ((std::vector<std::string>{"f.tarnvale-1", "f"}), made_files_of(made));
}

// Past its room nothing more is noted, and what was noted stays whole.
TEST(MadeFiles, NotesNoMoreThanItHasRoomFor) {
  MadeFiles made;
  std::vector<std::string> expected;
  for (int i = 0; i < MadeFiles::MOST + 2; ++i) {
    const std::string path = "made" + std::to_string(i);
    note_made_file(made, path.c_str());
    if (i < MadeFiles::MOST) expected.push_back(path);
  }
  EXPECT_EQ(expected, made_files_of(made));

  MadeFiles one;
  note_made_file(one, std::string(PATH_ROOM, 'p').c_str());
  const std::string longest(PATH_ROOM - 1, 'p');
  note_made_file(one, longest.c_str());
  EXPECT_EQ(std::vector<std::string>{longest}, made_files_of(one));
}

std::string log_line_of(const char* fact, const char* subject) {
  char line[FAULT_LOG_LINE_ROOM];
  const std::size_t length = fault_log_line(line, fact, subject);
  return std::string(line, length);
}

TEST(FaultLogLine, IsTheFactAndItsSubjectOnALineOfTheirOwn) {
  EXPECT_EQ("fired write_file\n", log_line_of("fired ", "write_file"));
  EXPECT_EQ("foreign out/f r.txt\n", log_line_of("foreign ", "out/f r.txt"));
  const std::string longest_path(PATH_ROOM - 1, 'p');
  EXPECT_EQ("foreign " + longest_path + "\n", log_line_of("foreign ", longest_path.c_str()));
  // A subject longer than any path is cut, and the line still ends.
  const std::string too_long(FAULT_LOG_LINE_ROOM, 'p');
  const std::string cut = log_line_of("foreign ", too_long.c_str());
  EXPECT_EQ(FAULT_LOG_LINE_ROOM, cut.size());
  EXPECT_EQ("foreign " + too_long.substr(0, FAULT_LOG_LINE_ROOM - 9) + "\n", cut);
}

}  // namespace
