/*
 * Turns the arguments after the program's name into a CommandLine by rules fixed here. The OPTIONS
 * table names every option; take_long_option and take_short_options find an argument's options and
 * values, and take_option checks each value and stores it. All of them share one Reading, which
 * collects the reading options and the first problem met. Only after every argument is read does
 * read_command_line settle the kind: help before version before anything else. Otherwise
 * check_whole joins the reading options into a layout and looks for what is missing or
 * contradictory, so options that depend on each other may come in any order.
 */
#include "command_line.h"

#include <cstring>
#include <optional>

namespace {

enum class OptionId {
  window,
  passes,
  jobs,
  output_folder,
  filtered,
  residual,
  help,
  version,
  batch_member,
  csv,
  separator,
  decimal_comma,
  columns,
  skip_bad_lines,
  time_from_start,
};

struct Option {
  char short_name;        // '\0' for none
  const char* long_name;  // without its "--"
  bool takes_value;
  OptionId id;
  bool says_how_to_read = false;  // kept as given, for the batch's tools and the advice
};

// Long options are taken only whole, never shortened: a script that
// shortens one would break when an option with the same start is added.
constexpr Option OPTIONS[] = {
    {'w', "window", true, OptionId::window},
    {'p', "passes", true, OptionId::passes},
    {'j', "jobs", true, OptionId::jobs},
    {'o', "output-dir", true, OptionId::output_folder},
    {'\0', "filtered", true, OptionId::filtered},
    {'\0', "residual", true, OptionId::residual},
    {'h', "help", false, OptionId::help},
    {'V', "version", false, OptionId::version},
    {'\0', BATCH_MEMBER_OPTION + 2, false, OptionId::batch_member},
    {'\0', "csv", false, OptionId::csv, true},
    {'\0', "separator", true, OptionId::separator, true},
    {'\0', "decimal-comma", false, OptionId::decimal_comma, true},
    {'\0', "columns", true, OptionId::columns, true},
    {'\0', "skip-bad-lines", false, OptionId::skip_bad_lines, true},
    {'\0', "time-from-start", false, OptionId::time_from_start, true},
};

// Finds an option by its whole long name with a plain scan of OPTIONS, returning nullptr where
// none matches; the caller reports that as unknown.
const Option* option_named(const std::string& long_name) {
  for (const Option& option : OPTIONS)
    if (long_name == option.long_name) return &option;
  return nullptr;
}

const Option* option_lettered(char letter) {
  for (const Option& option : OPTIONS)
    if (option.short_name != '\0' && option.short_name == letter) return &option;
  return nullptr;
}

// A lone "-" is not an option, so it stays an input for standard input. Anything longer that
// starts with '-', "--" and "-3" among them, is read as one.
bool looks_like_option(const std::string& argument) {
  return argument.size() > 1 && argument[0] == '-';
}

// A whole decimal number with nothing before or after its digits, up to
// `most`; false, with what is wrong in `problem`, otherwise.
bool read_whole_number(const std::string& text, std::int64_t most, std::int64_t& value,
                       std::string& problem) {
  if (text.empty()) {
    problem = "\"\" is not a number";
    return false;
  }
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      // A text that starts with a digit, as "3.5", is told as not a whole number; one that does
      // not, as "-3", as not a number.
      const bool starts_as_number = text[0] >= '0' && text[0] <= '9';
      problem =
          "\"" + text + (starts_as_number ? "\" is not a whole number" : "\" is not a number");
      return false;
    }
    // Digits are added only while the value is at most `most`, so it stops growing once past the
    // limit and cannot overflow. For "99999999999999999999" and 31, the value goes 9, then 99, and
    // stays there; the check below reports it as more than 31.
    if (value <= most) value = value * 10 + (c - '0');
  }
  if (value > most) {
    problem = text + " is more than " + std::to_string(most);
    return false;
  }
  return true;
}

