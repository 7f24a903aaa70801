#include "test_support_process_windows.h"

#include <windows.h>

#include <string>
#include <thread>

namespace {

// A hang guard, not a speed check: a healthy run takes well under a second.
constexpr DWORD HANG_LIMIT_MS = 60'000;

// Test paths are ASCII or in the system's code page.
std::wstring wide(const std::string& text) {
  std::wstring result(text.size() + 1, L'\0');
  const int units = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, result.data(),
                                        static_cast<int>(result.size()));
  result.resize(units > 0 ? static_cast<std::size_t>(units - 1) : 0);
  return result;
}

// A pipe whose one end the child inherits and whose other end stays here.
bool make_pipe(HANDLE& read_end, HANDLE& write_end, bool child_reads) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return false;
  SetHandleInformation(child_reads ? write_end : read_end, HANDLE_FLAG_INHERIT, 0);
  return true;
}

void feed(HANDLE answers, const std::string& text) {
  std::size_t fed = 0;
  while (fed < text.size()) {
    DWORD put = 0;
    // Fails once the program has stopped reading; the rest is dropped.
    if (!WriteFile(answers, text.data() + fed, static_cast<DWORD>(text.size() - fed), &put,
                   nullptr))
      break;
    fed += put;
  }
  CloseHandle(answers);  // the end of the answers
}

}  // namespace

ProcessRun run_program(const std::string& program, const std::string& folder,
                       const std::string& answers) {
  HANDLE answers_read, answers_write, console_read, console_write;
  if (!make_pipe(answers_read, answers_write, true)) return {"", -1};
  if (!make_pipe(console_read, console_write, false)) return {"", -1};

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = answers_read;
  startup.hStdOutput = console_write;
  startup.hStdError = console_write;
  std::wstring command = L"\"" + wide(program) + L"\"";
  const std::wstring working_folder = wide(folder);
  PROCESS_INFORMATION process;
  // DETACHED_PROCESS: no console, neither ours nor a new one, so CONIN$
  // cannot be opened and the key wait ends at once.
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                     working_folder.c_str(), &startup, &process);
  // The child's ends must close here, or neither pipe would ever end.
  CloseHandle(answers_read);
  CloseHandle(console_write);
  if (!started) {
    CloseHandle(answers_write);
    CloseHandle(console_read);
    return {"", -1};
  }
  CloseHandle(process.hThread);

  // Feed and collect at once, so that neither side can fill a pipe and
  // stall the other; the wait for the end is the one place that can give up.
  std::thread feeder(feed, answers_write, answers);
  ProcessRun run = {"", -1};
  std::thread collector([&run, console_read] {
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(console_read, chunk, sizeof chunk, &got, nullptr) && got > 0)
      run.console.append(chunk, got);
  });
  if (WaitForSingleObject(process.hProcess, HANG_LIMIT_MS) != WAIT_OBJECT_0)
    TerminateProcess(process.hProcess, static_cast<UINT>(-1));
  // Its end, closed by its death, ends both pipes.
  collector.join();
  feeder.join();
  CloseHandle(console_read);

  DWORD status = 0;
  if (GetExitCodeProcess(process.hProcess, &status)) run.exit_status = static_cast<int>(status);
  CloseHandle(process.hProcess);
  return run;
}

std::string folder_of_this_program() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string program(path, length);
  return program.substr(0, program.find_last_of("\\/") + 1);
}
