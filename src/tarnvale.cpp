#include "tarnvale.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "answer_reader.h"
#include "console.h"
#include "dialogue.h"
#include "key_wait.h"
#include "loading_notes.h"
#include "mean_filter.h"
#include "platform.h"
#include "progress.h"
#include "result_files.h"
#include "result_lines.h"
#include "safe_text.h"
#include "tarnvale_version.h"
#include "time_history.h"

namespace {

// The run's data lives in static storage: the tool allocates nothing.
FixedSamples run_history_samples;
TimeHistory run_history = history_in(run_history_samples);
RunSettings run_settings;
AnswerReader run_answers;
ResultLines run_writer;
Progress run_progress;
std::int64_t run_quiet_start_ns;

std::int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What an interruption puts right before the process ends. The progress
// line goes first, so that what became of the files is said on a line of
// its own.
void put_right_after_interruption() {
  erase_progress_now(run_progress);
  put_result_files_right();
}

bool asks_for_help_or_version(const char* argument) {
  for (const char* asking : {"--help", "-h", "--version", "-V"})
    if (std::strcmp(argument, asking) == 0) return true;
  return false;
}

// Arguments change nothing: the dialogue runs as without them. A user who
// typed some must not be left guessing why nothing came of them.
void tell_about_arguments(int argument_count, const char* const* arguments) {
  if (argument_count <= 1) return;
  tell_on_error("arguments are not used: the tool asks for its files and settings at the console.");
  for (int i = 1; i < argument_count; ++i) {
    if (asks_for_help_or_version(arguments[i])) {
      tell_on_error("version %s, built from commit %s. Its manual: %s.", TARNVALE_VERSION,
                    TARNVALE_COMMIT, where_the_manual_is());
      return;
    }
  }
}

// Tells of a file the run made that stays after it was given up, and
// why; nothing when it is gone.
void tell_what_stays(const ResultFile& result) {
  if (result.removal == Removal::not_ours) {
    tell_on_error("%s is not the file this run made: it is left alone.", result.made_shown);
  } else if (result.removal == Removal::failed) {
    char reason[256];
    describe_system_error(result.removal_error, reason, sizeof reason);
    tell_on_error("%s could not be removed: %s. It holds part of the results.", result.made_shown,
                  reason);
  }
}

// A run that ends before writing leaves every file as it found it.
int abandon(RunSettings& settings, int status) {
  drop_result_file(settings.filtered_file);
  drop_result_file(settings.residual_file);
  tell_what_stays(settings.filtered_file);
  tell_what_stays(settings.residual_file);
  if (is_open(settings.input_file)) close_file(settings.input_file);
  end_result_guard();
  return status;
}

int end_dialogue_early(RunSettings& settings) {
  if (console_lost()) {
    // Standard output is gone; standard error may still reach somebody.
    tell_on_error("Standard output can no longer be written. ");
    return abandon(settings, EXIT_CONSOLE_LOST);
  }
  show_on_output("\n Standard input ended before every answer was given. \n");
  // It may not have ended at all, but failed: then the user must learn why.
  if (run_answers.read_error != 0) {
    if (class_of_error(run_answers.read_error) == ErrorClass::closed) {
      tell_on_error(
          "Standard input is closed: the answers must come from the keyboard, a pipe or a file.");
    } else {
      char reason[256];
      describe_system_error(run_answers.read_error, reason, sizeof reason);
      tell_on_error("Standard input could not be read: %s.", reason);
    }
  }
  return abandon(settings, EXIT_INPUT_ENDED);
}

bool load(RunSettings& settings, TimeHistory& history) {
  LoadReport report;
  const bool read = read_time_history(history, settings.input_file, report);
  const int error = last_system_error();
  close_file(settings.input_file);
  if (!read) {
    show_formatted_on_output("\n Failed to read file: %s \n", settings.input_name);
    tell_read_failure(settings.input_name, error);
    return false;
  }
  tell_what_loading_left(report, history);
  tell_about_time_steps(history);
  return true;
}

void show_report(const RunSettings& settings, const TimeHistory& history) {
  show_formatted_on_output("\n k=%d  last=%d\n", static_cast<int>(settings.k),
                           static_cast<int>(history.last));
}

// Each line is written as soon as the filter has finished its sample, so
// that formatting numbers overlaps the filter's chains of additions. The
// files are finished right after their last line, not at exit: some file
// systems report a failed write only on closing, and that must show before
// the closing lines, not after the key press.
ResultEnds filter_and_write(RunSettings& settings, TimeHistory& history) {
  const SampleFinished write_lines =
      write_results(run_writer, history, settings.filtered_file, settings.residual_file);
  start_progress(run_progress, history.sample_count, steady_now_ns, run_quiet_start_ns);
  apply_mean_filter(history.amplitude, history.last, settings.k, settings.pass_count, write_lines,
                    progress_listener(run_progress));
  end_progress(run_progress);
  end_results(run_writer);
  return finish_result_files(settings.filtered_file, settings.residual_file);
}

// Says which file failed, why, and what it holds now. Complete results
// kept beside a file that could not be replaced are not lost: the user must
// learn where they are.
void show_failure(ResultEnd end, const ResultFile& result) {
  if (end == ResultEnd::complete) {
    if (result.old_left) {
      char reason[256];
      describe_system_error(result.error, reason, sizeof reason);
      tell_on_error("%s holds what %s held before, and could not be removed: %s.",
                    result.made_shown, shown_safely(result.name).text, reason);
    }
    return;
  }
  show_formatted_on_output("\n Failed to write file: %s \n", result.name);
  char reason[256];
  describe_system_error(result.error, reason, sizeof reason);
  const ShownText name = shown_safely(result.name);
  const bool stays = result.removal == Removal::failed || result.removal == Removal::not_ours;
  switch (end) {
    case ResultEnd::not_replaced:
      tell_on_error("The complete results are in %s: %s could not be replaced (%s).",
                    result.made_shown, name.text, reason);
      break;
    case ResultEnd::old_changed:
      tell_on_error(
          "The complete results are in %s: %s was changed by another program meanwhile, and is"
          " left to it.",
          result.made_shown, name.text);
      break;
    case ResultEnd::lost:
      tell_on_error(
          "%s: the file the results went to, %s, was removed or replaced by another program.",
          name.text, result.made_shown);
      break;
    case ResultEnd::failed_kept:
      tell_on_error(
          stays ? "%s: %s. It holds what it held before." : "%s: %s. It is left as it was.",
          name.text, reason);
      break;
    case ResultEnd::failed_removed:
      tell_on_error(stays ? "%s: %s." : "%s: %s. It is removed: it held nothing before.", name.text,
                    reason);
      break;
    default:
      tell_on_error("%s: %s.", name.text, reason);
      break;
  }
  tell_what_stays(result);
}

int show_closing_lines(const ResultEnds& ends, const RunSettings& settings) {
  show_failure(ends.filtered, settings.filtered_file);
  show_failure(ends.residual, settings.residual_file);
  const bool complete =
      ends.filtered == ResultEnd::complete && ends.residual == ResultEnd::complete;
  if (complete) show_on_output("\n Calculation complete. \n");
  show_on_output("\n Press any key to exit.\n");
  return complete ? EXIT_COMPLETED : EXIT_WRITE_FAILED;
}

}  // namespace

