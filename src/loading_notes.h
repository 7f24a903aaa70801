#pragma once

#include "time_history.h"

// Notes on standard error about what loading found. The loading rules stop
// at the first text that is not a number and cut at MAX_SAMPLES without a
// word, and the report's last= is easy to miss: a header line, commas or a
// byte-order mark would otherwise look like a completed run of nothing.
// Nothing is said of an input that loaded whole.

// Where loading stopped when the input held more than was loaded, what
// commonly causes that and how to convert such a file; and a last time
// whose amplitude was missing.
void tell_what_loading_left(const LoadReport& report, const TimeHistory& history);

// One line when the times go back, repeat, or jump by more than twice
// their usual step: the window counts samples, not seconds. The jitter of
// real data loggers stays below that and is not mentioned.
void tell_about_time_steps(const TimeHistory& history);

// The system's reason why the input could not be read.
void tell_read_failure(const char* name, int error);
