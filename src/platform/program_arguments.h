#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the command line needs of the system: the program's arguments as the
// user gave them, names compared as the system compares them, and, where
// the shell leaves them to the program (Windows), wildcards expanded. Each
// platform implements it in a file of its own (program_arguments_posix.cpp,
// program_arguments_windows.cpp).

// The arguments after the program's name, as UTF-8 where the system keeps
// them in another form (Windows reads them as UTF-16, so that any name
// works in any code page); on POSIX systems the bytes as they came.
std::vector<std::string> program_arguments(int argument_count, const char* const* arguments);

// From now on, names are taken as UTF-8 (the arguments above) rather than
// in the console's code page (the dialogue's typed answers). Nothing
// changes where names are bytes.
void take_names_as_utf8();

// Whether names are taken as UTF-8 now.
bool names_are_utf8();

// Whether two names of files in one folder name the same file as the system
// compares them: byte for byte, or, on Windows, letters of either case alike.
bool same_name(std::string_view a, std::string_view b);

// The names an input argument stands for. Where the shell expands * and ?
// itself (POSIX), the argument as it is; on Windows, the files whose long
// names match (not the short 8.3 ones, not folders), sorted, or none.
std::vector<std::string> names_matching(const std::string& argument);

// Whether `argument` holds a wildcard that names_matching expands here.
bool has_wildcards(const std::string& argument);
