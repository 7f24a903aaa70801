// The command line on Windows: read as UTF-16 and carried as UTF-8, so that
// a name such as Messung_ä.txt works in any code page; names compared as
// the file system compares them, letters of either case alike; and * and ?
// expanded by the program, since cmd leaves them to it.

#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "program_arguments.h"

namespace {

bool utf8_names = false;

std::string to_utf8(const wchar_t* wide, int length) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), bytes, nullptr, nullptr);
  return text;
}

std::wstring to_wide(std::string_view text) {
  const int length = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), units);
  return wide;
}

std::wstring upper_case(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// Whether `name` matches `pattern` (both in upper case): * any run of
// characters, ? any one.
bool matches(const wchar_t* pattern, const wchar_t* name) {
  const wchar_t* star = nullptr;
  const wchar_t* after_star = nullptr;
  while (*name != L'\0') {
    if (*pattern == L'*') {
      star = pattern++;
      after_star = name;
    } else if (*pattern == L'?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++after_star;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') ++pattern;
  return *pattern == L'\0';
}

std::size_t folder_length(const std::wstring& name) {
  const std::size_t last = name.find_last_of(L"\\/:");
  return last == std::wstring::npos ? 0 : last + 1;
}

}  // namespace

bool names_are_utf8() { return utf8_names; }

std::vector<std::string> program_arguments(int, const char* const*) {
  int count = 0;
  wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i)
    arguments.push_back(to_utf8(wide[i], static_cast<int>(std::wcslen(wide[i]))));
  LocalFree(wide);
  return arguments;
}

void take_names_as_utf8() { utf8_names = true; }

bool same_name(std::string_view a, std::string_view b) {
  const std::wstring wide_a = to_wide(a);
  const std::wstring wide_b = to_wide(b);
  return CompareStringOrdinal(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                              static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

bool has_wildcards(const std::string& argument) {
  // Neither can be part of a file's name on Windows.
  return argument.find_first_of("*?") != std::string::npos;
}

std::vector<std::string> names_matching(const std::string& argument) {
  if (!has_wildcards(argument)) return {argument};
  const std::wstring pattern = to_wide(argument);
  const std::size_t folder = folder_length(pattern);
  const std::wstring wanted = upper_case(pattern.substr(folder));
  // The system matches short 8.3 names too ("*.txt" would take "a.txtx"
  // by its short name A~1.TXT): every long name is matched here instead.
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileExW((pattern.substr(0, folder) + L"*").c_str(), FindExInfoBasic, &found,
                       FindExSearchNameMatch, nullptr, 0);
  std::vector<std::wstring> names;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      if (matches(wanted.c_str(), upper_case(found.cFileName).c_str()))
        names.push_back(pattern.substr(0, folder) + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    const int order = CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                           static_cast<int>(b.size()), TRUE);
    return order == CSTR_EQUAL ? a < b : order == CSTR_LESS_THAN;
  });
  std::vector<std::string> matched;
  for (const std::wstring& name : names)
    matched.push_back(to_utf8(name.data(), static_cast<int>(name.size())));
  return matched;
}