// The rules are the dialogue's, told as its notes tell them.
bool take_window(const std::string& text, CommandLine& command) {
  const char rule[] = "The window must be an odd number of samples from 1 to 31: ";
  std::int64_t value = 0;
  std::string problem;
  // The reading caps at 31, so larger values fail here with "is more than 31"; only 0 and even
  // values reach the test below.
  if (!read_whole_number(text, 31, value, problem)) {
    command.reason = rule + problem + ".";
    return false;
  }
  // A value below 1 can only be zero, as the reading takes no sign; "00" is told as "00 is less
  // than 1." because the text is quoted as given.
  if (value < 1 || value % 2 == 0) {
    command.reason = rule + text + (value < 1 ? " is less than 1." : " is even.");
    return false;
  }
  // window_size changes only on success, so a rejected value leaves the last good one in place;
  // the noted error still makes the command a usage error.
  command.window_size = static_cast<std::int32_t>(value);
  return true;
}

bool take_passes(const std::string& text, CommandLine& command) {
  std::int64_t value = 0;
  std::string problem;
  if (!read_whole_number(text, MOST_PASSES, value, problem)) {
    command.reason = "The number of passes must be a whole number from 0 to " +
                     std::to_string(MOST_PASSES) + ": " + problem + ".";
    return false;
  }
  command.pass_count = static_cast<std::int32_t>(value);
  return true;
}

bool take_jobs(const std::string& text, CommandLine& command) {
  std::int64_t value = 0;
  std::string problem;
  // A value that reads well but is 0 leaves `problem` empty, so the line below supplies its own
  // wording; a failed reading has already set it.
  if (!read_whole_number(text, MOST_JOBS, value, problem) || value < 1) {
    if (problem.empty()) problem = text + " is less than 1";
    command.reason = "The number of jobs must be a whole number from 1 to " +
                     std::to_string(MOST_JOBS) + ": " + problem + ".";
    return false;
  }
  command.jobs = static_cast<std::int32_t>(value);
  return true;
}

// State shared by every step of one read_command_line call: the command being built, the options
// whose meaning depends on others, whether the window and passes were accepted, and the first
// usage error.
struct Reading {
  CommandLine command;
  // The reading options, taken once every option is known: --separator may
  // come before the --csv that it needs.
  bool csv = false;
  std::optional<std::string> separator;
  std::optional<std::string> columns;
  bool decimal_comma = false;
  bool skip_bad_lines = false;
  bool time_from_start = false;
  bool window_given = false;
  bool passes_given = false;
  bool asked_for_help = false;
  bool asked_for_version = false;
  std::string first_problem;  // the first usage error met, told unless help was asked for
};

// Keeps only the first problem, so the reason told is the earliest met: options in the order
// given, then the checks of check_whole in theirs.
void note_problem(Reading& reading, const std::string& problem) {
  if (reading.first_problem.empty()) reading.first_problem = problem;
}

