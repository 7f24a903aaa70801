#include "dialogue.h"

#include <cstring>

#include "blanks.h"
#include "console.h"
#include "safe_text.h"
#include "shell_words.h"

namespace {

const char RESULT_PROMPT[] = "\n Enter the output filename: \n";

// The blanks in names are explained once a run: after that the user knows.
bool told_about_blanks = false;

void tell_about_blanks() {
  if (told_about_blanks) return;
  told_about_blanks = true;
  tell_on_error(
      "A name ends at the first blank, and quotes are part of it: the words after it answer"
      " the next questions. Use a folder and a name without blanks.");
}

// Whether `name` and some of the words after it on its line, joined by
// blanks, name a file: then the user meant them as one name.
bool names_a_file_with_what_follows(const char* name, int length, const AnswerReader& answers) {
  char joined[NAME_BUFFER_SIZE];
  if (length + 1 >= NAME_BUFFER_SIZE) return false;
  std::memcpy(joined, name, static_cast<std::size_t>(length));
  joined[length] = ' ';
  const int room = NAME_BUFFER_SIZE - length - 1;
  const int rest = rest_of_line(answers, joined + length + 1, room);
  for (int end = 1; end <= rest; ++end) {
    const char after = end < rest ? joined[length + 1 + end] : ' ';
    if (after != ' ' && after != '\t') continue;
    const char kept = joined[length + 1 + end];
    joined[length + 1 + end] = '\0';
    const bool exists = file_info(joined).exists;
    joined[length + 1 + end] = kept;
    if (exists) return true;
  }
  return false;
}

// The command that takes off a flag or attribute that keeps a file from
// being replaced, with the user's own name quoted for their shell; nothing
// where the name cannot be carried whole.
void tell_how_to_free(const char* name, const SystemError& error) {
  ShellWord word, single_quoted;
  const bool posix = users_commands() == UsersCommands::posix;
  if (!(posix ? posix_word(name, word) : windows_words(name, word, single_quoted))) return;
  switch (error.reason) {
    case ToolReason::file_immutable:
      tell_on_error("As the superuser, once the file may change: chattr -i %s", word.text);
      break;
    case ToolReason::file_append_only:
      tell_on_error("As the superuser, once the file may change: chattr -a %s", word.text);
      break;
    case ToolReason::read_only_file:
      tell_on_error("Once the file may change: attrib -r %s", word.text);
      break;
    default:
      break;
  }
}

// What the failure means where the system's words leave the user guessing.
void tell_what_it_means(const char* name, const SystemError& error) {
  tell_how_to_free(name, error);
  const ErrorClass kind = class_of_error(error);
  if (kind == ErrorClass::no_reader) {
    tell_on_error(
        "%s is a named pipe that no program is reading: start the program that reads it first.",
        shown_safely(name).text);
    return;
  }
  const std::size_t folder_length = folder_part_length(name);
  // A ~ gets a note of its own.
  if (kind != ErrorClass::absent || folder_length == 0 || name[0] == '~') return;
  char folder[PATH_ROOM];
  if (folder_length >= sizeof folder) return;
  std::memcpy(folder, name, folder_length);
  folder[folder_length] = '\0';
  if (file_info(folder).exists) return;
  // Shown without its last separator, as folders are named, unless that
  // is all there is of it.
  if (folder_length > 1) folder[folder_length - 1] = '\0';
  tell_on_error("The folder %s does not exist.", shown_safely(folder).text);
}

// Help on the ways of typing names that trip users up: quotes, which a
// file manager adds when a file is dragged onto a terminal, a ~ that only
// a shell expands, and blanks, which end a name.
void tell_how_it_was_typed(const char* name, int length, const SystemError& error,
                           const AnswerReader& answers) {
  if (name[0] == '~')
    tell_on_error("The tool does not expand ~: give the folder's full name instead.");
  const bool quoted = name[0] == '"' || name[0] == '\'';
  if (quoted) {
    if (length >= 2 && name[length - 1] == name[0]) {
      tell_on_error("Quotes are part of a name here: type it without them, as %s",
                    shown_safely(name + 1, static_cast<std::size_t>(length - 2)).text);
    } else {
      tell_on_error("Quotes are part of a name here: type it without them.");
    }
  }
  // Piped answers share lines as a rule: there only a file that the words
  // make together shows that a name was cut at a blank.
  if (!more_on_this_line(answers) || class_of_error(error) != ErrorClass::absent) return;
  if (quoted || standard_input_is_terminal() ||
      names_a_file_with_what_follows(name, length, answers))
    tell_about_blanks();
}

// Why a name could not serve, in the system's words where it has some,
// what that means, and what to do about the ways of typing names that trip
// users up.
// `answers` is nullptr for a name given on the command line: the shell
// has dealt with quotes, blanks and ~ there.
void tell_why(const char* what, const char* name, int length, const SystemError& error,
              const AnswerReader* answers) {
  const ShownText safe = shown_safely(name, static_cast<std::size_t>(length));
  if (std::memchr(name, '\0', static_cast<std::size_t>(length)) != nullptr) {
    tell_on_error("%s holds a NUL byte, which no file name can.", safe.text);
    return;
  }
  if (file_info(name).kind == FileKind::folder) {
    tell_on_error("%s is a folder, not a file.", safe.text);
  } else {
    char reason[256];
    describe_system_error(error, reason, sizeof reason);
    tell_on_error("%s%s: %s.", what, safe.text, reason);
    tell_what_it_means(name, error);
  }
  if (answers != nullptr) tell_how_it_was_typed(name, length, error, *answers);
}

// The next item among the answers read already, up to a blank, to quote it
// when it is refused.
ShownText next_item(const AnswerReader& answers) {
  char rest[ANSWER_BUFFER_SIZE];
  rest_of_line(answers, rest, sizeof rest);
  std::size_t length = 0;
  while (rest[length] != '\0' && rest[length] != ' ' && rest[length] != '\t') ++length;
  return shown_safely(rest, length);
}

// A name typed at a terminal with more words after it on the line was cut
// at the first blank, and the words answer the next prompts: the user who
// meant one name with blanks must learn it now, not from the files.
void tell_where_a_typed_name_ended(const char* name, const AnswerReader& answers) {
  if (!more_on_this_line(answers) || !standard_input_is_terminal()) return;
  tell_on_error(
      "The name ended at the first blank: the file is %s, and \"%s\" answers the next question.",
      shown_safely(name).text, next_item(answers).text);
}

void show_cannot_create(const char* name) {
  show_formatted_on_output("\n Failed to create file: %s \n", name);
}

void show_name_too_long() {
  show_formatted_on_output("\n The name is longer than %d bytes. \n", NAME_BUFFER_SIZE - 1);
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
      show_formatted_on_output("\n File: %s is the input file and must not be overwritten. \n",
                               name);
      break;
    case Refusal::is_other_result:
      show_formatted_on_output("\n File: %s is already the first output file. \n", name);
      break;
    case Refusal::is_standard_input:
      show_formatted_on_output("\n File: %s is the standard input and must not be overwritten. \n",
                               name);
      break;
    case Refusal::is_standard_output:
      show_formatted_on_output("\n File: %s is the standard output and must not be overwritten. \n",
                               name);
      break;
    case Refusal::is_standard_error:
      show_formatted_on_output("\n File: %s is the standard error and must not be overwritten. \n",
                               name);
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

// The folder part of `name` (shorter than PATH_ROOM), "." for none, as
// file_info takes it.
void folder_of(const char* name, char* folder) {
  std::size_t length = folder_part_length(name);
  std::memcpy(folder, name, length);
  if (length == 0) folder[length++] = '.';
  folder[length] = '\0';
}

// A name that leads by a link into another folder: the new file must be
// made where the old one is, and that folder, not the link's, is the one
// the user must be able to write.
void tell_where_links_lead(const char* name, const ResultFile& result) {
  if (result.target_path[0] == '\0') return;
  char typed_folder[PATH_ROOM];
  if (std::strlen(name) >= sizeof typed_folder) return;
  folder_of(name, typed_folder);
  const std::size_t length = folder_part_length(result.target_path);
  if (length == 0 || length >= PATH_ROOM) return;
  char target_folder[PATH_ROOM];
  std::memcpy(target_folder, result.target_path, length);
  target_folder[length] = '\0';
  if (same_file(file_info(typed_folder), file_info(target_folder))) return;
  if (length > 1) target_folder[length - 1] = '\0';
  tell_on_error("%s leads to %s: the new file must be made in %s.", shown_safely(name).text,
                shown_safely(result.target_path).text, shown_safely(target_folder).text);
}

// Opens a result file unless it is one of the files a result may not be.
bool open_checked_result(const char* name, int length, File input_file,
                         const ResultFile* other_result, ResultFile& result,
                         const AnswerReader* answers) {
  const FileInfo input = file_info(input_file);
  // Compared before opening, so that a refused file is never even opened.
  const Refusal before = refusal(file_info(name), input, other_result);
  if (before != Refusal::none) {
    show_refusal(before, name);
    return false;
  }
  const ResultOpening opening = open_result_file(result, name);
  if (opening == ResultOpening::has_other_names) {
    show_formatted_on_output(
        "\n File: %s has other names (hard links) and must not be replaced. \n", name);
    return false;
  }
  if (opening != ResultOpening::opened) {
    show_cannot_create(name);
    tell_why(why_not_opened(opening), name, length, result.error, answers);
    if (opening == ResultOpening::cannot_make_beside) tell_where_links_lead(name, result);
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
  show_on_output(" Input filename \n\n");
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
      const SystemError error = {last_system_error(), ToolReason::none, "open"};
      show_formatted_on_output("\n Failed to open file: %s \n", settings.input_name);
      tell_why("", settings.input_name, length, error, &answers);
    }
    show_on_output("\n Please enter the input filename: \n");
  }
  show_formatted_on_output("\n File: %s opened. \n", settings.input_name);
  tell_where_a_typed_name_ended(settings.input_name, answers);
  return !console_lost();
}

bool ask_result_file(char* name, ResultFile& result, File input_file,
                     const ResultFile* other_result, AnswerReader& answers) {
  show_on_output(RESULT_PROMPT);
  for (;;) {
    int length = 0;
    const Answer answer = read_token(answers, name, NAME_BUFFER_SIZE, length);
    if (dialogue_cut_short(answer)) return false;
    if (answer == Answer::too_long) {
      show_name_too_long();
    } else if (!names_a_file(name, length)) {
      show_cannot_create(name);
      tell_why("", name, length, SystemError{}, &answers);
    } else if (open_checked_result(name, length, input_file, other_result, result, &answers)) {
      tell_where_a_typed_name_ended(name, answers);
      return true;
    }
    show_on_output(RESULT_PROMPT);
  }
}

bool is_accepted_window(std::int32_t window_size) {
  return window_size >= 1 && window_size <= MAX_WINDOW && window_size % 2 == 1;
}

void show_window_prompt() {
  show_formatted_on_output("\n Enter the window size.  Must be odd number. <=%d \n",
                           static_cast<int>(MAX_WINDOW));
}

void tell_why_window_refused(Answer answer, std::int32_t window_size, const AnswerReader& answers) {
  const char rule[] = "The window must be an odd number of samples from 1 to 31: ";
  if (answer == Answer::not_a_number) {
    tell_on_error("%s\"%s\" is not a number.", rule, next_item(answers).text);
  } else if (window_size < 1) {
    tell_on_error("%s%d is less than 1.", rule, static_cast<int>(window_size));
  } else if (window_size > MAX_WINDOW) {
    tell_on_error("%s%d is more than %d.", rule, static_cast<int>(window_size),
                  static_cast<int>(MAX_WINDOW));
  } else {
    tell_on_error("%s%d is even.", rule, static_cast<int>(window_size));
  }
}

// A window answer that ran straight into more than blanks ("3.5"): the
// rest answers the passes.
bool window_ran_on = false;

bool ask_window_size(RunSettings& settings, AnswerReader& answers) {
  show_window_prompt();
  for (;;) {
    const Answer answer = read_integer(answers, settings.window_size);
    if (dialogue_cut_short(answer)) return false;
    if (answer == Answer::given && is_accepted_window(settings.window_size)) {
      window_ran_on =
          answers.position < answers.length && !is_blank(answers.buffer[answers.position]);
      return true;
    }
    tell_why_window_refused(answer, settings.window_size, answers);
    // Text that is not a number would stay unread and be refused again and
    // again: drop the rest of its line.
    if (answer == Answer::not_a_number) discard_line(answers);
    show_window_prompt();
  }
}

}  // namespace

