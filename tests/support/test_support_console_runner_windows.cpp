// Test support on Windows: a program that a test starts on a pseudoconsole
// of its own, to run the tool on a real console, as a user's cmd window
// would, and to report what happened on it:
//
//   runner TOOL [--answers FILE] [--capture-output] [--screen] [--code-page N]
//          [-- ARGUMENT...]
//
// The tool runs with the ARGUMENTs, the console as its standard output and
// standard error (or a pipe of the runner's with --capture-output) and its
// standard input (or FILE with --answers), and the console's code pages N
// with --code-page. The runner reports on its own standard output, a line
// each: "mode-before=HEX" (the console's input mode), "raw" once the tool
// has switched the console's input mode off, "interrupted" once it has
// sent a Ctrl+C to the console (which it does when a line arrives on its
// standard input), "status=HEX mode-after=HEX" when the tool has ended,
// what the tool wrote to a captured output between "output-begin" and
// "output-end", with --screen the console's screen, its lines in UTF-8
// without their trailing blanks, between "screen-begin" and "screen-end",
// and "rest=[TEXT]", the next line typed at the console.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>

#include "test_support_windows.h"

namespace {

HANDLE report = nullptr;

void say(const std::string& line) {
  const std::string text = line + "\r\n";
  DWORD written;
  WriteFile(report, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(value));
  return text;
}

// The runner outlives the Ctrl+C it sends to the console, which reaches
// every process on it.
BOOL WINAPI stay(DWORD) { return TRUE; }

HANDLE open_console(const wchar_t* name) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sends a Ctrl+C to the console for each line of the runner's input.
void interrupt_on_request() {
  const HANDLE requests = GetStdHandle(STD_INPUT_HANDLE);
  char byte;
  DWORD got;
  while (ReadFile(requests, &byte, 1, &got, nullptr) && got == 1) {
    if (byte != '\n') continue;
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    say("interrupted");
  }
}

// The console's screen as its characters stand, a line each, in UTF-8: what
// the user sees, whatever the console's code page.
void say_screen(HANDLE console_out) {
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!GetConsoleScreenBufferInfo(console_out, &screen)) return;
  say("screen-begin");
  std::wstring row(static_cast<std::size_t>(screen.dwSize.X), L' ');
  for (SHORT y = 0; y < screen.dwSize.Y; ++y) {
    DWORD got = 0;
    ReadConsoleOutputCharacterW(console_out, row.data(), static_cast<DWORD>(row.size()), {0, y},
                                &got);
    std::wstring line = row.substr(0, got);
    line.erase(line.find_last_not_of(L' ') + 1);
    if (line.empty()) continue;
    std::string text(line.size() * 3, '\0');
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), text.data(),
                            static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
    say(text);
  }
  say("screen-end");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  report = GetStdHandle(STD_OUTPUT_HANDLE);
  SetConsoleCtrlHandler(stay, TRUE);
  if (argc < 2) return 2;
  const HANDLE console_in = open_console(L"CONIN$");
  const HANDLE console_out = open_console(L"CONOUT$");
  DWORD mode = 0;
  if (!GetConsoleMode(console_in, &mode)) return 3;
  say("mode-before=" + hex(mode));

  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE tool_in = console_in, tool_out = console_out, captured = nullptr;
  bool show_screen = false;
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  for (int i = 2; i < argc; ++i) {
    const std::wstring option = argv[i];
    if (option == L"--") {
      while (++i < argc) command += L" " + quoted_argument(argv[i]);
    } else if (option == L"--screen") {
      show_screen = true;
    } else if (option == L"--code-page" && i + 1 < argc) {
      const UINT code_page = static_cast<UINT>(std::wcstoul(argv[++i], nullptr, 10));
      SetConsoleCP(code_page);
      SetConsoleOutputCP(code_page);
    } else if (option == L"--answers" && i + 1 < argc) {
      tool_in = CreateFileW(argv[++i], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    } else if (option == L"--capture-output") {
      CreatePipe(&captured, &tool_out, &inheritable, 0);
      SetHandleInformation(captured, HANDLE_FLAG_INHERIT, 0);
    }
  }

  STARTUPINFOW startup = with_streams(tool_in, tool_out, tool_out);
  PROCESS_INFORMATION tool;
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &tool))
    return 4;
  CloseHandle(tool.hThread);
  std::string output;
  std::thread collector;
  if (captured != nullptr) {
    CloseHandle(tool_out);
    collector = std::thread([&output, captured] {
      char chunk[4096];
      DWORD got;
      while (ReadFile(captured, chunk, sizeof chunk, &got, nullptr) && got > 0)
        output.append(chunk, got);
    });
  }
  std::thread(interrupt_on_request).detach();

  // Looks at the console's mode while the tool runs: 0 is the key wait.
  bool raw_seen = false;
  while (WaitForSingleObject(tool.hProcess, 2) == WAIT_TIMEOUT) {
    DWORD now;
    if (!raw_seen && GetConsoleMode(console_in, &now) && now == 0) {
      raw_seen = true;
      say("raw");
    }
  }
  DWORD status = 0;
  GetExitCodeProcess(tool.hProcess, &status);
  GetConsoleMode(console_in, &mode);
  say("status=" + hex(status) + " mode-after=" + hex(mode));
  if (collector.joinable()) {
    collector.join();
    say("output-begin\r\n" + output + "output-end");
  }
  if (show_screen) say_screen(console_out);

  // What the tool left unread of the keys typed: the next line.
  char line[256];
  DWORD got = 0;
  ReadFile(console_in, line, sizeof line, &got, nullptr);
  std::string rest(line, got);
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
  say("rest=[" + rest + "]");
  return 0;
}
