#include "fault_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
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
      {"write_file#2 cut", FaultAction::cut, 2, "write_file", false, 0, ""},
      {"8 scribble", FaultAction::scribble, 8, "", false, 0, ""},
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

// A system that only notes what the fault's actions ask of it, and may
// refuse to make a new file or to rename one.
std::vector<std::string> asked;
bool refuses_new_files = false;
bool refuses_renames = false;

void note_remove(const char* path) { asked.push_back(std::string("remove ") + path); }
bool note_write_new(const char* path, const char* text, std::size_t length) {
  asked.push_back(std::string("write ") + path + ": " + std::string(text, length));
  return !refuses_new_files;
}
bool note_rename(const char* from, const char* to) {
  asked.push_back(std::string("rename ") + from + " over " + to);
  return !refuses_renames;
}
void note_read_only(const char* path) { asked.push_back(std::string("read-only ") + path); }
void note_cut(const char* path) { asked.push_back(std::string("cut ") + path); }
void note_write_at_start(const char* path, const char* text, std::size_t length) {
  asked.push_back(std::string("write at the start of ") + path + ": " + std::string(text, length));
}
void note_append(const char* log, const char* line, std::size_t length) {
  asked.push_back(std::string("log ") + log + ": " + std::string(line, length));
}
void note_end() { asked.push_back("end"); }

constexpr FaultSystem NOTING_SYSTEM = {note_remove,    note_write_new, note_rename,
                                       note_read_only, note_cut,       note_write_at_start,
                                       note_append,    note_end};

using Asks = std::vector<std::string>;

// What the plan's action asks of the system, with the run's files made and
// the log at "fault.log".
Asks asked_by(const char* text, const MadeFiles& made) {
  FaultPlan plan = read_fault_plan(text);
  std::strcpy(plan.log, "fault.log");
  asked.clear();
  act_on_fault(plan, made, NOTING_SYSTEM);
  return asked;
}

const std::string FOREIGN = "another program's file\n";

// The run made a partial file in a folder and one beside the input, and
// placed the first as the complete results: it is no longer the run's.
MadeFiles made_and_one_placed() {
  MadeFiles made;
  note_made_file(made, "out/f.part");
  note_made_file(made, "r.part");
  note_made_file(made, "f");
  forget_placed_file(made, "out/f.part");
  forget_placed_file(made, "never made");
  forget_placed_file(made, "r");  // only the whole path is the file
  return made;
}

TEST(ActOnFault, DoesEachActionToTheFilesTheRunStillHas) {
  const MadeFiles made = made_and_one_placed();
  EXPECT_EQ((Asks{"remove r.part", "remove f"}), asked_by("1 remove", made));
  EXPECT_EQ((Asks{"read-only r.part", "read-only f"}), asked_by("1 read_only", made));
  EXPECT_EQ((Asks{"cut r.part", "cut f"}), asked_by("1 cut", made));
  EXPECT_EQ((Asks{"write at the start of r.part: OTHER", "write at the start of f: OTHER"}),
            asked_by("1 scribble", made));
  EXPECT_EQ((Asks{"write r.part.other: " + FOREIGN, "rename r.part.other over r.part",
                  "log fault.log: foreign r.part\n", "write f.other: " + FOREIGN,
                  "rename f.other over f", "log fault.log: foreign f\n"}),
            asked_by("1 swap", made));
  EXPECT_EQ((Asks{"write out/g.other: " + FOREIGN, "rename out/g.other over out/g",
                  "log fault.log: foreign out/g\n"}),
            asked_by("1 replace out/g", made));
  EXPECT_EQ((Asks{"end"}), asked_by("1 term", made));
  // A failure's error is the platform's to give; nothing else happens.
  EXPECT_EQ((Asks{}), asked_by("1 fail 5", made));
}

// What another program could not put in place, it leaves no trace of.
TEST(ActOnFault, TellsOfAForeignFileOnlyOnceInPlace) {
  const MadeFiles made = made_and_one_placed();
  refuses_renames = true;
  EXPECT_EQ((Asks{"write f.other: " + FOREIGN, "rename f.other over f", "remove f.other"}),
            asked_by("1 replace f", made));
  refuses_renames = false;
  refuses_new_files = true;
  EXPECT_EQ((Asks{"write f.other: " + FOREIGN}), asked_by("1 replace f", made));
  refuses_new_files = false;
}

// Feeds `calls` to a fresh count, with the log at `log`: what each
// asked of the system, and '!' where the call must fail.
Asks asked_at_calls(const char* text, const MadeFiles& made, const char* log,
                    std::initializer_list<const char*> calls) {
  FaultPlan plan = read_fault_plan(text);
  std::strcpy(plan.log, log);
  FaultCount count;
  Asks all;
  for (const char* call : calls) {
    asked.clear();
    const bool fails = fault_at_call(plan, count, made, NOTING_SYSTEM, call);
    all.push_back(std::string(call) + (fails ? "!" : "") + ":");
    for (const std::string& ask : asked) all.back() += " [" + ask + "]";
  }
  return all;
}

TEST(FaultAtCall, TellsTheLogThenActsOnceAtTheCallThePlanNames) {
  const MadeFiles made = made_and_one_placed();
  EXPECT_EQ(
      (Asks{"open:", "write:", "write: [log fault.log: fired write\n] [remove r.part] [remove f]",
            "write:"}),
      asked_at_calls("write#2 remove", made, "fault.log", {"open", "write", "write", "write"}));
  // A failure: only the log is told, and only that call fails.
  EXPECT_EQ((Asks{"open:", "read!: [log fault.log: fired read\n]", "write:"}),
            asked_at_calls("2 fail 5", made, "fault.log", {"open", "read", "write"}));
  // Without a log, nothing is told of the fault or of a foreign file.
  EXPECT_EQ((Asks{"open: [write f.other: " + FOREIGN + "] [rename f.other over f]"}),
            asked_at_calls("1 replace f", made, "", {"open"}));
}

// Past its room nothing more is noted, and what was noted stays whole.
TEST(MadeFiles, NotesNoMoreThanItHasRoomFor) {
  MadeFiles made;
  Asks expected;
  for (int i = 0; i < MadeFiles::MOST + 2; ++i) {
    const std::string path = "made" + std::to_string(i);
    note_made_file(made, path.c_str());
    if (i < MadeFiles::MOST) expected.push_back("remove " + path);
  }
  EXPECT_EQ(expected, asked_by("1 remove", made));

  MadeFiles one;
  note_made_file(one, std::string(PATH_ROOM, 'p').c_str());
  const std::string longest(PATH_ROOM - 1, 'p');
  note_made_file(one, longest.c_str());
  EXPECT_EQ(Asks{"remove " + longest}, asked_by("1 remove", one));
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