// Stores one option's value in the command or in `reading`. A failing value leaves its reason in
// command.reason and is noted as a problem, and each reading option is recorded as given.
void take_option(Reading& reading, const Option& option, const std::string& value) {
  CommandLine& command = reading.command;
  bool taken = true;
  switch (option.id) {
    case OptionId::window:
      taken = take_window(value, command);
      reading.window_given = reading.window_given || taken;
      break;
    case OptionId::passes:
      taken = take_passes(value, command);
      reading.passes_given = reading.passes_given || taken;
      break;
    case OptionId::jobs:
      taken = take_jobs(value, command);
      break;
    case OptionId::output_folder:
      command.output_folder = value;
      taken = !value.empty();
      if (!taken) command.reason = "The output folder (-o) is an empty name.";
      break;
    case OptionId::filtered:
      command.filtered_name = value;
      taken = !value.empty();
      if (!taken) command.reason = "The name after --filtered is empty.";
      break;
    case OptionId::residual:
      command.residual_name = value;
      taken = !value.empty();
      if (!taken) command.reason = "The name after --residual is empty.";
      break;
    case OptionId::help:
      reading.asked_for_help = true;
      break;
    case OptionId::version:
      reading.asked_for_version = true;
      break;
    case OptionId::batch_member:
      command.batch_member = true;
      break;
    case OptionId::csv:
      reading.csv = true;
      break;
    case OptionId::separator:
      reading.separator = value;
      break;
    case OptionId::decimal_comma:
      reading.decimal_comma = true;
      break;
    case OptionId::columns:
      reading.columns = value;
      break;
    case OptionId::skip_bad_lines:
      reading.skip_bad_lines = true;
      break;
    case OptionId::time_from_start:
      reading.time_from_start = true;
      break;
  }
  // Reading options are recorded in the order given: the long name with "--", then any value as a
  // separate argument, so "--columns=1,3" becomes "--columns", "1,3". A repeated option is
  // recorded each time.
  const bool reads = option.id == OptionId::csv || option.id == OptionId::separator ||
                     option.id == OptionId::decimal_comma || option.id == OptionId::columns ||
                     option.id == OptionId::skip_bad_lines ||
                     option.id == OptionId::time_from_start;
  if (reads && taken) {
    command.reading_options.push_back(std::string("--") + option.long_name);
    if (option.takes_value) command.reading_options.push_back(value);
  }
  if (!taken) note_problem(reading, command.reason);
}

// Reads one argument that begins with "--"; `next` is the argument after
// it, taken as the value where the option needs one and has no '='.
// Returns how many arguments were used.
int take_long_option(Reading& reading, const std::string& argument, const std::string* next) {
  const std::size_t equals = argument.find('=');
  // The name runs from after "--" up to any '='. For "--window=5", equals is 8 and the name is the
  // 6 characters "window"; without '=', npos takes the rest.
  const std::string name = argument.substr(2, equals == std::string::npos ? equals : equals - 2);
  const Option* const option = option_named(name);
  // An unknown option uses only its own argument, so a value meant for it is read next as an input
  // or another option.
  if (option == nullptr) {
    note_problem(reading, "Unknown option: --" + name + ".");
    return 1;
  }
  if (!option->takes_value) {
    // A value given to a flag is noted as a problem, yet the flag still takes effect; the command
    // becomes a usage error either way.
    if (equals != std::string::npos) note_problem(reading, "--" + name + " takes no value.");
    take_option(reading, *option, "");
    return 1;
  }
  if (equals != std::string::npos) {
    // The text after '=' is the value even when empty, as in "--window=", which the value's own
    // check then refuses.
    take_option(reading, *option, argument.substr(equals + 1));
    return 1;
  }
  if (next == nullptr) {
    note_problem(reading, "--" + name + " needs a value.");
    return 1;
  }
  // The next argument is the value whatever it looks like, so "--window --" takes "--" as the
  // window.
  take_option(reading, *option, *next);
  return 2;
}

// Reads one argument of short options ("-w5", "-w 5", "-hV"). Returns
// how many arguments were used.
int take_short_options(Reading& reading, const std::string& argument, const std::string* next) {
  // Letters are read in turn, and flags go on to the next letter, as in "-hV". The first letter
  // that takes a value consumes the rest of the argument ("-w5") or, when it ends the argument,
  // the next argument, and that ends the loop.
  for (std::size_t at = 1; at < argument.size(); ++at) {
    const Option* const option = option_lettered(argument[at]);
    if (option == nullptr) {
      // An unknown letter also drops the letters after it in this argument.
      note_problem(reading, std::string("Unknown option: -") + argument[at] + ".");
      return 1;
    }
    if (!option->takes_value) {
      take_option(reading, *option, "");
      continue;
    }
    if (at + 1 < argument.size()) {
      take_option(reading, *option, argument.substr(at + 1));
      return 1;
    }
    if (next == nullptr) {
      note_problem(reading, std::string("-") + argument[at] + " needs a value.");
      return 1;
    }
    take_option(reading, *option, *next);
    return 2;
  }
  return 1;
}