void tell_that_no_pass_runs(std::int32_t pass_count) {
  tell_on_error(
      "No pass is run: the number of passes is %d; it must be 1 or more to filter. The filtered"
      " file holds the input unchanged, and the residual zeros.",
      static_cast<int>(pass_count));
}

namespace {

// A run with no pass leaves the filtered file equal to the input and the
// residual all zeros, while it says "Calculation complete.": the user must
// learn that nothing was filtered, and why.
void tell_why_no_pass(Answer answer, std::int32_t pass_count, std::int32_t window_size,
                      const AnswerReader& answers) {
  const char after[] = " The filtered file holds the input unchanged, and the residual zeros.";
  if (answer == Answer::not_a_number && window_ran_on) {
    tell_on_error(
        "No pass is run: the window was taken as %d, and \"%s\" after it is no number of"
        " passes.%s",
        static_cast<int>(window_size), next_item(answers).text, after);
  } else if (answer == Answer::not_a_number) {
    tell_on_error("No pass is run: \"%s\" is not a number of passes.%s", next_item(answers).text,
                  after);
  } else if (pass_count < 1) {
    tell_that_no_pass_runs(pass_count);
  }
}

// An answer that is not a number leaves the count at 0: no pass runs.
bool ask_pass_count(RunSettings& settings, AnswerReader& answers) {
  show_on_output("\n Enter the number of passes \n");
  const Answer answer = read_integer(answers, settings.pass_count);
  if (dialogue_cut_short(answer)) return false;
  tell_why_no_pass(answer, settings.pass_count, settings.window_size, answers);
  return true;
}

}  // namespace

