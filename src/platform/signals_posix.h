#pragma once

#include <csignal>

// What the POSIX platform's two files (platform_posix.cpp and
// key_wait_posix.cpp) both need of signals: which end a process, and how
// a handler ends it as the signal would have.

// The signals whose default action ends the process.
inline bool ends_process_by_default(int signal_number) {
  switch (signal_number) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGKILL:
      return false;
    default:
      return true;
  }
}

// Ends the process as the signal would have without a handler: it is
// delivered again, with its usual action, as the handler returns.
inline void end_as_the_signal_would(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Installs `action` for the signal, unless the caller ignores it: a signal
// ignored when the tool starts stays ignored from the first moment, with no
// handler in between. Returns whether it was installed.
inline bool handle_unless_ignored(int signal_number, const struct sigaction& action,
                                  struct sigaction* previous) {
  struct sigaction current;
  if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
    return false;
  return sigaction(signal_number, &action, previous) == 0;
}