int run_tarnvale(int argument_count, const char* const* arguments,
                 std::int64_t progress_quiet_start_ns) {
  run_quiet_start_ns = progress_quiet_start_ns;
  prepare_process();
  // Before the first word: a closed pipe or a size limit met by the tool's
  // own writes must fail those writes, not end the process.
  guard_result_files(run_settings.filtered_file, run_settings.residual_file);
  on_interruption(put_right_after_interruption);
  tell_about_arguments(argument_count, arguments);
  expect_heavy_use(&run_history_samples, sizeof run_history_samples);
  show_banner();
  start_answers(run_answers, standard_input());
  if (!ask_run_settings(run_settings, run_answers)) return end_dialogue_early(run_settings);
  if (!load(run_settings, run_history)) return abandon(run_settings, EXIT_READ_FAILED);
  show_report(run_settings, run_history);
  if (console_lost()) return end_dialogue_early(run_settings);
  const ResultEnds ends = filter_and_write(run_settings, run_history);
  const int status = show_closing_lines(ends, run_settings);
  end_result_guard();
  // Nobody can read the closing lines: there is nothing to wait for. A
  // failed write still tells the more important story.
  if (console_lost()) return status == EXIT_COMPLETED ? EXIT_CONSOLE_LOST : status;
  wait_for_key();
  return status;
}
