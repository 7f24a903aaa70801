// Test support on Windows: the tool is started with CreateProcessW, without
// a console (DETACHED_PROCESS, so CONIN$ cannot be opened and the key wait
// ends at once), its standard input and output being pipes of the test's.
// A thread collects the console while the test feeds the answers, so that
// neither side can fill a pipe and stall the other.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cwchar>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support_console_windows.h"
#include "test_support_tool.h"
#include "test_support_windows.h"

// The console of one run, as it arrives.
struct ConsoleCollector {
  std::mutex lock;
  std::condition_variable grown;
  std::string raw;  // the bytes as the tool wrote them, CR LF and all
  bool ended = false;
  std::thread reader;
};

namespace {

// A hang guard, not a speed check: a healthy run takes well under a second.
constexpr auto HANG_LIMIT = std::chrono::seconds(60);
constexpr DWORD HANG_LIMIT_MS = 60'000;

HANDLE handle_of(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t value_of(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// A pipe whose one end the tool inherits and whose other end stays here.
void make_pipe(HANDLE& read_end, HANDLE& write_end, bool tool_reads) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) throw std::runtime_error("no pipe");
  SetHandleInformation(tool_reads ? write_end : read_end, HANDLE_FLAG_INHERIT, 0);
}

// A file in `folder` for the tool to inherit: its answers (read from the
// start) or its standard error (appended to).
HANDLE open_inheritable(const std::string& folder, const std::string& name, DWORD access,
                        DWORD disposition) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  const HANDLE file = CreateFileW(wide(folder + "\\" + name).c_str(), access,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  &inheritable, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + name);
  return file;
}

void collect(HANDLE console, ConsoleCollector& collector) {
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(console, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    const std::lock_guard<std::mutex> hold(collector.lock);
    collector.raw.append(chunk, got);
    collector.grown.notify_all();
  }
  CloseHandle(console);
  const std::lock_guard<std::mutex> hold(collector.lock);
  collector.ended = true;
  collector.grown.notify_all();
}

// Where the first line end that is not CR LF is, or npos when all are.
std::size_t first_bad_line_end(const std::string& raw) {
  for (std::size_t at = 0; (at = raw.find('\n', at)) != std::string::npos; ++at) {
    if (at == 0 || raw[at - 1] != '\r') return at;  // a lone LF
    if (at >= 2 && raw[at - 2] == '\r') return at;  // CR CR LF: "\n" translated twice
  }
  return std::string::npos;
}

std::string with_lf_line_ends(const std::string& raw) {
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
  return text;
}

// The console with "\n" line ends, once every line end proved to be CR LF;
// otherwise as it came, with a note that no expected text can match.
std::string checked_console(const std::string& raw) {
  const std::size_t bad = first_bad_line_end(raw);
  if (bad == std::string::npos) return with_lf_line_ends(raw);
  return raw + "\n[test: the line end at byte " + std::to_string(bad) + " is not CR LF]";
}

// The test's own environment with `extra` added, as CreateProcessW takes
// it: NAME=VALUE strings, each ended by a zero, and one more zero.
std::wstring environment_with(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::wstring block;
  wchar_t* const own = GetEnvironmentStringsW();
  for (const wchar_t* entry = own; *entry != L'\0'; entry += std::wcslen(entry) + 1)
    block.append(entry, std::wcslen(entry) + 1);
  FreeEnvironmentStringsW(own);
  for (const auto& [name, value] : extra) block += wide(name) + L"=" + wide(value) + L'\0';
  block += L'\0';
  return block;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
    ++found;
  return found;
}

}  // namespace

const char* const ALWAYS_FULL_FILE = nullptr;

void give_to_unprivileged_user(const std::string&) {
  // The tests run as one user here.
}

const char* make_append_only(const std::string&, bool) {
  return "Windows folders have access lists, not an append-only flag";
}

const char* mount_small_file_system(const std::string&, std::size_t) {
  return "the tests cannot mount a small volume on Windows";
}

void unmount(const std::string&) {}
const std::vector<std::string> DEVICES_WITHOUT_SAMPLES = {"NUL", "nul", "\\\\.\\NUL"};
const char* const NULL_DEVICE = "NUL";
const char* const OWN_STANDARD_OUTPUT = nullptr;
const char* const UNREADABLE_FILE = nullptr;
// The two the C runtime names; the tests that send them skip here.
const std::vector<int> INTERRUPTING_SIGNALS = {SIGINT, SIGTERM};
const std::vector<int> SIGNALS_ALSO_RAISED_BY_THE_SYSTEM = {};
const int KILL_SIGNAL = 0;
const int STATUS_ENDED_BY_REQUEST = static_cast<int>(0xC000013A);  // STATUS_CONTROL_C_EXIT
const SystemErrors SYSTEM_ERRORS = {ERROR_IO_DEVICE, ERROR_DISK_FULL, ERROR_ACCESS_DENIED,
                                    ERROR_WRITE_PROTECT};

