#include "dialogue.h"

#include <cstring>

#include "console.h"
#include "safe_text.h"

namespace {

const char RESULT_PROMPT[] = "\n Enter the output filename: \n";

// The blanks in names are explained once a run: after that the user knows.
bool told_about_blanks = false;

// Why a name could not serve, in the system's words where it has some,
// and what to do about the ways of typing names that trip users up.
void tell_why(const char* what, const char* name, int length, int error,
              const AnswerReader& answers) {
  const ShownText safe = shown_safely(name, static_cast<std::size_t>(length));
  if (std::memchr(name, '\0', static_cast<std::size_t>(length)) != nullptr) {
    tell(" %s holds a NUL byte, which no file name can.", safe.text);
  } else if (file_info(name).kind == FileKind::folder) {
    tell(" %s is a folder, not a file.", safe.text);
  } else {
    char reason[256];
    describe_system_error(error, reason, sizeof reason);
    tell(" %s%s: %s.", what, safe.text, reason);
  }
  if (name[0] == '~') tell(" The tool does not expand ~: give the folder's full name instead.");
  if (!told_about_blanks && (name[0] == '"' || more_on_this_line(answers))) {
    told_about_blanks = true;
    tell(
        " A name ends at the first blank, and quotes are part of it: the words after it answer"
        " the next questions. Use a folder and a name without blanks.");
  }
}

void show_cannot_create(const char* name) {
  show_formatted("\n Failed to create file: %s \n", name);
}

void show_name_too_long() {
  show_formatted("\n The name is longer than %d bytes. \n", NAME_BUFFER_SIZE - 1);
}

// A NUL byte ends a name for the system, which would take a shorter name
// than the one typed: such a name is no name of a file.
bool names_a_file(const char* name, int length) {
  return std::memchr(name, '\0', static_cast<std::size_t>(length)) == nullptr;
}

enum class Refusal {
  none,
  is_input,
  is_other_result,
  is_standard_input,
  is_standard_output,
  is_standard_error,
};

// The files a result may not be: the input (its data would be gone before
// it is read), the other result (the two would mix) or the file the run
// made for it, and the files the answers come from and the console and its
// errors go to. A device such as the null device may well take all of them.
Refusal refusal(const FileInfo& result, const FileInfo& input, const ResultFile* other_result) {
  if (result.kind == FileKind::device) return Refusal::none;
  if (same_file(result, input)) return Refusal::is_input;
  if (other_result != nullptr &&
      (same_file(result, other_result->identity) || same_file(result, other_result->made_identity)))
    return Refusal::is_other_result;
  if (same_file(result, file_info(standard_input()))) return Refusal::is_standard_input;
  if (same_file(result, file_info(standard_output()))) return Refusal::is_standard_output;
  if (same_file(result, file_info(standard_error()))) return Refusal::is_standard_error;
  return Refusal::none;
}

void show_refusal(Refusal refused, const char* name) {
  switch (refused) {
    case Refusal::none:
      break;
    case Refusal::is_input:
      show_formatted("\n File: %s is the input file and must not be overwritten. \n", name);
      break;
    case Refusal::is_other_result:
      show_formatted("\n File: %s is already the first output file. \n", name);
      break;
    case Refusal::is_standard_input:
      show_formatted("\n File: %s is the standard input and must not be overwritten. \n", name);
      break;
    case Refusal::is_standard_output:
      show_formatted("\n File: %s is the standard output and must not be overwritten. \n", name);
      break;
    case Refusal::is_standard_error:
      show_formatted("\n File: %s is the standard error and must not be overwritten. \n", name);
      break;
  }
}

// The start of the line on standard error that says why a result could not
// be opened; the name and the system's reason follow it.
const char* why_not_opened(ResultOpening opening) {
  switch (opening) {
    case ResultOpening::cannot_create:
      return "Cannot create ";
    case ResultOpening::cannot_make_beside:
      return "No new file can be made beside the old one to replace it whole, in the folder of ";
    case ResultOpening::cannot_replace:
      return "A new file may not take the place of ";
    case ResultOpening::cannot_write:
    case ResultOpening::opened:
    case ResultOpening::has_other_names:
      break;
  }
  return "";
}

// Opens a result file unless it is one of the files a result may not be.
bool open_checked_result(const char* name, int length, File input_file,
                         const ResultFile* other_result, ResultFile& result,
                         const AnswerReader& answers) {
  const FileInfo input = file_info(input_file);
  // Compared before opening, so that a refused file is never even opened.
  const Refusal before = refusal(file_info(name), input, other_result);
  if (before != Refusal::none) {
    show_refusal(before, name);
    return false;
  }
  const ResultOpening opening = open_result_file(result, name);
  if (opening == ResultOpening::has_other_names) {
    show_formatted("\n File: %s has other names (hard links) and must not be replaced. \n", name);
    return false;
  }
  if (opening != ResultOpening::opened) {
    show_cannot_create(name);
    tell_why(why_not_opened(opening), name, length, result.error, answers);
    return false;
  }
  // Compared again on what was opened, in case the name changed meanwhile.
  const Refusal after = refusal(result.identity, input, other_result);
  if (after == Refusal::none) return true;
  drop_result_file(result);
  show_refusal(after, name);
  return false;
}

// The answer ended the dialogue, or the console can take no more prompts.
bool dialogue_cut_short(Answer answer) { return answer == Answer::ended || console_lost(); }

bool ask_input_file(RunSettings& settings, AnswerReader& answers) {
  show(" Input filename \n\n");
  for (;;) {
    int length = 0;
    const Answer answer = read_token(answers, settings.input_name, NAME_BUFFER_SIZE, length);
    if (dialogue_cut_short(answer)) return false;
    if (answer == Answer::too_long) {
      show_name_too_long();
    } else {
      if (names_a_file(settings.input_name, length))
        settings.input_file = open_input(settings.input_name);
      if (is_open(settings.input_file)) break;
      const int error = last_system_error();
      show_formatted("\n Failed to open file: %s \n", settings.input_name);
      tell_why("", settings.input_name, length, error, answers);
    }
    show("\n Please enter the input filename: \n");
  }
  show_formatted("\n File: %s opened. \n", settings.input_name);
  return !console_lost();
}

bool ask_result_file(char* name, ResultFile& result, File input_file,
                     const ResultFile* other_result, AnswerReader& answers) {
  show(RESULT_PROMPT);
  for (;;) {
    int length = 0;
    const Answer answer = read_token(answers, name, NAME_BUFFER_SIZE, length);
    if (dialogue_cut_short(answer)) return false;
    if (answer == Answer::too_long) {
      show_name_too_long();
    } else if (!names_a_file(name, length)) {
      show_cannot_create(name);
      tell_why("", name, length, 0, answers);
    } else if (open_checked_result(name, length, input_file, other_result, result, answers)) {
      return true;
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
    if (dialogue_cut_short(answer)) return false;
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
  return !dialogue_cut_short(read_integer(answers, settings.pass_count));
}

}  // namespace

void show_banner() {
  show("\n tarnvale  version 1.0,  October 9, 2007 \n");
  show("\n by the tarnvale developers,  e-mail: tarnvale@example.org \n");
  show("\n This program performs mean filtering on a time history ");
  show("\n with a sliding window. \n");
  show("\n Note that a mean filter is a type of a lowpass filter. \n");
}

bool ask_run_settings(RunSettings& settings, AnswerReader& answers) {
  settings.input_name[0] = settings.filtered_name[0] = settings.residual_name[0] = '\0';
  settings.input_file = NO_FILE;
  told_about_blanks = false;
  clear_result_file(settings.filtered_file);
  clear_result_file(settings.residual_file);
  settings.window_size = 0;
  settings.pass_count = 0;
  settings.k = 0;
  show("\n The base input file must contain two columns: \n\n");
  show(" time(sec)  amplitude    \n\n");
  show(" \n An error message will occur if the file does not exist.\n");
  const bool answered = !console_lost() && ask_input_file(settings, answers) &&
                        ask_result_file(settings.filtered_name, settings.filtered_file,
                                        settings.input_file, nullptr, answers) &&
                        ask_result_file(settings.residual_name, settings.residual_file,
                                        settings.input_file, &settings.filtered_file, answers) &&
                        ask_window_size(settings, answers) && ask_pass_count(settings, answers) &&
                        !console_lost();
  // Every accepted window is odd and positive: halving truncates nothing.
  if (answered) settings.k = (settings.window_size - 1) / 2;
  return answered;
}
