// The platform on Windows: files through handles and the wide-character
// API, and ending a run early on console events.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform.h"
#include "platform_faults.h"
#include "program_arguments.h"

namespace {

HANDLE handle_of(File file) { return reinterpret_cast<HANDLE>(file.handle); }
File file_from(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return NO_FILE;
  return {reinterpret_cast<std::intptr_t>(handle)};
}

// The longest name the wide-character API takes; a longer one cannot name
// a file, so it fails like a name that does not exist.
constexpr int WIDE_NAME_CAPACITY = 32768;

struct WideName {
  wchar_t text[WIDE_NAME_CAPACITY];
};

// Names are the bytes the user typed, in the console's input code page (or
// the system's, without a console), or UTF-8 from the command line.
// Converting them and calling the wide API keeps a name such as "Maß.txt"
// the same file whatever the ANSI code page.
UINT names_code_page() {
  if (names_are_utf8()) return CP_UTF8;
  const UINT code_page = GetConsoleCP();
  return code_page != 0 ? code_page : GetACP();
}

// The prefix that lets a full path exceed MAX_PATH, and that
// GetFinalPathNameByHandleW puts before what it gives.
constexpr wchar_t LONG_PATH_PREFIX[] = L"\\\\?\\";
constexpr int LONG_PATH_PREFIX_LENGTH = 4;

// Whether `path` is a full path from a drive that the prefix may go before
// as it stands: the prefix turns off the parsing of "." and ".." and of
// forward slashes.
bool may_take_long_prefix(const wchar_t* path, std::size_t length) {
  if (length < 3 || path[1] != L':' || path[2] != L'\\') return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (path[i] == L'/') return false;
    if (i > 0 && path[i] == L'.' && path[i - 1] == L'\\' &&
        (path[i + 1] == L'\\' || path[i + 1] == L'\0' ||
         (path[i + 1] == L'.' && (path[i + 2] == L'\\' || path[i + 2] == L'\0'))))
      return false;
  }
  return true;
}

const wchar_t* without_long_prefix(const wchar_t* path) {
  return std::wcsncmp(path, LONG_PATH_PREFIX, LONG_PATH_PREFIX_LENGTH) == 0
             ? path + LONG_PATH_PREFIX_LENGTH
             : path;
}

bool widen(const char* name, WideName& wide) {
  // -1: the converted length counts the terminating zero, so 0 means failure
  // and an empty name (1 unit) opens nothing anyway.
  const int units = MultiByteToWideChar(names_code_page(), MB_ERR_INVALID_CHARS, name, -1,
                                        wide.text + LONG_PATH_PREFIX_LENGTH,
                                        WIDE_NAME_CAPACITY - LONG_PATH_PREFIX_LENGTH);
  if (units <= 1) return false;
  // A full path as long as a result's beside its old file can be (a name of
  // 245 bytes and the suffix) needs the prefix; others keep their meaning.
  const std::size_t length = static_cast<std::size_t>(units - 1);
  const wchar_t* const path = wide.text + LONG_PATH_PREFIX_LENGTH;
  if (length >= MAX_PATH - 12 && may_take_long_prefix(path, length)) {
    std::memcpy(wide.text, LONG_PATH_PREFIX, LONG_PATH_PREFIX_LENGTH * sizeof(wchar_t));
  } else {
    std::memmove(wide.text, path, (length + 1) * sizeof(wchar_t));
  }
  return true;
}