// How the inputs are read, from the reading options together.
void take_layout(Reading& reading) {
  CommandLine& command = reading.command;
  // Any of --csv, --skip-bad-lines or --time-from-start reads a line at a time as a table. Without
  // --csv, the plain layout is used with those two flags set.
  command.read_as_table = reading.csv || reading.skip_bad_lines || reading.time_from_start;
  command.layout = reading.csv ? csv_layout() : plain_lines_layout();
  command.layout.skip_bad_lines = reading.skip_bad_lines;
  command.layout.time_from_start = reading.time_from_start;
  // The layout of a plain input is fixed: two numbers a line.
  const char* const needing_csv = reading.separator       ? "--separator"
                                  : reading.columns       ? "--columns"
                                  : reading.decimal_comma ? "--decimal-comma"
                                                          : nullptr;
  // Only the first of --separator, --columns and --decimal-comma is named, and returning here
  // leaves all three unapplied.
  if (needing_csv != nullptr && !reading.csv) {
    note_problem(reading, std::string(needing_csv) + " is read only with --csv.");
    return;
  }
  // take_separator and take_columns return a reason where the text is refused, and nullptr where
  // it is taken into the layout.
  if (reading.separator)
    if (const char* reason = take_separator(reading.separator->c_str(), command.layout))
      note_problem(reading, reason);
  if (reading.columns)
    if (const char* reason = take_columns(reading.columns->c_str(), command.layout))
      note_problem(reading, reason);
  // The decimal mark is set after the separator and columns, so check_layout judges the whole
  // layout at once.
  if (reading.decimal_comma) command.layout.decimal = DecimalMark::comma;
  if (const char* reason = check_layout(command.layout)) note_problem(reading, reason);
}

// What the options leave unsaid, or say together, that no run can take.
void check_whole(Reading& reading) {
  // The layout comes first, so its problems are told before a missing window or passes.
  take_layout(reading);
  const CommandLine& command = reading.command;
  if (!reading.window_given)
    note_problem(reading, "No window is given: -w K, an odd number of samples from 1 to 31.");
  if (!reading.passes_given)
    note_problem(reading, "No number of passes is given: -p N, from 0 to " +
                              std::to_string(MOST_PASSES) + ".");
  if (command.inputs.empty()) note_problem(reading, "No input file is given.");
  const bool names_given = !command.filtered_name.empty() || !command.residual_name.empty();
  if (names_given && command.inputs.size() > 1)
    note_problem(reading, "--filtered and --residual name the results of a single input, and " +
                              std::to_string(command.inputs.size()) + " are given.");
  // Each "-" needs both names, as standard input has no stem to name results after; only the first
  // such problem is kept.
  for (const std::string& input : command.inputs)
    if (input == "-" && (command.filtered_name.empty() || command.residual_name.empty()))
      note_problem(reading,
                   "Standard input (-) has no name to name its results after: give them with"
                   " --filtered FILE and --residual FILE.");
}

}  // namespace

