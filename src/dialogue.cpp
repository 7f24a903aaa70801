#include "dialogue.h"

#include <cstdarg>
#include <cstdio>
#include <initializer_list>

namespace {

const char RESULT_PROMPT[] = "\n Enter the output filename: \n";

void show_name_too_long() {
  show_formatted("\n The name is longer than %d characters. \n", NAME_BUFFER_SIZE - 1);
}

enum class Creation { created, is_input, is_other_result, failed };

// A name the result may not take: the input file (its data would be gone
// before it is read) or the other result (the two would mix). A device such
// as the null device may well take both results.
Creation refusal(const FileInfo& result, const FileInfo& input, const FileInfo& other_result) {
  if (same_file(result, input)) return Creation::is_input;
  if (other_result.kind == FileKind::regular && same_file(result, other_result))
    return Creation::is_other_result;
  return Creation::created;
}

// Creates or truncates a result file, but never one that is the input file
// or the other result file under another name or through a link.
Creation create_result(const char* name, File input_file, File other_result, File& file) {
  const FileInfo input = file_info(input_file);
  const FileInfo other = file_info(other_result);
  // Compared before opening, so that a refused file is left untouched.
  const Creation existing = refusal(file_info(name), input, other);
  if (existing != Creation::created) return existing;
  bool created = false;
  file = open_result(name, created);
  if (!is_open(file)) return Creation::failed;
  // Compared again on what was opened, in case the name changed meanwhile.
  const FileInfo opened = file_info(file);
  Creation outcome = opened.exists ? refusal(opened, input, other) : Creation::failed;
  // Only a file with content is truncated: some file systems (ext4) take
  // a truncation to zero as a file being replaced and write it all out to
  // disk when it is closed, which would make every run wait for the disk.
  if (outcome == Creation::created && opened.kind == FileKind::regular && opened.length > 0 &&
      !set_file_length(file, 0))
    outcome = Creation::failed;
  if (outcome != Creation::created) close_file(file);
  return outcome;
}

bool ask_input_file(RunSettings& settings, AnswerReader& answers) {
  show(" Input filename \n\n");
  for (;;) {
    const Answer answer = read_token(answers, settings.input_name, NAME_BUFFER_SIZE);
    if (answer == Answer::ended) return false;
    if (answer == Answer::too_long) {
      show_name_too_long();
    } else {
      settings.input_file = open_input(settings.input_name);
      if (is_open(settings.input_file)) break;
      show_formatted("\n Failed to open file: %s \n", settings.input_name);
    }
    show("\n Please enter the input filename: \n");
  }
  show_formatted("\n File: %s opened. \n", settings.input_name);
  return true;
}

bool ask_result_file(char* name, File& file, File input_file, File other_result,
                     AnswerReader& answers) {
  show(RESULT_PROMPT);
  for (;;) {
    const Answer answer = read_token(answers, name, NAME_BUFFER_SIZE);
    if (answer == Answer::ended) return false;
    if (answer == Answer::too_long) {
      show_name_too_long();
    } else {
      switch (create_result(name, input_file, other_result, file)) {
        case Creation::created:
          return true;
        case Creation::is_input:
          show_formatted("\n File: %s is the input file and must not be overwritten. \n", name);
          break;
        case Creation::is_other_result:
          show_formatted("\n File: %s is already the first output file. \n", name);
          break;
        case Creation::failed:
          show_formatted("\n Failed to create file: %s \n", name);
          break;
      }
    }
    show(RESULT_PROMPT);
  }
}

bool is_accepted_window(std::int32_t window_size) {
  return window_size >= 1 && window_size <= MAX_WINDOW && window_size % 2 == 1;
}

void show_window_prompt() {
  show_formatted("\n Enter the window size.  Must be odd number. <=%d \n",
                 static_cast<int>(MAX_WINDOW));
}

bool ask_window_size(RunSettings& settings, AnswerReader& answers) {
  show_window_prompt();
  for (;;) {
    const Answer answer = read_integer(answers, settings.window_size);
    if (answer == Answer::ended) return false;
    // Text that is not a number would stay unread and be refused again and
    // again: drop the rest of its line.
    if (answer == Answer::not_a_number) discard_line(answers);
    if (answer == Answer::given && is_accepted_window(settings.window_size)) return true;
    show_window_prompt();
  }
}

// An answer that is not a number leaves the count at 0: no pass runs.
bool ask_pass_count(RunSettings& settings, AnswerReader& answers) {
  show("\n Enter the number of passes \n");
  return read_integer(answers, settings.pass_count) != Answer::ended;
}

}  // namespace

void show(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void show_formatted(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  std::fflush(stdout);
}

void show_banner() {
  show("\n tarnvale  version 1.0,  October 9, 2007 \n");
  show("\n by the tarnvale developers,  e-mail: tarnvale@example.org \n");
  show("\n This program performs mean filtering on a time history ");
  show("\n with a sliding window. \n");
  show("\n Note that a mean filter is a type of a lowpass filter. \n");
}

bool ask_run_settings(RunSettings& settings, AnswerReader& answers) {
  settings.input_name[0] = settings.filtered_name[0] = settings.residual_name[0] = '\0';
  settings.input_file = settings.filtered_file = settings.residual_file = NO_FILE;
  settings.window_size = 0;
  settings.pass_count = 0;
  settings.k = 0;
  show("\n The base input file must contain two columns: \n\n");
  show(" time(sec)  amplitude    \n\n");
  show(" \n An error message will occur if the file does not exist.\n");
  const bool answered = ask_input_file(settings, answers) &&
                        ask_result_file(settings.filtered_name, settings.filtered_file,
                                        settings.input_file, NO_FILE, answers) &&
                        ask_result_file(settings.residual_name, settings.residual_file,
                                        settings.input_file, settings.filtered_file, answers) &&
                        ask_window_size(settings, answers) && ask_pass_count(settings, answers);
  // Every accepted window is odd and positive: halving truncates nothing.
  if (answered) settings.k = (settings.window_size - 1) / 2;
  return answered;
}

void close_run_files(RunSettings& settings) {
  for (File* file : {&settings.input_file, &settings.filtered_file, &settings.residual_file})
    if (is_open(*file)) close_file(*file);
}
