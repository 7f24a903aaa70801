// A batch's children on Windows: this program started again with
// CreateProcessW, its arguments quoted as the C runtime reads them, on the
// batch's console, so that a Ctrl+C typed there reaches every child as well
// as the batch. Each child's standard error is an anonymous pipe read by a
// thread of its own: WaitForMultipleObjects watches at most 64 handles, a
// batch runs up to MOST_CHILDREN at once, and a blocking ReadFile on an
// anonymous pipe is the plainest read there is, under Wine too. The batch
// itself waits on two events only: a reader has news, an interruption came.

#include <windows.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "processes.h"

namespace {

// What the system gives a process that a console event ends.
constexpr DWORD ENDED_BY_CONSOLE_EVENT = 0xC000013A;  // STATUS_CONTROL_C_EXIT
// How end_of_child tells the batch of such an end: as a POSIX batch sees a
// child that SIGINT ended.
constexpr int STATUS_OF_A_CHILD_INTERRUPTED = 128 + 2;

// A console event's number, plus one, once one has come: 0 before.
volatile LONG interruption = 0;
// Set by the handler, so that the batch's wait wakes; auto-reset, so that it
// wakes once for each event.
HANDLE interruption_woke = nullptr;
// Set by a reader that has read something or met its pipe's end.
HANDLE news = nullptr;

// One child's standard error as its reader thread hands it over: the
// reader reads into `bytes`, marks them `ready` and waits for the batch to
// take them all before it reads on.
struct ChildPipe {
  HANDLE pipe;
  HANDLE thread;
  HANDLE taken;  // auto-reset: the batch took what was read
  char bytes[4096];
  DWORD got;            // what `bytes` holds; 0 at the pipe's end
  DWORD given;          // how much of it the batch has taken
  volatile LONG ready;  // 1 while `bytes` and `got` are the batch's
};

DWORD WINAPI read_child_pipe(void* parameter) {
  ChildPipe& child = *static_cast<ChildPipe*>(parameter);
  for (;;) {
    DWORD got = 0;
    // A write of no bytes reads as nothing, not as the end: only a failure
    // (the last writer gone, ERROR_BROKEN_PIPE) ends the pipe.
    const BOOL read = ReadFile(child.pipe, child.bytes, sizeof child.bytes, &got, nullptr);
    if (read && got == 0) continue;
    child.got = read ? got : 0;
    child.given = 0;
    InterlockedExchange(&child.ready, 1);
    SetEvent(news);
    if (child.got == 0) return 0;
    WaitForSingleObject(child.taken, INFINITE);
  }
}

bool ends_the_process(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
         event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// The children got the same event from the console they share with the
// batch, and each puts its own files right: the batch only marks it, and
// wakes its wait. For a closing console, a log-off or a shutdown the system
// ends the process once the handler returns: this one returns never, and
// the batch's thread ends the process when its children are done.
BOOL WINAPI mark_interruption(DWORD event) {
  if (!ends_the_process(event)) return FALSE;
  InterlockedCompareExchange(&interruption, static_cast<LONG>(event) + 1, 0);
  SetEvent(interruption_woke);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  Sleep(INFINITE);
  return TRUE;
}

std::wstring widened(const std::string& text) {
  const int length = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), units);
  return wide;
}

// `argument` as the C runtime and CommandLineToArgvW read it back whole:
// quoted where it is empty or holds a blank or a quote; inside the quotes a
// quote is escaped with a backslash, and the backslashes just before a
// quote (the closing one too) are doubled, since only there are they
// escapes. Elsewhere a backslash is itself.
void append_quoted(std::wstring& command, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    command += argument;
    return;
  }
  command += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t unit : argument) {
    if (unit == L'\\') {
      ++backslashes;
      continue;
    }
    if (unit == L'"') backslashes = backslashes * 2 + 1;
    command.append(backslashes, L'\\');
    backslashes = 0;
    command += unit;
  }
  command.append(backslashes * 2, L'\\');
  command += L'"';
}

// This program's own path: the file the running process was started from.
std::wstring this_program() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L"";
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

HANDLE null_device_for_child() {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

ChildPipe* pipe_of(const ChildTool& child) { return static_cast<ChildPipe*>(child.waiting); }

void close_child_pipe(ChildTool& child) {
  ChildPipe* const pipe = pipe_of(child);
  WaitForSingleObject(pipe->thread, INFINITE);
  CloseHandle(pipe->thread);
  CloseHandle(pipe->taken);
  CloseHandle(pipe->pipe);
  delete pipe;
  child.waiting = nullptr;
  child.messages = NO_FILE;
}

}  // namespace

int usable_cores() {
  // The mask is of the processor group the process runs in: on a machine
  // of more than 64 cores, the cores of that group.
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) ||
      process_mask == 0)
    return 1;
  return std::popcount(static_cast<unsigned long long>(process_mask));
}

