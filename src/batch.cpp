#include "batch.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "console.h"
#include "platform.h"
#include "processes.h"
#include "progress.h"
#include "safe_text.h"

namespace {

constexpr char NOTE_PREFIX[] = "tarnvale: ";

// An input under way: its child, the part of a line it has written so far,
// and the share of its passes done.
struct UnderWay {
  std::size_t job;
  std::string unfinished_line;
  double share_done;
};

std::int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The batch's line on a terminal: the inputs done, and the share of the
// work, each input weighed by its size, since the passes over its samples
// are most of what it costs.
struct BatchProgress {
  bool watched;
  std::int64_t next_show_ns;
  std::vector<double> weight;  // each input's share of all the bytes
  double done_share;           // of the inputs finished
  int inputs_done;
  int shown_length;
};

void erase(BatchProgress& progress) {
  if (progress.shown_length <= 0) return;
  const std::string blanks =
      "\r" + std::string(static_cast<std::size_t>(progress.shown_length + ERASED_BEYOND), ' ') +
      "\r";
  write_to_error(blanks.data(), blanks.size());
  progress.shown_length = 0;
}

void show(BatchProgress& progress, const std::vector<UnderWay>& under_way) {
  if (!progress.watched) return;
  const std::int64_t now = steady_now_ns();
  if (now < progress.next_show_ns) return;
  progress.next_show_ns = now + PROGRESS_SHOW_EVERY_NS;
  double share = progress.done_share;
  for (const UnderWay& input : under_way) share += progress.weight[input.job] * input.share_done;
  char line[LONGEST_PROGRESS_LINE + 1];
  line[0] = '\r';
  const int length =
      batch_progress_text(line + 1, progress.inputs_done, static_cast<int>(progress.weight.size()),
                          std::min(99, static_cast<int>(share * 100)), standard_error_width());
  if (length < progress.shown_length) erase(progress);
  progress.shown_length = length;
  if (length > 0) write_to_error(line, static_cast<std::size_t>(length + 1));
}

BatchProgress start_batch_progress(const std::vector<InputJob>& jobs, std::int64_t quiet_start_ns) {
  BatchProgress progress = {
      standard_error_is_terminal(), steady_now_ns() + quiet_start_ns, {}, 0.0, 0, 0};
  double total = 0;
  for (const InputJob& job : jobs) {
    const FileInfo input = file_info(job.input.c_str());
    // Even an empty input takes a moment.
    progress.weight.push_back(1.0 + static_cast<double>(input.exists ? input.length : 0));
    total += progress.weight.back();
  }
  for (double& weight : progress.weight) weight /= total;
  return progress;
}

// A record of the passes a child has done: "DONE TOTAL".
bool read_record(const std::string& line, double& share) {
  if (line.compare(0, sizeof BATCH_PROGRESS_RECORD - 1, BATCH_PROGRESS_RECORD) != 0) return false;
  long long done = 0;
  long long total = 0;
  if (std::sscanf(line.c_str() + sizeof BATCH_PROGRESS_RECORD - 1, "%lld %lld", &done, &total) ==
          2 &&
      total > 0)
    share = static_cast<double>(done) / static_cast<double>(total);
  return true;
}

// What the child is told: the batch's settings, and the input's results by
// name, so that it decides nothing about names on its own.
std::vector<std::string> member_arguments(const CommandLine& command, const InputJob& job) {
  std::vector<std::string> arguments = {BATCH_MEMBER_OPTION,
                                        "-w",
                                        std::to_string(command.window_size),
                                        "-p",
                                        std::to_string(command.pass_count),
                                        "--filtered",
                                        job.filtered,
                                        "--residual",
                                        job.residual};
  arguments.insert(arguments.end(), command.reading_options.begin(), command.reading_options.end());
  arguments.push_back("--");
  arguments.push_back(job.input);
  return arguments;
}

// A line of a child's, as the batch tells it: after the tool's name, the
// input it concerns. A line not of the tool's own (a library's, say) is
// told as it came.
void tell_child_line(const InputJob& job, const std::string& line) {
  const std::size_t prefix_length = sizeof NOTE_PREFIX - 1;
  if (line.compare(0, prefix_length, NOTE_PREFIX) != 0) {
    const std::string whole = line + "\n";
    write_to_error(whole.data(), whole.size());
    return;
  }
  tell_on_error("%s: %s", shown_safely(job.input.c_str()).text, line.c_str() + prefix_length);
}

void tell_lines(const InputJob& job, UnderWay& under_way, BatchProgress& progress,
                const char* bytes, std::size_t length) {
  under_way.unfinished_line.append(bytes, length);
  std::size_t start = 0;
  for (std::size_t end; (end = under_way.unfinished_line.find('\n', start)) != std::string::npos;
       start = end + 1) {
    // A child on Windows ends its lines with CR LF, as the batch's own
    // writes will again: the CR is not part of the line.
    const bool carriage_return = end > start && under_way.unfinished_line[end - 1] == '\r';
    const std::string line = under_way.unfinished_line.substr(start, end - start - carriage_return);
    if (read_record(line, under_way.share_done)) continue;
    erase(progress);
    tell_child_line(job, line);
  }
  under_way.unfinished_line.erase(0, start);
}

// The status an input's child ended with, as the batch counts it.
int status_of_input(const InputJob& job, int ended_with) {
  switch (ended_with) {
    case STATUS_DONE:
    case STATUS_NOT_WRITTEN:
    case STATUS_NOT_READ:
    case STATUS_READ_IN_PART:
      return ended_with;
    default:
      // Not one of the tool's own endings: a crash, or a kill that nothing
      // could handle. What its results hold is not known.
      tell_on_error(
          "%s: the tool working on it ended unexpectedly, with status %d; its results"
          " may be missing.",
          shown_safely(job.input.c_str()).text, ended_with);
      return STATUS_NOT_WRITTEN;
  }
}

}  // namespace

