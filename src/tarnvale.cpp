#include "tarnvale.h"

#include <cstdio>

#include "answer_reader.h"
#include "console.h"
#include "dialogue.h"
#include "key_wait.h"
#include "mean_filter.h"
#include "platform.h"
#include "progress.h"
#include "result_files.h"
#include "result_writer.h"
#include "time_history.h"

namespace {

// The run's data lives in static storage: the tool allocates nothing.
TimeHistory run_history;
RunSettings run_settings;
AnswerReader run_answers;
ResultWriter run_writer;
Progress run_progress;

// A run that ends before writing leaves every file as it found it.
int abandon(RunSettings& settings, int status) {
  drop_result_file(settings.filtered_file);
  drop_result_file(settings.residual_file);
  if (is_open(settings.input_file)) close_file(settings.input_file);
  end_result_guard();
  return status;
}

int end_dialogue_early(RunSettings& settings) {
  if (console_lost()) {
    // Standard output is gone; standard error may still reach somebody.
    tell(" Standard output can no longer be written. ");
    return abandon(settings, EXIT_CONSOLE_LOST);
  }
  show("\n Standard input ended before every answer was given. \n");
  return abandon(settings, EXIT_INPUT_ENDED);
}

bool load(RunSettings& settings, TimeHistory& history) {
  const bool read = read_time_history(history, settings.input_file);
  close_file(settings.input_file);
  return read;
}

void show_report(const RunSettings& settings, const TimeHistory& history) {
  show_formatted("\n k=%d  last=%d\n", static_cast<int>(settings.k),
                 static_cast<int>(history.last));
}

// Each line is written as soon as the filter has finished its sample, so
// that formatting numbers overlaps the filter's chains of additions. The
// files are finished right after their last line, not at exit: some file
// systems report a failed write only on closing, and that must show before
// the closing lines, not after the key press.
ResultEnds filter_and_write(RunSettings& settings, TimeHistory& history) {
  begin_results(run_writer, history, settings.filtered_file, settings.residual_file);
  start_progress(run_progress, history.sample_count);
  apply_mean_filter(history.amplitude, history.last, settings.k, settings.pass_count,
                    result_line_writer(run_writer), progress_listener(run_progress));
  end_progress(run_progress);
  end_results(run_writer);
  return finish_result_files(settings.filtered_file, settings.residual_file);
}

// Complete results kept beside a file that could not be replaced are not
// lost: the user must learn where they are.
void show_failure(ResultEnd end, const ResultFile& result) {
  if (end == ResultEnd::complete) return;
  show_formatted("\n Failed to write file: %s \n", result.name);
  if (end == ResultEnd::not_replaced)
    tell(" The complete results are in %s: %s could not be replaced.", result.made_path,
         result.name);
}

int show_closing_lines(const ResultEnds& ends, const RunSettings& settings) {
  show_failure(ends.filtered, settings.filtered_file);
  show_failure(ends.residual, settings.residual_file);
  const bool complete =
      ends.filtered == ResultEnd::complete && ends.residual == ResultEnd::complete;
  if (complete) show("\n Calculation complete. \n");
  show("\n Press any key to exit.\n");
  return complete ? EXIT_COMPLETED : EXIT_WRITE_FAILED;
}

}  // namespace

int run_tarnvale() {
  prepare_process();
  expect_heavy_use(&run_history, sizeof run_history);
  guard_result_files(run_settings.filtered_file, run_settings.residual_file);
  show_banner();
  start_answers(run_answers, standard_input());
  if (!ask_run_settings(run_settings, run_answers)) return end_dialogue_early(run_settings);
  if (!load(run_settings, run_history)) {
    show_formatted("\n Failed to read file: %s \n", run_settings.input_name);
    return abandon(run_settings, EXIT_READ_FAILED);
  }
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
