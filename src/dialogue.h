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
