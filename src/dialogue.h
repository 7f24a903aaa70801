#pragma once

#include <cstdint>

#include "answer_reader.h"
#include "platform.h"

// The console dialogue: the prompts, the answers, and the files they name.
// Every name is checked when it is typed, so that a file that cannot serve
// is refused then and asked for again, before the run does anything to it.

inline constexpr int NAME_BUFFER_SIZE = 260;
inline constexpr std::int32_t MAX_WINDOW = 31;

struct RunSettings {
  char input_name[NAME_BUFFER_SIZE];
  char filtered_name[NAME_BUFFER_SIZE];
  char residual_name[NAME_BUFFER_SIZE];
  File input_file;     // open for reading, until the loading is done with it
  File filtered_file;  // created empty by the dialogue
  File residual_file;
  std::int32_t window_size;
  std::int32_t pass_count;  // as typed; 0 unless an answer was a number
  std::int32_t k;           // half the window, set once the answers are in
};

// Shows a message at once: every prompt is on the screen before the tool
// waits for its answer.
void show(const char* text);
[[gnu::format(printf, 1, 2)]] void show_formatted(const char* format, ...);

// The banner the run opens with.
void show_banner();

// Asks for the input file, the two result files, the window size and the
// number of passes; opens the input, creates both result files and sets k.
// Returns
// false when the answers ended first; the files opened by then stay open.
bool ask_run_settings(RunSettings& settings, AnswerReader& answers);

// Closes whichever of the three files are still open.
void close_run_files(RunSettings& settings);