CommandLine read_command_line(const std::vector<std::string>& arguments) {
  Reading reading;
  CommandLine& command = reading.command;
  if (arguments.empty()) return command;
  bool any_option = false;
  // One option-like argument anywhere makes this a command. Without one, the arguments are taken
  // as files dropped on the program, and only the kind is set, with no inputs stored.
  for (const std::string& argument : arguments)
    any_option = any_option || looks_like_option(argument);
  if (!any_option) {
    command.kind = CommandKind::dialogue_with_note;
    return command;
  }
  bool options_ended = false;
  // The index advances by what each reader used, one or two arguments, so a value read from the
  // next argument is not read again as an input.
  for (std::size_t at = 0; at < arguments.size();) {
    const std::string& argument = arguments[at];
    const std::string* const next = at + 1 < arguments.size() ? &arguments[at + 1] : nullptr;
    // After "--" everything is an input. An input among options does not end them, so "a.txt -w 3"
    // still reads -w.
    if (options_ended || !looks_like_option(argument)) {
      command.inputs.push_back(argument);
      ++at;
    } else if (argument == "--") {
      options_ended = true;
      ++at;
    } else if (argument[1] == '-') {
      at += static_cast<std::size_t>(take_long_option(reading, argument, next));
    } else {
      at += static_cast<std::size_t>(take_short_options(reading, argument, next));
    }
  }
  // Help wins over version and over any problem, and neither runs check_whole, so "--bogus -h"
  // shows help.
  if (reading.asked_for_help) {
    command.kind = CommandKind::help;
  } else if (reading.asked_for_version) {
    command.kind = CommandKind::version;
  } else {
    check_whole(reading);
    command.kind = reading.first_problem.empty() ? CommandKind::filter : CommandKind::usage_error;
    command.reason = reading.first_problem;
  }
  return command;
}

// The limits in this text are written out, not taken from MOST_PASSES or take_window, so a change
// to either must be made here too. BATCH_MEMBER_OPTION is left out.
std::string command_line_help() {
  return "Usage: tarnvale                                the console dialogue\n"
         "       tarnvale -w K -p N [OPTION]... INPUT...  filter files, no dialogue\n"
         "       tarnvale --help | --version\n"
         "\n"
         "Smooths each INPUT (a time and an amplitude a line) with a centred sliding-window\n"
         "mean run N times in place, and writes the filtered series to STEM.filtered.txt and\n"
         "the residual (input minus filtered) to STEM.residual.txt, beside the input; STEM\n"
         "is the input's name without its last extension. A result that exists is replaced\n"
         "only once its new content is complete.\n"
         "\n"
         "  -w, --window K          the window: an odd number of samples from 1 to 31\n"
         "  -p, --passes N          how many passes, 0 to 2147483647 (0 filters nothing)\n"
         "  -o, --output-dir DIR    write the results into DIR instead\n"
         "      --filtered FILE     name the filtered series of a single input\n"
         "      --residual FILE     name the residual of a single input\n"
         "  -j, --jobs N            work on N inputs at once (default: one for each core)\n"
         "\n"
         "Reading exports of spreadsheets and data loggers as they are:\n"
         "      --csv               read each input as delimited text, a row a line: titles,\n"
         "                          separator and decimal commas found from its first lines,\n"
         "                          UTF-8 or UTF-16 with a mark\n"
         "      --separator SEP     the cells' separator: ';', ',', tab or blanks (with --csv)\n"
         "      --decimal-comma     the numbers have decimal commas (with --csv)\n"
         "      --columns T,A       the time's and the amplitude's columns, from 1 (with --csv;\n"
         "                          1,2 unless given)\n"
         "      --skip-bad-lines    skip each line that is not a row of numbers, and count them\n"
         "      --time-from-start   count the times from the first one, subtracted in decimal\n"
         "  -h, --help              show this help and end\n"
         "  -V, --version           show the version and end\n"
         "\n"
         "'-' as the INPUT reads standard input; its results need --filtered and --residual.\n"
         "Among several inputs, one named as a result (*.filtered.txt, *.residual.txt) is\n"
         "skipped; given alone, it is filtered. Nothing is written to standard output;\n"
         "notes and reasons go to standard error.\n"
         "\n"
         "Exit status: 0 every input read whole and its results written; 2 the arguments are\n"
         "wrong (nothing is touched); 3 a result could not be written; 4 an input could not\n"
         "be read; 6 an input was loaded only in part (loading stopped before its end, it\n"
         "was empty, or it held more than 2147483647 samples). With several inputs, the\n"
         "highest. Without arguments the dialogue runs, and ends with 1 when complete.\n";
}
