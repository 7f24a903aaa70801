// The tests' fault seam on Windows (platform_faults.h). It may run in an
// interruption's repair, on the handler's thread, so it keeps to system
// calls and its own fixed storage: no allocation, no formatting through
// the C library. The error of a failing call is a Windows error code, as
// GetLastError gives it; "read_only" gives the run's files the read-only
// attribute, which keeps them from removal and renaming whoever runs the
// tool, as a folder made read-only does on POSIX systems.

#include <windows.h>

#include <cstring>

#include "fault_plan.h"
#include "platform.h"
#include "platform_faults.h"

namespace {

// Read as the tool starts, long before any handler could run.
FaultPlan fault = fault_plan_from_environment();
FaultCount count;
void (*request_end)() = nullptr;

MadeFiles made;

void remove_file(const char* path) { DeleteFileA(path); }

bool write_new_file(const char* path, const char* text, std::size_t length) {
  const HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written;
  WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
  return true;
}

bool rename_over(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void make_read_only(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES)
    SetFileAttributesA(path, attributes | FILE_ATTRIBUTE_READONLY);
}

// Another program that opens the file to write it: the run's new files
// let nobody else write them while they fill, and this fails then.
HANDLE open_to_write(const char* path) {
  return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void cut_short(const char* path) {
  const HANDLE file = open_to_write(path);
  if (file == INVALID_HANDLE_VALUE) return;
  SetEndOfFile(file);
  CloseHandle(file);
}

void write_at_start(const char* path, const char* text, std::size_t length) {
  const HANDLE file = open_to_write(path);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}

void append_to_log(const char* log, const char* line, std::size_t length) {
  const HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}

void end_run() {
  if (request_end != nullptr) {
    request_end();
  } else {
    // No handler yet: the system's own ends the process.
    TerminateProcess(GetCurrentProcess(), 0xC000013A);
  }
}

constexpr FaultSystem WINDOWS_SYSTEM = {remove_file, write_new_file, rename_over,   make_read_only,
                                        cut_short,   write_at_start, append_to_log, end_run};

}  // namespace

bool platform_fault(const char* call) {
  // What the seam does to files leaves the call's error as it found it;
  // only a failure gives one.
  const DWORD saved = GetLastError();
  if (!fault_at_call(fault, count, made, WINDOWS_SYSTEM, call)) {
    SetLastError(saved);
    return false;
  }
  SetLastError(fault.error_given ? static_cast<DWORD>(fault.error) : ERROR_IO_DEVICE);
  return true;
}

void platform_fault_made(const char* path) { note_made_file(made, path); }

bool platform_fault_wrote(unsigned long long volume, unsigned long long index) {
  return any_unplaced_file(made, [&](const char* path) {
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION details;
    const bool same =
        GetFileInformationByHandle(file, &details) && details.dwVolumeSerialNumber == volume &&
        ((static_cast<unsigned long long>(details.nFileIndexHigh) << 32) | details.nFileIndexLow) ==
            index;
    CloseHandle(file);
    return same;
  });
}

void platform_fault_placed(const char* path) { forget_placed_file(made, path); }

void platform_fault_request_end_with(void (*end)()) { request_end = end; }