std::string signal_name(int signal_number) {
  if (signal_number == SIGINT) return "INT";
  if (signal_number == SIGTERM) return "TERM";
  return std::to_string(signal_number);
}

const char* missing(ToolFeature feature) {
  switch (feature) {
    case ToolFeature::unprivileged_user:
      return "the tests cannot run the tool as a user without rights here";
    case ToolFeature::file_size_limit:
      return "Windows has no limit on file sizes like ulimit -f";
    case ToolFeature::signals:
      return "Windows has no signals to send to a process without a console";
    case ToolFeature::named_pipes:
      return "Windows named pipes live apart from the file system, not at a path in a folder";
    case ToolFeature::symbolic_links:
      return "symbolic links need a privilege that the tests cannot count on here";
    case ToolFeature::control_bytes_in_names:
      return "Windows file names cannot hold control characters";
    case ToolFeature::removing_open_folders:
      return "a file the tool holds open keeps its folder here";
    case ToolFeature::closing_the_console:
      return "the console's reader runs on a thread of its own that cannot be stopped mid-read";
    case ToolFeature::permission_bits:
      return "Windows files have access lists, not permission bits";
    case ToolFeature::platform_faults:
    case ToolFeature::read_only_binds_everyone:
      return nullptr;
    case ToolFeature::slow_console_reader:
      return "the console's reader runs on a thread of its own and reads at once";
    case ToolFeature::unreadable_answers:
      return "a process here cannot start with a folder or nothing as its standard input";
    case ToolFeature::access_control_lists:
    case ToolFeature::user_attributes:
    case ToolFeature::file_flags:
      return "these are tested on Linux, where the tool copies them itself";
    case ToolFeature::shorter_names_beside:
      return "the name beside is cut in UTF-16 units and ends in a tilde here; "
             "end_to_end_windows_test tests it";
    case ToolFeature::folders_refuse_replacement:
      if (running_under_wine()) return "Wine lets a file replace a folder that holds files";
      return nullptr;
  }
  return nullptr;
}

ToolSession::ToolSession(const std::string& folder, const ToolOptions& options) {
  HANDLE answers_read = nullptr, answers_write = nullptr, console_read, console_write;
  if (options.answers_file.empty()) {
    make_pipe(answers_read, answers_write, true);
  } else {
    answers_read = open_inheritable(folder, options.answers_file, GENERIC_READ, OPEN_EXISTING);
  }
  make_pipe(console_read, console_write, false);
  HANDLE errors_read = nullptr, errors_write;
  if (options.errors_file.empty()) {
    make_pipe(errors_read, errors_write, false);
  } else {
    errors_write = open_inheritable(folder, options.errors_file, FILE_APPEND_DATA, OPEN_ALWAYS);
  }

  STARTUPINFOW startup = with_streams(answers_read, console_write, errors_write);
  const char* const program =
      options.test_build ? TARNVALE_FOR_TESTS_BINARY_NAME : TARNVALE_BINARY_NAME;
  std::wstring command = L"\"" + folder_of_this_program() + wide(program) + L"\"";
  for (const std::string& argument : options.arguments)
    command += L" " + quoted_argument(from_utf8(argument));
  const std::wstring working_folder = wide(folder);
  // Only the build for tests reads the environment; the released tool
  // gets the test's own.
  std::wstring environment = environment_with(options.environment);
  PROCESS_INFORMATION process;
  // Wine now and then fails a start with ERROR_INTERNAL_ERROR, its word for
  // a new process that ended before it was set up, before any of the
  // tool's code ran: seen a few times in hundreds of the fault runs' quick
  // starts when the machine was busy. Such a start is tried again; any
  // other failure, or a fourth, fails the test.
  BOOL started = FALSE;
  DWORD error = 0;
  for (int attempt = 1; attempt <= 4 && !started; ++attempt) {
    started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                             DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                             working_folder.c_str(), &startup, &process);
    error = started ? 0 : GetLastError();
    if (!started && (error != ERROR_INTERNAL_ERROR || !running_under_wine())) break;
  }
  // The tool's ends must close here, or neither pipe would ever end.
  CloseHandle(answers_read);
  CloseHandle(console_write);
  CloseHandle(errors_write);
  if (!started) {
    if (answers_write != nullptr) CloseHandle(answers_write);
    CloseHandle(console_read);
    if (errors_read != nullptr) CloseHandle(errors_read);
    throw std::runtime_error("cannot start the tool: Windows error " + std::to_string(error));
  }
  CloseHandle(process.hThread);
  process_ = value_of(process.hProcess);
  if (answers_write != nullptr) answers_ = value_of(answers_write);

  collector_ = std::make_shared<ConsoleCollector>();
  if (options.console_closed) {
    // Nobody reads the console: its writes fail from the start.
    CloseHandle(console_read);
    collector_->ended = true;
  } else {
    collector_->reader = std::thread(collect, console_read, std::ref(*collector_));
  }
  errors_collector_ = std::make_shared<ConsoleCollector>();
  if (errors_read == nullptr) {
    errors_collector_->ended = true;
  } else if (options.errors_closed) {
    // Nobody reads it: its writes fail from the start.
    CloseHandle(errors_read);
    errors_collector_->ended = true;
  } else {
    errors_collector_->reader = std::thread(collect, errors_read, std::ref(*errors_collector_));
  }
}