void catch_interruptions_for_batch() {
  interruption_woke = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  news = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // A Ctrl+C the batch was started to ignore never comes here; its
  // children inherit the same and ignore it too.
  SetConsoleCtrlHandler(mark_interruption, TRUE);
}

bool interruption_came() { return InterlockedCompareExchange(&interruption, 0, 0) != 0; }

void end_as_interrupted() {
  TerminateProcess(GetCurrentProcess(), ENDED_BY_CONSOLE_EVENT);
  ExitProcess(ENDED_BY_CONSOLE_EVENT);
}

bool start_child(const std::vector<std::string>& arguments, ChildTool& child) {
  const std::wstring program = this_program();
  if (program.empty()) return false;
  // The program's name is read up to its closing quote, without escapes;
  // a path holds no quote.
  std::wstring command = L"\"" + program + L"\"";
  for (const std::string& argument : arguments) {
    command += L' ';
    append_quoted(command, widened(argument));
  }
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return false;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const HANDLE null_device = null_device_for_child();
  if (null_device == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    CloseHandle(read_end);
    CloseHandle(write_end);
    SetLastError(error);
    return false;
  }
  // The child inherits its three streams and nothing else the batch may
  // hold inheritable (its own standard streams, another child's pipe):
  // a handle it kept would keep that pipe open past the batch's end.
  HANDLE inherited[] = {null_device, write_end};
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_room(list_size);
  const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_room.data());
  const bool listed = InitializeProcThreadAttributeList(list, 1, 0, &list_size) &&
                      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                inherited, sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_device;
  startup.StartupInfo.hStdOutput = null_device;
  startup.StartupInfo.hStdError = write_end;
  startup.lpAttributeList = listed ? list : nullptr;
  // On the batch's console, so that its events reach the child too; a
  // batch without one starts children without one, rather than each with
  // a console window of its own.
  const DWORD flags =
      (GetConsoleCP() != 0 ? 0 : DETACHED_PROCESS) | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  PROCESS_INFORMATION process;
  const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                      flags, nullptr, nullptr, &startup.StartupInfo, &process);
  const DWORD error = GetLastError();
  if (listed) DeleteProcThreadAttributeList(list);
  CloseHandle(null_device);
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    SetLastError(error);
    return false;
  }
  CloseHandle(process.hThread);
  ChildPipe* const pipe =
      new ChildPipe{read_end, nullptr, CreateEventW(nullptr, FALSE, FALSE, nullptr), {}, 0, 0, 0};
  // A reader needs little stack: it only reads into its buffer.
  pipe->thread = CreateThread(nullptr, 64 * 1024, read_child_pipe, pipe,
                              STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (pipe->thread == nullptr) {
    // The child runs; its messages cannot be read, and it is waited for
    // as one whose pipe has ended.
    pipe->got = 0;
    pipe->ready = 1;
  }
  child.process = reinterpret_cast<std::intptr_t>(process.hProcess);
  child.messages = {reinterpret_cast<std::intptr_t>(read_end)};
  child.waiting = pipe;
  return true;
}

int wait_for_children(ChildTool* children, int count, char* bytes, std::size_t capacity,
                      std::ptrdiff_t& got) {
  for (;;) {
    // Looked at before each wait: news marked before the wait began set
    // the event, but one wake may stand for several readers.
    for (int i = 0; i < count; ++i) {
      ChildPipe* const pipe = pipe_of(children[i]);
      if (pipe == nullptr || InterlockedCompareExchange(&pipe->ready, 0, 0) == 0) continue;
      if (pipe->got == 0) {
        close_child_pipe(children[i]);
        got = 0;
        return i;
      }
      const std::size_t left = pipe->got - pipe->given;
      const std::size_t taken = left < capacity ? left : capacity;
      std::memcpy(bytes, pipe->bytes + pipe->given, taken);
      pipe->given += static_cast<DWORD>(taken);
      got = static_cast<std::ptrdiff_t>(taken);
      if (pipe->given == pipe->got) {
        InterlockedExchange(&pipe->ready, 0);
        SetEvent(pipe->taken);
      }
      return i;
    }
    const HANDLE events[] = {interruption_woke, news};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) return -1;
  }
}

int end_of_child(ChildTool& child) {
  const HANDLE process = reinterpret_cast<HANDLE>(child.process);
  WaitForSingleObject(process, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process, &status);
  CloseHandle(process);
  if (status == ENDED_BY_CONSOLE_EVENT) {
    // The console gives each of its processes the event on a thread of its
    // own: a child it ended may be seen before the batch's handler has run.
    // That end is the interruption's.
    InterlockedCompareExchange(&interruption, static_cast<LONG>(CTRL_C_EVENT) + 1, 0);
    return STATUS_OF_A_CHILD_INTERRUPTED;
  }
  return static_cast<int>(status);
}
