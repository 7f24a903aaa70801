#include "tarnvale.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "answer_reader.h"
#include "batch.h"
#include "batch_plan.h"
#include "command_line.h"
#include "console.h"
#include "delimited_text.h"
#include "dialogue.h"
#include "key_wait.h"
#include "loading_notes.h"
#include "mean_filter.h"
#include "platform.h"
#include "program_arguments.h"
#include "progress.h"
#include "result_files.h"
#include "result_lines.h"
#include "safe_text.h"
#include "sample_room.h"
#include "shell_words.h"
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

// Arguments without an option, such as a file dropped onto the program,
// leave the dialogue as it is. A user who gave some must not be left
// guessing why nothing came of them.
void tell_about_arguments() {
  tell_on_error(
      "arguments without options are not used: the tool asks for its files and settings at the"
      " console. To filter files without the dialogue: tarnvale -w K -p N FILE... (tarnvale"
      " --help says more).");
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

// Closes the input unless it is standard input, which belongs to the
// process; a failed read is told.
bool done_reading(const RunForNotes& run, File& input_file, bool read, int error) {
  if (input_file.handle != standard_input().handle) close_file(input_file);
  if (read) return true;
  show_formatted_on_output("\n Failed to read file: %s \n", run.input);
  tell_read_failure(run.input, error);
  return false;
}

// Loads the input `run.input` and tells what loading left, with commands
// for `run`; false when reading failed.
bool load(const RunForNotes& run, File& input_file, TimeHistory& history, LoadReport& report) {
  const bool read = read_time_history(history, input_file, report);
  if (!done_reading(run, input_file, read, last_system_error())) return false;
  tell_what_loading_left(report, history, run);
  tell_about_time_steps(history, report, run);
  return true;
}

// The same for an input read as delimited text: its status, as the
// command line counts it.
int load_table(const RunForNotes& run, const TableLayout& layout, File& input_file,
               TimeHistory& history) {
  TableReport report;
  const bool read = read_delimited_text(history, input_file, layout, report);
  if (!done_reading(run, input_file, read, last_system_error())) return STATUS_NOT_READ;
  tell_what_table_loading_left(report, history, run);
  tell_about_time_steps(history, LoadReport{}, run);
  switch (report.end) {
    case TableEnd::whole:
      return STATUS_DONE;
    case TableEnd::cannot_tell:
      return STATUS_NOT_READ;
    case TableEnd::nothing:
    case TableEnd::no_rows:
    case TableEnd::stopped:
    case TableEnd::limit_reached:
    case TableEnd::out_of_room:
      break;
  }
  return STATUS_READ_IN_PART;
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
  if (end == ResultEnd::complete && result.left_private) {
    char reason[256];
    describe_system_error(result.access_error, reason, sizeof reason);
    const ShownText name = shown_safely(result.name);
    tell_on_error(
        "%s holds the complete results, but only its owner may use it: the old file's access"
        " could not be given to it (%s). Give it that access again if others need it.",
        name.text, reason);
  }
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
    case ResultEnd::changed:
      tell_on_error(
          stays ? "%s: the file the results went to, %s, was cut short or written by another"
                  " program meanwhile."
                : "%s: the file the results went to, %s, was cut short or written by another"
                  " program meanwhile, and is removed.",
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

bool show_failures(const ResultEnds& ends, const RunSettings& settings) {
  show_failure(ends.filtered, settings.filtered_file);
  show_failure(ends.residual, settings.residual_file);
  return ends.filtered == ResultEnd::complete && ends.residual == ResultEnd::complete;
}

int show_closing_lines(const ResultEnds& ends, const RunSettings& settings) {
  const bool complete = show_failures(ends, settings);
  if (complete) show_on_output("\n Calculation complete. \n");
  show_on_output("\n Press any key to exit.\n");
  return complete ? EXIT_COMPLETED : EXIT_WRITE_FAILED;
}

// The dialogue, from banner to key press.
int run_dialogue(bool with_arguments) {
  // Before the first word: a closed pipe or a size limit met by the tool's
  // own writes must fail those writes, not end the process.
  guard_result_files(run_settings.filtered_file, run_settings.residual_file);
  on_interruption(put_right_after_interruption);
  if (with_arguments) tell_about_arguments();
  expect_heavy_use(&run_history_samples, sizeof run_history_samples);
  show_banner();
  start_answers(run_answers, standard_input());
  if (!ask_run_settings(run_settings, run_answers)) return end_dialogue_early(run_settings);
  LoadReport report;
  const RunForNotes run = {run_settings.input_name,    run_settings.filtered_name,
                           run_settings.residual_name, run_settings.window_size,
                           run_settings.pass_count,    ""};
  if (!load(run, run_settings.input_file, run_history, report))
    return abandon(run_settings, EXIT_READ_FAILED);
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

// The reading options as the user's shell takes them, for the advice to
// repeat: a separator such as ';' quoted, since it ends a command there.
std::string options_for_advice(const std::vector<std::string>& reading_options) {
  std::string options;
  for (const std::string& option : reading_options) {
    if (!options.empty()) options += ' ';
    const bool plain = option.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos;
    if (plain) {
      options += option;
      continue;
    }
    ShellWord word, inner;
    const bool quoted = users_commands() == UsersCommands::posix
                            ? posix_word(option.c_str(), word)
                            : windows_words(option.c_str(), word, inner);
    options += quoted ? word.text : option;
  }
  return options;
}

// Whether loading stopped before the input's end, or found nothing: the
// results are written, but a script must be able to tell.
bool loaded_in_part(const LoadReport& report, const TimeHistory& history) {
  return report.stopped_at_text || report.more_than_fits || report.out_of_room ||
         history.sample_count == 0;
}

// One input, worked on in this process: its files opened with the
// dialogue's refusals, loaded, filtered and written as the dialogue does,
// and its status.
int run_input(const CommandLine& command, const InputJob& job) {
  RunSettings& settings = run_settings;
  clear_result_file(settings.filtered_file);
  clear_result_file(settings.residual_file);
  settings.input_file = NO_FILE;
  // Standard output stays empty: the dialogue's messages are notes here.
  show_dialogue_as_notes();
  tell_interruption_as_notes();
  guard_result_files(settings.filtered_file, settings.residual_file);
  on_interruption(put_right_after_interruption);
  if (!open_input_named(job.input.c_str(), settings.input_file))
    return abandon(settings, STATUS_NOT_READ);
  if (!open_result_named(job.filtered.c_str(), settings.input_file, nullptr,
                         settings.filtered_file) ||
      !open_result_named(job.residual.c_str(), settings.input_file, &settings.filtered_file,
                         settings.residual_file))
    return abandon(settings, STATUS_NOT_WRITTEN);
  run_progress.to_batch = command.batch_member;
  settings.window_size = command.window_size;
  settings.pass_count = command.pass_count;
  settings.k = (command.window_size - 1) / 2;
  if (command.pass_count < 1) tell_that_no_pass_runs(command.pass_count);
  if (!reserve_history(run_history)) {
    tell_on_error("%s: no memory could be set aside for its samples.",
                  shown_safely(job.input.c_str()).text);
    return abandon(settings, STATUS_NOT_READ);
  }
  const std::string options = options_for_advice(command.reading_options);
  const RunForNotes run = {job.input.c_str(),   job.filtered.c_str(), job.residual.c_str(),
                           command.window_size, command.pass_count,   options.c_str()};
  int loaded = STATUS_DONE;
  if (command.read_as_table) {
    loaded = load_table(run, command.layout, settings.input_file, run_history);
    // An input that could not be told how to read gives no results.
    if (loaded == STATUS_NOT_READ) return abandon(settings, STATUS_NOT_READ);
  } else {
    LoadReport report;
    if (!load(run, settings.input_file, run_history, report))
      return abandon(settings, STATUS_NOT_READ);
    if (loaded_in_part(report, run_history)) loaded = STATUS_READ_IN_PART;
  }
  const ResultEnds ends = filter_and_write(settings, run_history);
  const bool written = show_failures(ends, settings);
  end_result_guard();
  if (loaded != STATUS_DONE) return loaded;
  return written ? STATUS_DONE : STATUS_NOT_WRITTEN;
}

int refuse_usage(const std::string& reason) {
  tell_on_error("%s", shown_safely(reason.c_str()).text);
  tell_on_error("Try 'tarnvale --help'.");
  return STATUS_USAGE;
}

// The inputs as named, where the shell leaves wildcards to the program
// (Windows) expanded; false, with the reason, where a pattern matches no
// file.
bool expand_inputs(CommandLine& command, std::string& reason) {
  std::vector<std::string> inputs;
  for (const std::string& argument : command.inputs) {
    if (!has_wildcards(argument)) {
      inputs.push_back(argument);
      continue;
    }
    const std::vector<std::string> matched = names_matching(argument);
    if (matched.empty()) {
      reason = "No file matches " + argument + ".";
      return false;
    }
    inputs.insert(inputs.end(), matched.begin(), matched.end());
  }
  command.inputs = inputs;
  return true;
}

// The command line: every input planned before any file is touched, then
// one worked on here, or several each in a tool of its own.
int run_command_line(CommandLine command) {
  take_names_as_utf8();
  std::string reason;
  if (!expand_inputs(command, reason)) return refuse_usage(reason);
  const BatchPlan plan = plan_batch(command);
  if (!plan.refusal.empty()) return refuse_usage(plan.refusal);
  std::vector<InputJob> jobs;
  for (const InputJob& job : plan.jobs) {
    if (!job.skipped) {
      jobs.push_back(job);
      continue;
    }
    tell_on_error("%s is skipped: its name is that of a result; given alone, it is filtered.",
                  shown_safely(job.input.c_str()).text);
  }
  if (jobs.empty()) return STATUS_DONE;
  if (jobs.size() == 1) return run_input(command, jobs[0]);
  return run_batch(command, jobs, run_quiet_start_ns);
}

}  // namespace

int run_tarnvale(int argument_count, const char* const* arguments,
                 std::int64_t progress_quiet_start_ns) {
  run_quiet_start_ns = progress_quiet_start_ns;
  prepare_process();
  const CommandLine command = read_command_line(program_arguments(argument_count, arguments));
  switch (command.kind) {
    case CommandKind::dialogue:
      return run_dialogue(false);
    case CommandKind::dialogue_with_note:
      return run_dialogue(true);
    case CommandKind::help:
      show_on_output(command_line_help().c_str());
      return STATUS_DONE;
    case CommandKind::version:
      show_formatted_on_output("tarnvale %s (commit %s)\nIts manual: %s.\n", TARNVALE_VERSION,
                               TARNVALE_COMMIT, where_the_manual_is());
      return STATUS_DONE;
    case CommandKind::usage_error:
      // Its reason may quote an argument, which is UTF-8 where the system
      // keeps arguments in another form.
      take_names_as_utf8();
      return refuse_usage(command.reason);
    case CommandKind::filter:
      break;
  }
  return run_command_line(command);
}