int run_batch(const CommandLine& command, const std::vector<InputJob>& jobs,
              std::int64_t progress_quiet_start_ns) {
  const int asked = command.jobs > 0 ? command.jobs : usable_cores();
  const std::size_t most_at_once =
      std::min<std::size_t>({static_cast<std::size_t>(std::max(asked, 1)), jobs.size(),
                             static_cast<std::size_t>(MOST_CHILDREN)});
  catch_interruptions_for_batch();
  BatchProgress progress = start_batch_progress(jobs, progress_quiet_start_ns);
  std::vector<ChildTool> children;
  std::vector<UnderWay> under_way;
  std::size_t next = 0;
  std::size_t done = 0;
  std::size_t stopped = 0;
  int status = STATUS_DONE;
  for (;;) {
    while (!interruption_came() && next < jobs.size() && children.size() < most_at_once) {
      const InputJob& job = jobs[next++];
      ChildTool child;
      if (!start_child(member_arguments(command, job), child)) {
        char reason[256];
        describe_system_error(last_system_error(), reason, sizeof reason);
        erase(progress);
        tell_on_error("%s: no tool could be started to work on it: %s.",
                      shown_safely(job.input.c_str()).text, reason);
        status = std::max(status, STATUS_NOT_WRITTEN);
        ++done;
        continue;
      }
      children.push_back(child);
      under_way.push_back({static_cast<std::size_t>(&job - jobs.data()), "", 0.0});
    }
    if (children.empty()) break;
    char bytes[4096];
    std::ptrdiff_t got = 0;
    const int index = wait_for_children(children.data(), static_cast<int>(children.size()), bytes,
                                        sizeof bytes, got);
    if (index < 0) continue;  // an interruption: the children were told, and are waited for
    const std::size_t at = static_cast<std::size_t>(index);
    const InputJob& job = jobs[under_way[at].job];
    if (got > 0) {
      tell_lines(job, under_way[at], progress, bytes, static_cast<std::size_t>(got));
      show(progress, under_way);
      continue;
    }
    if (!under_way[at].unfinished_line.empty()) {
      erase(progress);
      tell_child_line(job, under_way[at].unfinished_line);
    }
    const int ended_with = end_of_child(children[at]);
    if (interruption_came() && ended_with > 128) {
      ++stopped;
    } else {
      erase(progress);
      status = std::max(status, status_of_input(job, ended_with));
      ++done;
      ++progress.inputs_done;
      progress.done_share += progress.weight[under_way[at].job];
    }
    children.erase(children.begin() + index);
    under_way.erase(under_way.begin() + index);
    if (!children.empty()) show(progress, under_way);
  }
  erase(progress);
  if (interruption_came()) {
    tell_on_error("Interrupted: %d of %d inputs done, %d stopped, %d not begun.",
                  static_cast<int>(done), static_cast<int>(jobs.size()), static_cast<int>(stopped),
                  static_cast<int>(jobs.size() - next));
    end_as_interrupted();
  }
  return status;
}
