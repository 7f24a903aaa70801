// Ending a run early on POSIX systems: the signals that interrupt a run run
// its repair first, and faults of the program's own are told apart from
// them (platform.h's on_interruption).

#include <unistd.h>

#include <csignal>

#include "platform.h"
#include "signals_posix.h"

namespace {

// Signals the system raises for a fault of the program's own.
bool may_be_a_fault(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGABRT:
    case SIGSYS:
      return true;
    default:
      return false;
  }
}

// Whether returning from the handler runs the faulting instruction again,
// which raises the signal anew: a memory or arithmetic fault the
// processor raised.
bool faults_again(int signal_number, const siginfo_t& info) {
  const bool hardware_fault = signal_number == SIGSEGV || signal_number == SIGBUS ||
                              signal_number == SIGFPE || signal_number == SIGILL;
  return hardware_fault && info.si_code > 0;
}

// Signals the system raises for the program's own write, into a pipe
// whose reader has gone or beyond a limit on file sizes: that write is
// to fail, and the tool reports it.
bool may_answer_a_write(int signal_number) {
  return signal_number == SIGPIPE || signal_number == SIGXFSZ;
}

// Whether another process sent the signal (kill, sigqueue, tgkill). The
// system's own signals for this process, a write into a closed pipe
// among them, name this process as their sender or none.
bool sent_by_another_process(const siginfo_t& info) {
  return info.si_code <= 0 && info.si_pid != getpid();
}

void (*volatile interruption_repair)() = nullptr;
// What handled each signal before the interruption handler: a fault of the
// program's own goes back to it (a sanitizer's, in a test build).
struct sigaction actions_before_guard[NSIG];
// The signals the interruption handler serves, held off together.
sigset_t interruption_signals;
sigset_t mask_before_hold;
int holds = 0;

void put_right_and_end(int signal_number, siginfo_t* info, void*) {
  if (!sent_by_another_process(*info)) {
    // The program's own write: leave the signal be, and the write fails.
    if (may_answer_a_write(signal_number)) return;
    if (may_be_a_fault(signal_number)) {
      // A fault the system raised comes back when the faulting instruction
      // runs again, now to the handler before. A trap (SIGTRAP, a SIGSYS of
      // a seccomp filter) does not run again, and one the program raised
      // itself (abort) neither: those are raised again.
      sigaction(signal_number, &actions_before_guard[signal_number], nullptr);
      if (!faults_again(signal_number, *info)) raise(signal_number);
      return;
    }
  }
  if (interruption_repair) interruption_repair();
  end_as_the_signal_would(signal_number);
}

}  // namespace

void on_interruption(void (*put_right)()) {
  interruption_repair = put_right;
  struct sigaction action = {};
  action.sa_sigaction = put_right_and_end;
  action.sa_flags = SA_SIGINFO;
  // Two interruptions at once must not run the repair twice at once.
  sigemptyset(&interruption_signals);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (ends_process_by_default(signal_number)) sigaddset(&interruption_signals, signal_number);
  action.sa_mask = interruption_signals;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (ends_process_by_default(signal_number))
      handle_unless_ignored(signal_number, action, &actions_before_guard[signal_number]);
}

void hold_interruptions() {
  if (holds++ == 0) sigprocmask(SIG_BLOCK, &interruption_signals, &mask_before_hold);
}

void let_interruptions_through() {
  if (--holds == 0) sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}
