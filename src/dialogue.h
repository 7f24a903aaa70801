#pragma once

#include <cstdint>

#include "answer_reader.h"
#include "platform.h"
#include "result_files.h"

// The console dialogue: the prompts, the answers, and the files they name.
// Every name is checked when it is typed, so that a file that cannot serve
// is refused then and asked for again, before the run does anything to it.

inline constexpr int NAME_BUFFER_SIZE = 260;
inline constexpr std::int32_t MAX_WINDOW = 31;

struct RunSettings {
  char input_name[NAME_BUFFER_SIZE];
  char filtered_name[NAME_BUFFER_SIZE];
  char residual_name[NAME_BUFFER_SIZE];
  File input_file;  // open for reading, until the loading is done with it
  ResultFile filtered_file;
  ResultFile residual_file;
  std::int32_t window_size;
  std::int32_t pass_count;  // as typed; 0 unless an answer was a number
  std::int32_t k;           // half the window, set once the answers are in
};

// The banner the run opens with.
void show_banner();

// Asks for the input file, the two result files, the window size and the
// number of passes; opens the input, opens both result files (refusing the
// input, the other result and the standard streams) and sets k. Returns
// false when the answers ended first or the console was lost; the files
// opened by then stay open.
bool ask_run_settings(RunSettings& settings, AnswerReader& answers);

// For a run without the dialogue, whose names come from the command line:
// opens the input `name` ("-" for standard input, which stays open when
// loading is done with it), or the result `name` with every refusal of the
// dialogue, and tells why not as the dialogue tells it.
bool open_input_named(const char* name, File& input_file);
bool open_result_named(const char* name, File input_file, const ResultFile* other_result,
                       ResultFile& result);

// The note for a run of no pass: the results hold the input unchanged and
// zeros, though the run completes.
void tell_that_no_pass_runs(std::int32_t pass_count);
