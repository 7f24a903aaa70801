#include "fault_plan.h"

#include <cstdlib>
#include <cstring>

// The count may be taken in a signal handler or on another thread: only
// lock-free atomics are safe in both.
static_assert(std::atomic<long>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

namespace {

// Whether `text` starts with `word`, as a word of its own.
bool starts_with_word(const char* text, const char* word) {
  const std::size_t length = std::strlen(word);
  return std::strncmp(text, word, length) == 0 && (text[length] == '\0' || text[length] == ' ');
}

// Copies `text` into `line` from `length` on, as much as leaves room for
// the line end.
void append_to_line(char (&line)[FAULT_LOG_LINE_ROOM], std::size_t& length, const char* text) {
  for (; *text != '\0' && length < FAULT_LOG_LINE_ROOM - 1; ++text) line[length++] = *text;
}

// Appends to the plan's log, if it names one, the line that tells `fact`
// of `subject`.
void log_fault_fact(const FaultPlan& plan, const FaultSystem& system, const char* fact,
                    const char* subject) {
  if (plan.log[0] == '\0') return;
  char line[FAULT_LOG_LINE_ROOM];
  const std::size_t length = fault_log_line(line, fact, subject);
  system.append_to_log(plan.log, line, length);
}

// Puts another program's file at `path`, as an editor saves one: written
// beside it, then renamed over it.
void put_foreign_file(const FaultPlan& plan, const FaultSystem& system, const char* path) {
  static const char foreign[] = "another program's file\n";
  char other[PATH_ROOM + 16];
  const std::size_t length = std::strlen(path);
  std::memcpy(other, path, length);
  std::memcpy(other + length, ".other", 7);
  if (!system.write_new_file(other, foreign, sizeof foreign - 1)) return;
  if (system.rename_over(other, path)) {
    log_fault_fact(plan, system, "foreign ", path);
  } else {
    system.remove_file(other);
  }
}

// Does `act` to each file the run made and has not placed as a result.
template <typename Act>
void for_each_unplaced_file(const MadeFiles& made, Act act) {
  any_unplaced_file(made, [&](const char* path) {
    act(path);
    return false;
  });
}

}  // namespace

FaultPlan read_fault_plan(const char* text) {
  FaultPlan plan;
  if (text == nullptr) return plan;
  // CALL: a number, or NAME#N.
  const char* const end_of_call = std::strchr(text, ' ');
  if (end_of_call == nullptr) return plan;
  const char* const hash = std::strchr(text, '#');
  if (hash != nullptr && hash < end_of_call) {
    const std::size_t length = static_cast<std::size_t>(hash - text);
    if (length >= sizeof plan.name) return plan;
    std::memcpy(plan.name, text, length);
    plan.call = std::strtol(hash + 1, nullptr, 10);
  } else {
    plan.call = std::strtol(text, nullptr, 10);
  }
  const char* const action = end_of_call + 1;
  if (starts_with_word(action, "fail")) {
    plan.action = FaultAction::fail;
    if (const char* error = std::strchr(action, ' ')) {
      plan.error_given = true;
      plan.error = std::strtoul(error + 1, nullptr, 10);
    }
  } else if (starts_with_word(action, "remove")) {
    plan.action = FaultAction::remove;
  } else if (starts_with_word(action, "swap")) {
    plan.action = FaultAction::swap;
  } else if (starts_with_word(action, "replace") && action[7] == ' ') {
    plan.action = FaultAction::replace;
    std::strncpy(plan.path, action + 8, sizeof plan.path - 1);
  } else if (starts_with_word(action, "read_only")) {
    plan.action = FaultAction::read_only;
  } else if (starts_with_word(action, "cut")) {
    plan.action = FaultAction::cut;
  } else if (starts_with_word(action, "scribble")) {
    plan.action = FaultAction::scribble;
  } else if (starts_with_word(action, "term")) {
    plan.action = FaultAction::term;
  }
  return plan;
}

FaultPlan fault_plan_from_environment() {
  FaultPlan plan = read_fault_plan(std::getenv("TARNVALE_FAULT"));
  if (const char* log = std::getenv("TARNVALE_FAULT_LOG"))
    std::strncpy(plan.log, log, sizeof plan.log - 1);
  return plan;
}

bool fault_comes_at(const FaultPlan& plan, FaultCount& count, const char* call) {
  if (plan.action == FaultAction::none || count.fired.load()) return false;
  if (plan.name[0] != '\0' && std::strcmp(plan.name, call) != 0) return false;
  // Two threads may count at once (the handler's calls are the repair's):
  // only the one whose count is the plan's sees the fault.
  if (count.calls.fetch_add(1) + 1 != plan.call) return false;
  count.fired.store(true);
  return true;
}

void note_made_file(MadeFiles& made, const char* path) {
  if (made.count == MadeFiles::MOST) return;
  const std::size_t length = std::strlen(path);
  if (length >= PATH_ROOM) return;
  std::memcpy(made.paths[made.count++], path, length + 1);
}

void forget_placed_file(MadeFiles& made, const char* path) {
  for (char* file : made.paths)
    if (std::strcmp(file, path) == 0) file[0] = '\0';
}

void act_on_fault(const FaultPlan& plan, const MadeFiles& made, const FaultSystem& system) {
  switch (plan.action) {
    case FaultAction::remove:
      for_each_unplaced_file(made, [&](const char* path) { system.remove_file(path); });
      break;
    case FaultAction::swap:
      for_each_unplaced_file(made, [&](const char* path) { put_foreign_file(plan, system, path); });
      break;
    case FaultAction::replace:
      put_foreign_file(plan, system, plan.path);
      break;
    case FaultAction::read_only:
      for_each_unplaced_file(made, [&](const char* path) { system.make_read_only(path); });
      break;
    case FaultAction::cut:
      for_each_unplaced_file(made, [&](const char* path) { system.cut_short(path); });
      break;
    case FaultAction::scribble:
      for_each_unplaced_file(made, [&](const char* path) {
        static const char other[] = "OTHER";
        system.write_at_start(path, other, sizeof other - 1);
      });
      break;
    case FaultAction::term:
      system.request_end();
      break;
    case FaultAction::fail:
    case FaultAction::none:
      break;
  }
}

bool fault_at_call(const FaultPlan& plan, FaultCount& count, const MadeFiles& made,
                   const FaultSystem& system, const char* call) {
  if (!fault_comes_at(plan, count, call)) return false;
  log_fault_fact(plan, system, "fired ", call);
  if (plan.action == FaultAction::fail) return true;
  act_on_fault(plan, made, system);
  return false;
}

std::size_t fault_log_line(char (&line)[FAULT_LOG_LINE_ROOM], const char* fact,
                           const char* subject) {
  std::size_t length = 0;
  append_to_line(line, length, fact);
  append_to_line(line, length, subject);
  line[length++] = '\n';
  return length;
}
