// The command line on POSIX systems: the shell has expanded it already,
// and names are bytes compared as bytes.

#include "program_arguments.h"

std::vector<std::string> program_arguments(int argument_count, const char* const* arguments) {
  return std::vector<std::string>(arguments + (argument_count > 0 ? 1 : 0),
                                  arguments + argument_count);
}

void take_names_as_utf8() {}

bool names_are_utf8() { return false; }

bool same_name(std::string_view a, std::string_view b) { return a == b; }

std::vector<std::string> names_matching(const std::string& argument) { return {argument}; }

bool has_wildcards(const std::string&) { return false; }
