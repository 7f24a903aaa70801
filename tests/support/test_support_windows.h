#pragma once

#include <windows.h>

#include <string>

// Test support on Windows, shared by the ways the tests start the tool.

// A path of the tests (ASCII or in the system's code page) for the wide API.
std::wstring wide(const std::string& text);

// The folder of the running test program, where the build puts the tool
// too: a path of the build machine means nothing under Wine.
std::wstring folder_of_this_program();

// What CreateProcessW takes to give the tool these standard streams.
inline STARTUPINFOW with_streams(HANDLE input, HANDLE output, HANDLE errors) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  return startup;
}

// UTF-8, as the tests write names, in UTF-16.
inline std::wstring from_utf8(const std::string& text) {
  std::wstring result(text.size() + 1, L'\0');
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, result.data(),
                                        static_cast<int>(result.size()));
  result.resize(units > 0 ? static_cast<std::size_t>(units - 1) : 0);
  return result;
}

// One argument as a command line carries it to a program that reads it as
// the C runtime does: always in quotes, each quote after a backslash, and
// the backslashes that come before a quote, the closing one too, doubled.
inline std::wstring quoted_argument(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t unit : argument) {
    if (unit == L'\\') {
      ++backslashes;
    } else {
      quoted.append(unit == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      quoted += unit;
      backslashes = 0;
    }
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}