// The other way: a path the system gives, in the bytes names are typed in;
// false where the code page cannot hold it as it is.
bool narrow(const wchar_t* wide, char* name, std::size_t capacity) {
  const int bytes = WideCharToMultiByte(names_code_page(), 0, wide, -1, name,
                                        static_cast<int>(capacity), nullptr, nullptr);
  if (bytes <= 1) return false;
  // A character the code page lacks comes back as another: that is not the
  // same name.
  static WideName back;
  return widen(name, back) &&
         std::wcscmp(without_long_prefix(back.text), without_long_prefix(wide)) == 0;
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The failure of the call `step`, as the system tells it now.
SystemError failure_of(const char* step) {
  return {static_cast<int>(GetLastError()), ToolReason::none, step};
}

HANDLE open_named(const char* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  WideName wide;
  if (!widen(name, wide)) return INVALID_HANDLE_VALUE;
  return CreateFileW(wide.text, access, share, nullptr, disposition, flags, nullptr);
}

// Creates a new file for results, never one that is there. Shared for
// reading, and for deleting (a run that ends early removes the file it
// created while it still holds it open, and another program may move it
// away, which the run then finds), but not for writing: no other program
// can cut the results short or write into them while they fill.
HANDLE create_results_file(const char* name) {
  return open_named(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL);
}

// Identity comes from the volume serial number and the file index. _fstat
// cannot serve: it reports inode 0 for every file. Pipes have no identity;
// they keep volume and index 0, which same_file never takes for a match.
FileInfo info_of(HANDLE handle) {
  FileInfo info = {};
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return info;
  info.exists = true;
  // Devices have no file index; none is ever refused for being another
  // file, so none needs one.
  if (type == FILE_TYPE_CHAR) {
    info.kind = FileKind::device;
    return info;
  }
  if (type != FILE_TYPE_DISK) {
    info.kind = FileKind::other;
    return info;
  }
  BY_HANDLE_FILE_INFORMATION details;
  if (!GetFileInformationByHandle(handle, &details)) {
    info.kind = FileKind::other;
    return info;
  }
  info.volume = details.dwVolumeSerialNumber;
  info.index = (std::uint64_t{details.nFileIndexHigh} << 32) | details.nFileIndexLow;
  if (details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = FileKind::folder;
    return info;
  }
  info.kind = FileKind::regular;
  info.links = details.nNumberOfLinks;
  LARGE_INTEGER size;
  if (GetFileSizeEx(handle, &size)) info.length = size.QuadPart;
  return info;
}

// Ending the run early. A console control handler runs on a thread of its
// own while the run's thread goes on, so the two are kept apart by a gate
// on the run thread's writes, closes and steps held together (the
// replacing of the results): once the handler has closed it, no new one
// starts, and the handler waits for those under way to end before it puts
// anything right. Then it ends the process at once. A write that does not
// end (into a pipe nobody reads) is cancelled; one that ignores that for
// seconds is waited for no longer: the repair goes ahead beside it, and the
// write at worst goes into a new file the repair has removed.
void (*volatile interruption_repair)() = nullptr;
HANDLE run_thread = nullptr;  // the thread that called on_interruption
volatile DWORD run_thread_id = 0;
volatile LONG gate_closed = 0;
volatile LONG writes_under_way = 0;
constexpr DWORD LONGEST_WAIT_FOR_A_WRITE_MS = 5'000;
// How long another program may hold an old result before the new one is
// kept beside it instead: for both files, well within the wait above.
constexpr DWORD LONGEST_WAIT_TO_REPLACE_MS = 1'000;
constexpr DWORD RETRY_TO_REPLACE_MS = 100;
constexpr DWORD CTRL_C_GRACE_MS = 500;

// What the system gives a process that a console event ends.
constexpr UINT ENDED_BY_CONSOLE_EVENT = 0xC000013A;  // STATUS_CONTROL_C_EXIT

bool gate_is_closed() { return InterlockedCompareExchange(&gate_closed, 0, 0) != 0; }

bool on_run_thread() { return run_thread_id != 0 && GetCurrentThreadId() == run_thread_id; }

// Marks a write, a close or a step held together of the run's thread as
// under way until the matching leave_gate. Once the gate is closed, the
// thread stops here for good, and the process is ended around it. Other
// threads (the handler's) pass freely. Only the run's thread counts its
// depth, so steps nest. A step held together is counted apart: the
// handler may cancel a write that hangs, but never one of those steps,
// which must end whole.
int gate_depth = 0;
volatile LONG steps_held = 0;

void enter_gate(bool holding) {
  if (!on_run_thread() || gate_depth++ > 0) return;
  InterlockedIncrement(&writes_under_way);
  if (holding) InterlockedIncrement(&steps_held);
  if (gate_is_closed()) {
    if (holding) InterlockedDecrement(&steps_held);
    InterlockedDecrement(&writes_under_way);
    Sleep(INFINITE);
  }
}

void leave_gate(bool holding) {
  if (!on_run_thread() || --gate_depth > 0) return;
  if (holding) InterlockedDecrement(&steps_held);
  InterlockedDecrement(&writes_under_way);
}

class GatedWrite {
 public:
  GatedWrite() { enter_gate(false); }
  ~GatedWrite() { leave_gate(false); }
  GatedWrite(const GatedWrite&) = delete;
  GatedWrite& operator=(const GatedWrite&) = delete;
};

void wait_for_writes_under_way() {
  const ULONGLONG give_up = GetTickCount64() + LONGEST_WAIT_FOR_A_WRITE_MS;
  while (InterlockedCompareExchange(&writes_under_way, 0, 0) != 0 && GetTickCount64() < give_up) {
    if (InterlockedCompareExchange(&steps_held, 0, 0) == 0) CancelSynchronousIo(run_thread);
    Sleep(1);
  }
}

bool ends_the_process(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
         event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// The system calls this for a console event only when the process does
// not ignore it: a Ctrl+C that the process was started to ignore never
// arrives here, and stays ignored.
BOOL WINAPI put_right_and_end(DWORD event) {
  if (!ends_the_process(event)) return FALSE;
  // The first event does the repair and ends the process; any other waits.
  if (InterlockedExchange(&gate_closed, 1) != 0) Sleep(INFINITE);
  wait_for_writes_under_way();
  if (interruption_repair != nullptr) interruption_repair();
  TerminateProcess(GetCurrentProcess(), ENDED_BY_CONSOLE_EVENT);
  return TRUE;
}

// A request to end from the tests' fault seam, delivered as the system
// delivers a console event: on a thread of its own. Back once the handler
// has closed the gate, so that the run's thread meets it from then on.
DWORD WINAPI deliver_ctrl_c(void*) {
  put_right_and_end(CTRL_C_EVENT);
  return 0;
}

void request_end_for_tests() {
  const HANDLE thread = CreateThread(nullptr, 0, deliver_ctrl_c, nullptr, 0, nullptr);
  if (thread == nullptr) return;
  CloseHandle(thread);
  while (!gate_is_closed()) Sleep(1);
}

bool write_all(HANDLE handle, const char* bytes, std::size_t length) {
  // WriteFile takes a 32-bit count; larger blocks go in pieces.
  constexpr std::size_t LARGEST_PIECE = 1u << 30;
  while (length > 0) {
    const DWORD piece = static_cast<DWORD>(length < LARGEST_PIECE ? length : LARGEST_PIECE);
    DWORD written = 0;
    if (!WriteFile(handle, bytes, piece, &written, nullptr) || written == 0) return false;
    bytes += written;
    length -= written;
  }
  return true;
}

// The command line's notes are UTF-8 in any code page: a console is given
// them as UTF-16, so that a name shows as it was named. Converted a
// character at a time, on the stack, each "\n" as CR LF.
bool write_utf8_to_console(HANDLE console, const char* text, std::size_t length) {
  constexpr int ROOM = 256;
  wchar_t wide[ROOM];
  int used = 0;
  DWORD written;
  for (std::size_t start = 0; start < length;) {
    std::size_t end = start + 1;
    while (end < length && end - start < 4 &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      ++end;
    // At most a CR and a unit for each of four bytes that are not UTF-8.
    if (used + 5 > ROOM) {
      if (!WriteConsoleW(console, wide, static_cast<DWORD>(used), &written, nullptr)) return false;
      used = 0;
    }
    if (text[start] == '\n') wide[used++] = L'\r';
    const int units = MultiByteToWideChar(CP_UTF8, 0, text + start, static_cast<int>(end - start),
                                          wide + used, 4);
    used += units > 0 ? units : 0;
    start = end;
  }
  return used == 0 || WriteConsoleW(console, wide, static_cast<DWORD>(used), &written, nullptr);
}

// As text written through the C library in text mode: each "\n" goes out
// as CR LF. Made in pieces on the stack: a handler allocates nothing.
bool write_text(DWORD stream, const char* text, std::size_t length) {
  const HANDLE console = GetStdHandle(stream);
  DWORD mode;
  if (stream == STD_ERROR_HANDLE && names_are_utf8() && GetConsoleMode(console, &mode))
    return write_utf8_to_console(console, text, length);
  char piece[256];
  std::size_t used = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (used + 2 > sizeof piece) {
      if (!write_all(console, piece, used)) return false;
      used = 0;
    }
    if (text[i] == '\n') piece[used++] = '\r';
    piece[used++] = text[i];
  }
  return write_all(console, piece, used);
}

// file_info without the seam's count, for the platform's own looks.
FileInfo look_at(const char* name) {
  // No access asked: only the file's information is read. Backup semantics
  // let a folder open, so that it is reported rather than taken as absent.
  const HANDLE handle = open_named(name, 0, SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const FileInfo info = info_of(handle);
  CloseHandle(handle);
  return info;
}

// Whether another file in the folder of `path` (a full path) has the same
// name in other letter case. The folder is read whole and each name
// compared: a search for the name itself finds only one of the two where
// the system takes a name as it stands on the disk first (Wine does).
bool name_clashes_in_case(const wchar_t* path) {
  static WideName pattern;
  const wchar_t* const name = std::wcsrchr(path, L'\\') + 1;
  const std::size_t folder_length = static_cast<std::size_t>(name - path);
  if (folder_length + 2 > WIDE_NAME_CAPACITY) return false;
  std::memcpy(pattern.text, path, folder_length * sizeof(wchar_t));
  pattern.text[folder_length] = L'*';
  pattern.text[folder_length + 1] = L'\0';
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileExW(pattern.text, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  int same = 0;
  do {
    if (CompareStringOrdinal(found.cFileName, -1, name, -1, TRUE) == CSTR_EQUAL) ++same;
  } while (same < 2 && FindNextFileW(search, &found));
  FindClose(search);
  return same > 1;
}

// A name as a full path. ReplaceFileW takes relative ones, but Wine's
// fails on a bare file name with no folder before it.
bool widen_to_full_path(const char* name, WideName& full) {
  static WideName wide;
  if (!widen(name, wide)) return false;
  const DWORD length = GetFullPathNameW(wide.text, WIDE_NAME_CAPACITY, full.text, nullptr);
  return length > 0 && length < WIDE_NAME_CAPACITY;
}

}  // namespace

bool same_file(const FileInfo& a, const FileInfo& b) {
  const bool a_has_identity = a.volume != 0 || a.index != 0;
  return a.exists && b.exists && a_has_identity && a.volume == b.volume && a.index == b.index;
}

FileInfo file_info(const char* name) {
  if (platform_fault("file_info")) return {};
  return look_at(name);
}

FileInfo file_info(File file) {
  if (platform_fault("file_info")) return {};
  if (!is_open(file)) return {};
  return info_of(handle_of(file));
}

File open_input(const char* name) {
  if (platform_fault("open_input")) return NO_FILE;
  WideName wide;
  if (!widen(name, wide)) return NO_FILE;
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open at all.
  HANDLE handle;
  while ((handle = CreateFileW(wide.text, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr)) == INVALID_HANDLE_VALUE) {
    // Every instance of a named pipe is taken: wait for one, as any client
    // of a pipe would. A pipe that no server offers fails like a missing
    // file.
    if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(wide.text, NMPWAIT_WAIT_FOREVER))
      return NO_FILE;
  }
  BY_HANDLE_FILE_INFORMATION details;
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &details) &&
      (details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(handle);  // a file system that opens folders anyway
    return NO_FILE;
  }
  return file_from(handle);
}

File open_for_writing(const char* name, bool& absent, SystemError& failure) {
  // OPEN_EXISTING: nothing is created or cut. A named pipe without a free
  // instance fails here at once; nothing waits. Shared for deleting too, as
  // on POSIX systems.
  absent = false;
  if (platform_fault("open_for_writing")) return failure = failure_of("CreateFileW"), NO_FILE;
  const HANDLE handle =
      open_named(name, GENERIC_WRITE, SHARE_ALL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  const DWORD error = GetLastError();
  failure = failure_of("CreateFileW");
  // Another program holds it and lets nobody write it (share mode 0 or
  // read only): the system's "sharing violation" leaves the user guessing.
  if (handle == INVALID_HANDLE_VALUE && error == ERROR_SHARING_VIOLATION)
    failure.reason = ToolReason::held_unshared;
  // A missing folder on the way counts too: the creation then says so.
  absent = handle == INVALID_HANDLE_VALUE &&
           (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
  // A read-only file refuses writing whoever asks: Windows refuses it to
  // an administrator too, but Wine run by the superuser opens it, and the
  // replacement would then fail only after the run.
  BY_HANDLE_FILE_INFORMATION details;
  if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
      GetFileInformationByHandle(handle, &details) &&
      (details.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    CloseHandle(handle);
    failure = {ERROR_ACCESS_DENIED, ToolReason::read_only_file, "CreateFileW"};
    return NO_FILE;
  }
  // "Access denied" alone leaves the user guessing where the attribute
  // refused it.
  if (handle == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED) {
    WideName wide;
    const DWORD attributes =
        widen(name, wide) ? GetFileAttributesW(wide.text) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      failure.reason = ToolReason::read_only_file;
  }
  SetLastError(error);
  return file_from(handle);
}

File create_new_file(const char* name, File& folder, char* made, bool& exists,
                     SystemError& failure) {
  // Windows works by paths: there is no folder to hold.
  folder = NO_FILE;
  exists = false;
  if (platform_fault("create_new_file")) return failure = failure_of("CreateFileW"), NO_FILE;
  const HANDLE handle = create_results_file(name);
  const DWORD error = GetLastError();
  if (handle == INVALID_HANDLE_VALUE) failure = failure_of("CreateFileW");
  exists = handle == INVALID_HANDLE_VALUE &&
           (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
  // Something there that no look finds: a symbolic link whose target is
  // missing, which Windows makes no file through (and Wine does not show).
  if (exists && !look_at(name).exists) {
    failure = {static_cast<int>(error), ToolReason::in_the_way, "CreateFileW"};
    exists = false;
  }
  std::snprintf(made, PATH_ROOM, "%s", name);
  if (handle != INVALID_HANDLE_VALUE) platform_fault_made(made);
  SetLastError(error);
  return file_from(handle);
}

File create_replacement(const char* name, File& folder, char* target, char* made,
                        SystemError& failure) {
  folder = NO_FILE;
  failure = {};
  if (platform_fault("create_replacement")) return failure = failure_of("CreateFileW"), NO_FILE;
  // The file the name leads to, links followed, by the path the system
  // knows it by: the link stays a link to the replaced file, and the file
  // keeps its name as it stands on the disk, in its case and long form,
  // however it was typed.
  static WideName wide, found, wide_made;
  if (!widen(name, wide)) return failure = failure_of("MultiByteToWideChar"), NO_FILE;
  const HANDLE old = CreateFileW(wide.text, 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (old == INVALID_HANDLE_VALUE) return failure = failure_of("CreateFileW"), NO_FILE;
  DWORD found_length = GetFinalPathNameByHandleW(old, found.text, WIDE_NAME_CAPACITY,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  DWORD error = GetLastError();
  // Wine 8 gives no path longer than MAX_PATH here, whatever the room
  // (ERROR_MORE_DATA): the typed name's full path serves there, which
  // follows no link.
  if (found_length == 0 && error == ERROR_MORE_DATA) {
    found_length = GetFullPathNameW(wide.text, WIDE_NAME_CAPACITY, found.text, nullptr);
    error = GetLastError();
  }
  DWORD longest_name = 255;
  if (!GetVolumeInformationByHandleW(old, nullptr, 0, nullptr, &longest_name, nullptr, nullptr, 0))
    longest_name = 255;
  CloseHandle(old);
  if (found_length == 0 || found_length >= WIDE_NAME_CAPACITY) {
    SetLastError(found_length == 0 ? error : ERROR_FILENAME_EXCED_RANGE);
    return failure = failure_of("GetFinalPathNameByHandleW"), NO_FILE;
  }
  // \\?\C:\... as C:\..., and \\?\UNC\server\... as \\server\...
  wchar_t* path = found.text;
  if (std::wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
    path += 6;
    path[0] = L'\\';
  } else {
    path = const_cast<wchar_t*>(without_long_prefix(path));
  }
  if (!narrow(path, target, PATH_ROOM)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return failure = failure_of("WideCharToMultiByte"), NO_FILE;
  }
  // Another file whose name differs only in letter case, in a folder that
  // tells case apart: ReplaceFileW would take one for the other, and can
  // lose the old file on the way.
  if (name_clashes_in_case(path)) return failure = {0, ToolReason::case_clash, nullptr}, NO_FILE;
  const std::size_t path_length = std::wcslen(path);
  const std::size_t name_start = static_cast<std::size_t>(std::wcsrchr(path, L'\\') - path) + 1;
  const unsigned long process = GetCurrentProcessId();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    wchar_t suffix[48];
    if (attempt == 1) {
      std::swprintf(suffix, 48, L".tarnvale-%lu.part", process);
    } else {
      std::swprintf(suffix, 48, L".tarnvale-%lu-%d.part", process, attempt);
    }
    // NAME.tarnvale-NUMBER.part where it fits in the volume's longest
    // name; where it does not, NAME cut short and marked with a tilde.
    const std::size_t suffix_length = std::wcslen(suffix);
    std::size_t kept = path_length - name_start;
    const bool cut = kept + suffix_length > longest_name;
    if (cut) {
      if (longest_name < suffix_length + 2) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return failure = failure_of("a name beside it"), NO_FILE;
      }
      kept = longest_name - suffix_length - 1;
      // Never half of a character that takes two units.
      if (IS_HIGH_SURROGATE(path[name_start + kept - 1])) --kept;
    }
    const std::size_t made_length = name_start + kept + (cut ? 1 : 0) + suffix_length;
    if (made_length + 1 > WIDE_NAME_CAPACITY) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return failure = failure_of("a name beside it"), NO_FILE;
    }
    std::wmemcpy(wide_made.text, path, name_start + kept);
    if (cut) wide_made.text[name_start + kept] = L'~';
    std::wmemcpy(wide_made.text + name_start + kept + (cut ? 1 : 0), suffix, suffix_length + 1);
    if (!narrow(wide_made.text, made, PATH_ROOM)) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return failure = failure_of("WideCharToMultiByte"), NO_FILE;
    }
    const HANDLE handle = create_results_file(made);
    if (handle != INVALID_HANDLE_VALUE) {
      platform_fault_made(made);
      return file_from(handle);
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return failure = failure_of("CreateFileW"), NO_FILE;
  }
  return failure = failure_of("CreateFileW"), NO_FILE;
}

FileInfo file_info_in(File, const char* path, SystemError& error) {
  if (platform_fault("file_info_in")) return error = failure_of("CreateFileW"), FileInfo{};
  const FileInfo info = look_at(path);
  if (!info.exists) error = failure_of("CreateFileW");
  return info;
}

bool remove_file_in(File, const char* path, SystemError& error) {
  if (platform_fault("remove_file_in")) return error = failure_of("DeleteFileW"), false;
  WideName wide;
  if (widen(path, wide) && DeleteFileW(wide.text)) return true;
  error = failure_of("DeleteFileW");
  return false;
}

File keep_until_replaced(File existing) {
  // ReplaceFileW needs the old file closed.
  close_file(existing);
  return NO_FILE;
}

bool may_replace(const char*, SystemError& error) {
  if (platform_fault("may_replace")) return error = failure_of("may_replace"), false;
  // What keeps ReplaceFileW from its work (another program holding the
  // file) can change by the time it is tried; it is met then.
  return true;
}

bool take_permissions_of(File replacement, File, const char* target, SystemError& error) {
  if (platform_fault("take_permissions_of"))
    return error = failure_of("take_permissions_of"), false;
  // ReplaceFileW gives the new file the old one's access rights, but not
  // all of its attributes: hidden and system ones go. They are set on the
  // new file beforehand. Read-only never comes here: such a file is
  // refused when its name is typed.
  WideName wide;
  if (!widen(target, wide)) return true;
  const DWORD old = GetFileAttributesW(wide.text);
  if (old == INVALID_FILE_ATTRIBUTES) return true;
  constexpr DWORD KEPT = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO basic = {};  // times of 0: left as they are
  basic.FileAttributes = (old & KEPT) != 0 ? old & KEPT : FILE_ATTRIBUTE_NORMAL;
  // Attributes, not access: ReplaceFileW gives the access rights.
  SetFileInformationByHandle(handle_of(replacement), FileBasicInfo, &basic, sizeof basic);
  return true;
}

void start_write_out(File) {
  if (platform_fault("start_write_out")) return;
  // Windows writes a file out as it sees fit; FlushFileBuffers would wait.
}

Replacement replace_file(File folder, const char* replacement, const FileInfo& made,
                         const char* target, const FileInfo& old, SystemError& failure) {
  const GatedWrite under_way;
  if (platform_fault("replace_file"))
    return failure = failure_of("ReplaceFileW"), Replacement::refused;
  static WideName wide_replacement, wide_target;
  if (!widen_to_full_path(replacement, wide_replacement) ||
      !widen_to_full_path(target, wide_target))
    return failure = failure_of("GetFullPathNameW"), Replacement::refused;
  // A step that failed because another program removed or replaced the
  // run's file meanwhile says so: its complete results are not where they
  // were made any more.
  const auto refused = [&](const SystemError& error, Replacement otherwise) {
    SystemError look;
    const FileInfo ours = file_info_in(folder, replacement, look);
    if (!same_file(ours, made) && (ours.exists || class_of_error(look) == ErrorClass::absent))
      return Replacement::made_gone;
    failure = error;
    return otherwise;
  };
  // Windows has no exchange of two names that could be undone: the
  // identities are checked right before the step. A look that fails for
  // another reason than absence tells nothing: nothing is renamed.
  const FileInfo ours = file_info_in(folder, replacement, failure);
  if (!ours.exists && class_of_error(failure) != ErrorClass::absent) return Replacement::refused;
  if (!same_file(ours, made)) return Replacement::made_gone;
  const FileInfo now = file_info_in(folder, target, failure);
  if (!now.exists && class_of_error(failure) != ErrorClass::absent) return Replacement::refused;
  if (!now.exists) {
    if (!MoveFileExW(wide_replacement.text, wide_target.text, 0))
      return refused(failure_of("MoveFileExW"), Replacement::refused);
    platform_fault_placed(replacement);
    return Replacement::done;
  }
  if (!same_file(now, old)) return Replacement::old_changed;
  // Whether another program holds the old file is asked first, of a
  // handle that asks what ReplaceFileW asks: Wine's ReplaceFileW leaves
  // an empty temporary file of its own (rfXXXX.tmp) each time it finds
  // the file held, and the tool removes nothing it did not make.
  const HANDLE probe =
      CreateFileW(wide_target.text, GENERIC_READ | GENERIC_WRITE | DELETE, SHARE_ALL, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const SystemError probe_error = failure_of("CreateFileW");
  if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
  if (probe != INVALID_HANDLE_VALUE &&
      ReplaceFileW(wide_target.text, wide_replacement.text, nullptr,
                   REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                   nullptr)) {
    platform_fault_placed(replacement);
    return Replacement::done;
  }
  const SystemError error =
      probe == INVALID_HANDLE_VALUE ? probe_error : failure_of("ReplaceFileW");
  // Another program (an editor, a virus scanner) holds the old file: it
  // may let go in a moment.
  const DWORD code = static_cast<DWORD>(error.code);
  const bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
                    code == ERROR_ACCESS_DENIED || code == ERROR_USER_MAPPED_FILE ||
                    code == ERROR_UNABLE_TO_REMOVE_REPLACED;
  return refused(error, held ? Replacement::held : Replacement::refused);
}

bool wait_for_holder(int waits) {
  // For both files, well within the wait of an interruption's handler
  // for a write under way.
  if (static_cast<DWORD>(waits) >= LONGEST_WAIT_TO_REPLACE_MS / RETRY_TO_REPLACE_MS) return false;
  Sleep(RETRY_TO_REPLACE_MS);
  return true;
}

Replacement keep_created(File folder, const char* path, const FileInfo& made) {
  SystemError error;
  const FileInfo now = file_info_in(folder, path, error);
  if (!same_file(now, made) && (now.exists || class_of_error(error) == ErrorClass::absent))
    return Replacement::made_gone;
  platform_fault_placed(path);
  return Replacement::done;
}

std::ptrdiff_t read_file(File file, char* buffer, std::size_t capacity) {
  if (platform_fault("read_file")) return -1;
  const DWORD wanted = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  for (;;) {
    DWORD got = 0;
    SetLastError(NO_ERROR);
    const BOOL read = ReadFile(handle_of(file), buffer, wanted, &got, nullptr);
    const DWORD error = GetLastError();
    // Ctrl+C typed at a console read ends it with nothing and this error,
    // while the control handler runs on a thread of its own: this is no end
    // of input. Give the handler time to end the process; if it does not
    // (Ctrl+C is ignored), read again.
    if (got == 0 && error == ERROR_OPERATION_ABORTED) {
      Sleep(CTRL_C_GRACE_MS);
      continue;
    }
    if (read) return got;
    // The writing end of a pipe has been closed: that is its end of file.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    // A named pipe left in non-blocking mode has simply no data yet; there is
    // nothing to wait on for such a pipe, so look again a little later.
    if (error == ERROR_NO_DATA && GetFileType(handle_of(file)) == FILE_TYPE_PIPE) {
      Sleep(1);
      continue;
    }
    return -1;
  }
}

bool write_file(File file, const char* bytes, std::size_t length) {
  const GatedWrite under_way;
  if (platform_fault("write_file")) {
    // Half of it taken, as a disk that fills up takes it.
    const DWORD error = GetLastError();
    write_all(handle_of(file), bytes, length / 2);
    SetLastError(error);
    return false;
  }
  return write_all(handle_of(file), bytes, length);
}

bool close_file(File& file) {
  // Gated like a write: the handler may be removing this file.
  const GatedWrite under_way;
  if (platform_fault("close_file")) {
    // A write-back that failed: part of what the run wrote is lost, and
    // only the close says so, as on a network file system.
    const DWORD error = GetLastError();
    const FileInfo info = info_of(handle_of(file));
    LARGE_INTEGER half;
    half.QuadPart = info.length / 2;
    if (info.kind == FileKind::regular && platform_fault_wrote(info.volume, info.index) &&
        SetFilePointerEx(handle_of(file), half, nullptr, FILE_BEGIN))
      SetEndOfFile(handle_of(file));
    CloseHandle(handle_of(file));
    file = NO_FILE;
    SetLastError(error);
    return false;
  }
  const bool closed = CloseHandle(handle_of(file)) != FALSE;
  file = NO_FILE;
  return closed;
}

ErrorClass class_of_error(const SystemError& error) {
  switch (error.reason) {
    case ToolReason::none:
      return class_of_error(error.code);
    case ToolReason::held_unshared:
      return ErrorClass::busy;
    case ToolReason::read_only_file:
      return ErrorClass::permission;
    default:
      return ErrorClass::other;
  }
}

ErrorClass class_of_error(int error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ErrorClass::absent;
    case ERROR_ACCESS_DENIED:
      return ErrorClass::permission;
    case ERROR_WRITE_PROTECT:
      return ErrorClass::read_only;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return ErrorClass::busy;
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_NO_DATA:
      return ErrorClass::no_reader;
    case ERROR_INVALID_HANDLE:
      return ErrorClass::closed;
    default:
      return ErrorClass::other;
  }
}

int last_system_error() { return static_cast<int>(GetLastError()); }

void describe_system_error(int error, char* text, std::size_t capacity) {
  wchar_t wide_text[512];
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(error), 0, wide_text, 512, nullptr);
  // In the code page of the names the sentence shows beside it.
  UINT code_page = names_are_utf8() ? CP_UTF8 : GetConsoleOutputCP();
  if (code_page == 0) code_page = GetACP();
  const int bytes =
      length == 0 ? 0
                  : WideCharToMultiByte(code_page, 0, wide_text, static_cast<int>(length), text,
                                        static_cast<int>(capacity) - 1, nullptr, nullptr);
  if (bytes <= 0) {
    std::snprintf(text, capacity, "system error %d", error);
    return;
  }
  // The system's text ends in a full stop and a line end; the tool's
  // sentence adds its own.
  int end = bytes;
  while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ' ||
                     text[end - 1] == '.'))
    --end;
  text[end] = '\0';
}

