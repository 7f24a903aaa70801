// CreatePseudoConsole: Windows 10 1809 and later.
#define _WIN32_WINNT 0x0A00
#define NTDDI_VERSION 0x0A000006

#include "test_support_console_windows.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "test_support_windows.h"

namespace {

// A hang guard, not a speed check.
constexpr auto HANG_LIMIT = std::chrono::seconds(60);
constexpr DWORD HANG_LIMIT_MS = 60'000;

// Reads a pipe to its end on a thread of its own.
class PipeReader {
 public:
  // The reading thread starts from the constructor and owns `pipe`. It reads until ReadFile fails
  // or returns no bytes, which happens once every writing end is closed, then closes the pipe and
  // sets ended_ so that waiters stop waiting.
  explicit PipeReader(HANDLE pipe)
      : thread_([this, pipe] {
          char chunk[4096];
          DWORD got = 0;
          while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
            const std::lock_guard<std::mutex> hold(lock_);
            text_.append(chunk, got);
            grown_.notify_all();
          }
          CloseHandle(pipe);
          const std::lock_guard<std::mutex> hold(lock_);
          ended_ = true;
          grown_.notify_all();
        }) {}
  // Blocks until the pipe's writers are gone, so the pipe's other ends must be closed before a
  // reader is destroyed.
  ~PipeReader() { thread_.join(); }
  bool wait_for(const std::string& part) {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate also stops on ended_, so a pipe that closed without `text` returns at once
    // instead of after 60 seconds; the second find then makes that case false.
    return grown_.wait_for(hold, HANG_LIMIT, [&] {
      return ended_ || text_.find(part) != std::string::npos;
    }) && text_.find(part) != std::string::npos;
  }
  std::string text() {
    const std::lock_guard<std::mutex> hold(lock_);
    return text_;
  }

 private:
  std::mutex lock_;
  std::condition_variable grown_;
  std::string text_;
  bool ended_ = false;
  // Declared last so that the lock, condition, text and flag the thread uses exist before it
  // starts.
  std::thread thread_;
};

}  // namespace

// The export looked up is one that only Wine's ntdll provides.
bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct ConsoleSession::Running {
  HPCON console = nullptr;
  HANDLE keys = nullptr;      // what is typed at the console
  HANDLE requests = nullptr;  // the runner's input: a line asks for a Ctrl+C
  HANDLE runner = nullptr;
  std::unique_ptr<PipeReader> screen;  // drained, never looked at
  std::unique_ptr<PipeReader> report;
  bool console_closed = false;
};

ConsoleSession::ConsoleSession(const ScratchFolder& folder, const ConsoleRunOptions& options)
    : running_(std::make_unique<Running>()) {
  HANDLE keys_read, screen_write, screen_read, report_read, report_write, requests_read;
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  if (!CreatePipe(&keys_read, &running_->keys, nullptr, 0) ||
      !CreatePipe(&screen_read, &screen_write, nullptr, 0) ||
      !CreatePipe(&report_read, &report_write, &inheritable, 0) ||
      !CreatePipe(&requests_read, &running_->requests, &inheritable, 0))
    throw std::runtime_error("no pipe");
  // The test keeps these ends to itself. If the runner inherited the requests writer, its standard
  // input could never reach its end.
  SetHandleInformation(report_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(running_->requests, HANDLE_FLAG_INHERIT, 0);
  // The pseudoconsole takes its own copies of the two pipe ends, so the test closes its copies
  // just below. The screen pipe then ends when the console closes.
  if (FAILED(CreatePseudoConsole({80, 25}, keys_read, screen_write, 0, &running_->console)))
    throw std::runtime_error("no pseudoconsole");
  CloseHandle(keys_read);
  CloseHandle(screen_write);
  // Drained so that screen output never fills the pipe and stalls the programs on the console.
  running_->screen = std::make_unique<PipeReader>(screen_read);

  SIZE_T size = 0;
  // Called first without a list to learn the buffer size, then again with the string's storage as
  // the list.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attributes(size, '\0');
  const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  InitializeProcThreadAttributeList(list, 1, 0, &size);
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, running_->console,
                            sizeof running_->console, nullptr, nullptr);
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = list;
  // The runner's own standard handles are pipes of the test's; it opens the
  // console by name for the tool.
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = requests_read;
  startup.StartupInfo.hStdOutput = report_write;
  startup.StartupInfo.hStdError = report_write;
  const std::wstring folder_here = folder_of_this_program();
  std::wstring command = L"\"" + folder_here + wide(TARNVALE_CONSOLE_RUNNER_NAME) + L"\" \"" +
                         folder_here + wide(TARNVALE_BINARY_NAME) + L"\"";
  if (!options.answers_file.empty())
    command += L" --answers \"" + wide(options.answers_file) + L"\"";
  if (options.capture_output) command += L" --capture-output";
  if (options.show_screen) command += L" --screen";
  if (options.code_page != 0) command += L" --code-page " + std::to_wstring(options.code_page);
  if (!options.arguments.empty()) {
    command += L" --";
    for (const std::string& argument : options.arguments)
      command += L" " + quoted_argument(from_utf8(argument));
  }
  const std::wstring working_folder = wide(folder.path());
  PROCESS_INFORMATION process;
  // Inheriting handles is what hands the runner its pipe ends as standard handles.
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                     nullptr, working_folder.c_str(), &startup.StartupInfo, &process);
  DeleteProcThreadAttributeList(list);
  CloseHandle(requests_read);
  // The child's ends are closed in the test so that the report pipe ends once the runner exits.
  // The reader is created even on a failed start, when it ends at once.
  CloseHandle(report_write);
  running_->report = std::make_unique<PipeReader>(report_read);
  if (!started) {
    // runner is still null here, so finish only closes the console and the pipes and joins the
    // readers.
    finish();
    throw std::runtime_error("cannot start the console runner");
  }
  CloseHandle(process.hThread);
  running_->runner = process.hProcess;
}

ConsoleSession::~ConsoleSession() { finish(); }

void ConsoleSession::type(const std::string& keys) {
  DWORD written;
  // A failed or short write goes unnoticed.
  WriteFile(running_->keys, keys.data(), static_cast<DWORD>(keys.size()), &written, nullptr);
}

void ConsoleSession::interrupt() {
  DWORD written;
  // Each line the runner reads asks it for one Ctrl+C.
  WriteFile(running_->requests, "\n", 1, &written, nullptr);
}

bool ConsoleSession::wait_for_report(const std::string& text) {
  return running_->report->wait_for(text);
}

std::string ConsoleSession::report() { return running_->report->text(); }

// Safe to call twice, from a test and then the destructor: console_closed and the nulled runner
// skip work already done.
void ConsoleSession::finish() {
  Running& running = *running_;
  if (!running.console_closed) {
    running.console_closed = true;
    // Ends the screen's pipe, and every program still on the console.
    ClosePseudoConsole(running.console);
    CloseHandle(running.keys);
    CloseHandle(running.requests);
  }
  if (running.runner != nullptr) {
    // Closing the requests pipe ends the runner's input. It gets the hang limit to exit and is
    // terminated after that.
    if (WaitForSingleObject(running.runner, HANG_LIMIT_MS) != WAIT_OBJECT_0)
      TerminateProcess(running.runner, 0xDEAD);
    CloseHandle(running.runner);
    running.runner = nullptr;
  }
  // Joining the report reader comes after the runner has ended, when the report's last writer is
  // gone.
  running.report.reset();
  running.screen.reset();
}
