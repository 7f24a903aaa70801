// The final key wait on Windows: one key read from the console's own
// input queue with its input mode off, and the mode handed back as it was
// found, whatever ends the wait.

#include <windows.h>

#include "console_keys.h"
#include "key_wait.h"

namespace {

// Where the control handler finds the console mode to put back.
SRWLOCK console_lock = SRWLOCK_INIT;
HANDLE console_for_restore = INVALID_HANDLE_VALUE;
DWORD mode_to_restore = 0;

void restore_console_mode() {
  AcquireSRWLockExclusive(&console_lock);
  if (console_for_restore != INVALID_HANDLE_VALUE) {
    SetConsoleMode(console_for_restore, mode_to_restore);
    console_for_restore = INVALID_HANDLE_VALUE;
  }
  ReleaseSRWLockExclusive(&console_lock);
}

// Ctrl+Break, closing the window, logging off or shutting down end the
// process during the wait: the console it leaves behind (a cmd window the
// user goes on typing in) must get its line input and echo back. FALSE
// lets the event take its usual course afterwards.
BOOL WINAPI restore_on_control_event(DWORD) {
  restore_console_mode();
  return FALSE;
}

ConsoleKeyEvent reduced(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return {false, false, 0, 0};
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  return {true, key.bKeyDown != FALSE, key.wVirtualKeyCode, key.uChar.UnicodeChar};
}

constexpr int ESCAPE = 0x1B;
// What _getch gives first for a function or cursor key.
constexpr int FUNCTION_KEY_PREFIX = 0xE0;

// The key's first byte, as it would arrive through standard input.
int first_byte(const ConsoleKeyEvent& key) {
  if (key.character == 0) return key.virtual_key == ESCAPE ? ESCAPE : FUNCTION_KEY_PREFIX;
  const wchar_t unit = static_cast<wchar_t>(key.character);
  char bytes[8];
  const int count =
      WideCharToMultiByte(GetConsoleCP(), 0, &unit, 1, bytes, sizeof bytes, nullptr, nullptr);
  return count > 0 ? static_cast<unsigned char>(bytes[0]) : FUNCTION_KEY_PREFIX;
}

// Takes whatever arrives close behind a key (key_wait.h says how close).
void take_what_follows(HANDLE console) {
  const ULONGLONG give_up = GetTickCount64() + LONGEST_KEY_TAIL_MS;
  for (ULONGLONG now = GetTickCount64(); now < give_up; now = GetTickCount64()) {
    const DWORD left = static_cast<DWORD>(give_up - now);
    const DWORD gap = KEY_GAP_MS;
    if (WaitForSingleObject(console, left < gap ? left : gap) != WAIT_OBJECT_0) return;
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!ReadConsoleInputW(console, records, 64, &count) || count == 0) return;
  }
}

}  // namespace

int wait_for_key() {
  // Nobody sees the closing lines when standard output is not the console
  // (a pipe, a file, NUL): there is nobody to wait for.
  DWORD output_mode;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &output_mode)) return -1;
  // The console's own input queue, not standard input, which may be a pipe
  // or a file even when a console is there.
  const HANDLE console =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (console == INVALID_HANDLE_VALUE) return -1;
  // GetConsoleMode, not _isatty: _isatty says yes for NUL as well.
  DWORD saved_mode;
  if (!GetConsoleMode(console, &saved_mode)) {
    CloseHandle(console);
    return -1;
  }

  AcquireSRWLockExclusive(&console_lock);
  console_for_restore = console;
  mode_to_restore = saved_mode;
  ReleaseSRWLockExclusive(&console_lock);
  SetConsoleCtrlHandler(restore_on_control_event, TRUE);
  // Mode 0: no line input, no echo, and no processed input, so that Ctrl+C
  // arrives as a key rather than as a signal. The queue is not flushed: a
  // key pressed during the calculation ends the wait at once.
  SetConsoleMode(console, 0);

  int key = -1;
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!ReadConsoleInputW(console, &record, 1, &count) || count == 0) break;
    const ConsoleKeyEvent event = reduced(record);
    if (ends_key_wait(event)) {
      key = first_byte(event);
      take_what_follows(console);
      break;
    }
  }

  // Once restored, a control handler still running finds nothing to do, so
  // the handle can go.
  restore_console_mode();
  SetConsoleCtrlHandler(restore_on_control_event, FALSE);
  CloseHandle(console);
  return key;
}
