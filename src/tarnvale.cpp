#include "tarnvale.h"

#include "answer_reader.h"
#include "dialogue.h"
#include "mean_filter.h"
#include "platform.h"
#include "result_files.h"
#include "time_history.h"

namespace {

// The run's data lives in static storage: the tool allocates nothing.
TimeHistory run_history;
RunSettings run_settings;
AnswerReader run_answers;
ResultWriter run_writer;

void load(RunSettings& settings, TimeHistory& history) {
  read_time_history(history, settings.input_file);
  close_file(settings.input_file);
}

// Each line is written as soon as the filter has finished its sample, so
// that formatting numbers overlaps the filter's chains of additions. The
// files are closed right after their last line, not at exit: some file
// systems report a failed write only on closing, and that must show before
// the closing lines, not after the key press.
ResultWrite filter_and_write(RunSettings& settings, TimeHistory& history) {
  begin_results(run_writer, history, settings.filtered_file, settings.residual_file);
  apply_mean_filter(history.amplitude, history.last, settings.k, settings.pass_count,
                    result_line_writer(run_writer));
  ResultWrite written = end_results(run_writer);
  const bool filtered_closed = close_file(settings.filtered_file);
  const bool residual_closed = close_file(settings.residual_file);
  if (written == ResultWrite::complete && !filtered_closed) written = ResultWrite::filtered_failed;
  if (written == ResultWrite::complete && !residual_closed) written = ResultWrite::residual_failed;
  return written;
}

int show_closing_lines(ResultWrite written, const RunSettings& settings) {
  int status = EXIT_COMPLETED;
  switch (written) {
    case ResultWrite::complete:
      show("\n Calculation complete. \n");
      break;
    case ResultWrite::filtered_failed:
      show_formatted("\n Failed to write file: %s \n", settings.filtered_name);
      status = EXIT_WRITE_FAILED;
      break;
    case ResultWrite::residual_failed:
      show_formatted("\n Failed to write file: %s \n", settings.residual_name);
      status = EXIT_WRITE_FAILED;
      break;
  }
  show("\n Press any key to exit.\n");
  return status;
}

}  // namespace

int run_tarnvale() {
  prepare_process();
  show_banner();
  start_answers(run_answers, standard_input());
  if (!ask_run_settings(run_settings, run_answers)) {
    show("\n Standard input ended before every answer was given. \n");
    close_run_files(run_settings);
    return EXIT_INPUT_ENDED;
  }
  load(run_settings, run_history);
  show_formatted("\n k=%d  last=%d\n", static_cast<int>(run_settings.k),
                 static_cast<int>(run_history.last));
  const ResultWrite written = filter_and_write(run_settings, run_history);
  const int status = show_closing_lines(written, run_settings);
  wait_for_key();
  return status;
}