namespace {

// The tool's own words for the reasons whose code alone would leave the
// user guessing; nullptr for none.
const char* words_for(ToolReason reason) {
  switch (reason) {
    case ToolReason::read_only_file:
      return "it is read-only (attrib +r): take the attribute off (attrib -r) or give another name";
    case ToolReason::held_unshared:
      return "another program holds it open and lets no other write it: close that program (or"
             " the file in it) and give the name again";
    case ToolReason::case_clash:
      return "another file in its folder has the same name in other letter case, which Windows"
             " cannot tell apart from it: rename one of them, or give another name";
    case ToolReason::in_the_way:
      return "something that leads to no file is in the way under that name, such as a symbolic"
             " link whose target is missing (dir /al shows links): remove it, or give another"
             " name";
    default:
      return nullptr;
  }
}

}  // namespace

void describe_system_error(const SystemError& error, char* text, std::size_t capacity) {
  const char* const own_words = words_for(error.reason);
  if (own_words == nullptr) {
    describe_system_error(error.code, text, capacity);
  } else {
    std::snprintf(text, capacity, "%s", own_words);
  }
}

const char* where_the_manual_is() { return "README.txt beside tarnvale.exe"; }

UsersCommands users_commands() { return UsersCommands::powershell; }

int standard_error_width() {
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &screen)) return 0;
  return screen.srWindow.Right - screen.srWindow.Left + 1;
}