bool open_input_named(const char* name, File& input_file) {
  input_file = std::strcmp(name, "-") == 0 ? standard_input() : open_input(name);
  if (is_open(input_file)) return true;
  const SystemError error = {last_system_error(), ToolReason::none, "open"};
  show_formatted_on_output("\n Failed to open file: %s \n", name);
  tell_why("", name, static_cast<int>(std::strlen(name)), error, nullptr);
  return false;
}

bool open_result_named(const char* name, File input_file, const ResultFile* other_result,
                       ResultFile& result) {
  return open_checked_result(name, static_cast<int>(std::strlen(name)), input_file, other_result,
                             result, nullptr);
}

void show_banner() {
  show_on_output("\n tarnvale  version 1.0,  October 9, 2007 \n");
  show_on_output("\n by the tarnvale developers,  e-mail: tarnvale@example.org \n");
  show_on_output("\n This program performs mean filtering on a time history ");
  show_on_output("\n with a sliding window. \n");
  show_on_output("\n Note that a mean filter is a type of a lowpass filter. \n");
}

bool ask_run_settings(RunSettings& settings, AnswerReader& answers) {
  settings.input_name[0] = settings.filtered_name[0] = settings.residual_name[0] = '\0';
  settings.input_file = NO_FILE;
  told_about_blanks = false;
  window_ran_on = false;
  clear_result_file(settings.filtered_file);
  clear_result_file(settings.residual_file);
  settings.window_size = 0;
  settings.pass_count = 0;
  settings.k = 0;
  show_on_output("\n The base input file must contain two columns: \n\n");
  show_on_output(" time(sec)  amplitude    \n\n");
  show_on_output(" \n An error message will occur if the file does not exist.\n");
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
