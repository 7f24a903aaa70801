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