bool standard_error_is_terminal() {
  // GetConsoleMode, not _isatty: _isatty says yes for NUL as well.
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

bool standard_input_is_terminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE;
}

std::size_t folder_part_length(const char* name) {
  // Either slash separates, and a drive's colon ends its folder part.
  std::size_t length = 0;
  for (std::size_t i = 0; name[i] != '\0'; ++i)
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':') length = i + 1;
  return length;
}

bool write_to_console(const char* text, std::size_t length) {
  // Gated: once an interruption's repair has begun, the run's thread says
  // nothing more, so that no closing line comes among its lines.
  const GatedWrite under_way;
  return write_text(STD_OUTPUT_HANDLE, text, length);
}

void write_to_error(const char* text, std::size_t length) {
  // Gated like the results: once an interruption's repair has erased the
  // progress line, the run's thread must not draw it again.
  const GatedWrite under_way;
  write_text(STD_ERROR_HANDLE, text, length);
}

File standard_input() { return file_from(GetStdHandle(STD_INPUT_HANDLE)); }
File standard_output() { return file_from(GetStdHandle(STD_OUTPUT_HANDLE)); }
File standard_error() { return file_from(GetStdHandle(STD_ERROR_HANDLE)); }

void expect_heavy_use(void*, std::size_t) {
  // Windows gives large pages only to memory allocated as such, by a user
  // holding the right to lock pages in memory; the tool's arrays are
  // static. Nothing to do.
}

void prepare_process() {
  // Nothing goes through the C library's streams: answers are read raw,
  // through read_file (the answer reader has its own rules for CR LF and
  // for Ctrl+Z), messages reach the console as CR LF through write_text,
  // and result files go through write_file, untranslated.
  // A name on a drive without a disk must fail, not open a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A pipe whose reader has gone fails the write (ERROR_NO_DATA), and a
  // disk quota fails it as a full disk does: Windows has no signal for
  // either, so there is nothing else to prepare.
}

void hold_interruptions() { enter_gate(true); }

void let_interruptions_through() { leave_gate(true); }

void on_interruption(void (*put_right)()) {
  interruption_repair = put_right;
  if (run_thread == nullptr) {
    // THREAD_TERMINATE: what CancelSynchronousIo asks for.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &run_thread,
                    THREAD_TERMINATE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0);
    run_thread_id = GetCurrentThreadId();
    SetConsoleCtrlHandler(put_right_and_end, TRUE);
    platform_fault_request_end_with(request_end_for_tests);
  }
}