ToolSession::~ToolSession() {
  if (process_ != -1) finish();
}

void ToolSession::answer(const std::string& text) {
  if (answers_ == -1) return;
  std::size_t fed = 0;
  while (fed < text.size()) {
    DWORD put = 0;
    // Fails once the tool has stopped reading; the rest is dropped. The
    // collector drains the console meanwhile, so the tool cannot stall.
    if (!WriteFile(handle_of(answers_), text.data() + fed, static_cast<DWORD>(text.size() - fed),
                   &put, nullptr))
      break;
    fed += put;
  }
}

void ToolSession::close_console() {}

bool ToolSession::wait_for(const std::string& text, int times) {
  std::unique_lock<std::mutex> hold(collector_->lock);
  const auto seen_enough = [&] {
    return occurrences(with_lf_line_ends(collector_->raw), text) >= static_cast<std::size_t>(times);
  };
  collector_->grown.wait_for(hold, HANG_LIMIT, [&] { return seen_enough() || collector_->ended; });
  return seen_enough();
}

void ToolSession::signal_group(int) {
  throw std::logic_error("signals are missing here: the test should have skipped");
}

void ToolSession::signal(int) {
  throw std::logic_error("signals are missing here: the test should have skipped");
}

std::size_t ToolSession::console_waiting() const {
  throw std::logic_error("a slow console reader is missing here: the test should have skipped");
}

bool ToolSession::is_still() const {
  throw std::logic_error("a slow console reader is missing here: the test should have skipped");
}

ToolRun ToolSession::finish() {
  if (answers_ != -1) CloseHandle(handle_of(answers_));  // the end of the answers
  answers_ = -1;
  const HANDLE process = handle_of(process_);
  std::string note;
  if (WaitForSingleObject(process, HANG_LIMIT_MS) != WAIT_OBJECT_0) {
    TerminateProcess(process, 0xDEAD);
    WaitForSingleObject(process, INFINITE);
    note = "\n[test: the tool hung and was killed]";
  }
  // Its end, closed by its death, ends the console pipe.
  if (collector_->reader.joinable()) collector_->reader.join();
  if (errors_collector_->reader.joinable()) errors_collector_->reader.join();
  DWORD status = 0;
  GetExitCodeProcess(process, &status);
  CloseHandle(process);
  process_ = -1;
  seen_ = checked_console(collector_->raw) + note;
  errors_seen_ = checked_console(errors_collector_->raw);
  return {seen_, errors_seen_, static_cast<int>(status)};
}

ToolRun run_tool(const std::string& folder, const std::string& answers,
                 const ToolOptions& options) {
  ToolSession session(folder, options);
  session.answer(answers);
  return session.finish();
}

bool make_named_pipe(const std::string&) { return false; }

bool feed_named_pipe(const std::string&, const std::string&) { return false; }

NamedPipeWriter::~NamedPipeWriter() = default;

bool NamedPipeWriter::open_when_read() { return false; }

bool NamedPipeWriter::write(const std::string&) { return false; }

NamedPipeReader::NamedPipeReader(const std::string& path) {
  throw std::runtime_error("no named pipe at a path here: " + path);
}

NamedPipeReader::~NamedPipeReader() = default;

bool NamedPipeReader::read_at_least(std::size_t) { return false; }

std::size_t NamedPipeReader::bytes_waiting() const { return 0; }

std::wstring wide(const std::string& text) {
  std::wstring result(text.size() + 1, L'\0');
  const int units = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, result.data(),
                                        static_cast<int>(result.size()));
  result.resize(units > 0 ? static_cast<std::size_t>(units - 1) : 0);
  return result;
}

std::wstring folder_of_this_program() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring program(path, length);
  program.resize(program.find_last_of(L"\\/") + 1);
  return program;
}
