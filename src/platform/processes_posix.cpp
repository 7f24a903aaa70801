// A batch's children on POSIX systems: fork and exec of the program itself,
// a pipe for each one's standard error, and interruptions held off except
// while the batch waits, so that one always finds the children it must be
// passed on to.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "processes.h"

namespace {

// The signals a batch sees through: those a user or the system sends to
// end a program early. A fault of the program's own is not among them.
constexpr int INTERRUPTIONS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                 SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU};

// The children running, for the handler to pass an interruption on to.
std::atomic<pid_t> running[MOST_CHILDREN];
std::atomic<int> interruption{0};
sigset_t interruptions;
sigset_t mask_while_waiting;

static_assert(std::atomic<pid_t>::is_always_lock_free, "read by a signal handler");

void mark_and_pass_on(int signal_number) {
  const int saved_errno = errno;
  int none = 0;
  interruption.compare_exchange_strong(none, signal_number);
  for (std::atomic<pid_t>& child : running) {
    const pid_t process = child.load();
    if (process > 0) kill(process, signal_number);
  }
  errno = saved_errno;
}

// A write of the batch's own into a pipe whose reader has gone must fail,
// not end the batch and leave its children unwatched.
void let_the_write_fail(int) {}

void note_running(pid_t process) {
  for (std::atomic<pid_t>& child : running) {
    pid_t none = 0;
    if (child.compare_exchange_strong(none, process)) return;
  }
}

void note_ended(pid_t process) {
  for (std::atomic<pid_t>& child : running) {
    pid_t ended = process;
    if (child.compare_exchange_strong(ended, 0)) return;
  }
}

const char* const NULL_DEVICE = "/dev/null";

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void become_child(const std::vector<char*>& arguments, int messages, pid_t batch,
                               const sigset_t& mask_before) {
#ifdef __linux__
  // Should the batch end without seeing its children through (SIGKILL),
  // each still puts its files right, as on any request to end.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != batch) _exit(127);
#else
  (void)batch;
#endif
  const int null_device = open(NULL_DEVICE, O_RDWR);
  if (null_device < 0 || dup2(null_device, STDIN_FILENO) < 0 ||
      dup2(null_device, STDOUT_FILENO) < 0 || dup2(messages, STDERR_FILENO) < 0)
    _exit(127);
  // An interruption held off since the fork ends the child here, before it
  // touched a file, rather than running the batch's handler in its place.
  struct sigaction usual = {};
  usual.sa_handler = SIG_DFL;
  for (const int signal_number : INTERRUPTIONS) {
    struct sigaction current;
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
      sigaction(signal_number, &usual, nullptr);
  }
  sigprocmask(SIG_SETMASK, &mask_before, nullptr);
  execv("/proc/self/exe", arguments.data());
  _exit(127);
}

}  // namespace

int usable_cores() {
#ifdef __linux__
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) return CPU_COUNT(&cores);
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

void catch_interruptions_for_batch() {
  sigemptyset(&interruptions);
  for (const int signal_number : INTERRUPTIONS) sigaddset(&interruptions, signal_number);
  // Held off from now on, and let through only while the batch waits: a
  // child started meanwhile is noted before the handler can look.
  sigprocmask(SIG_BLOCK, &interruptions, &mask_while_waiting);
  struct sigaction action = {};
  action.sa_handler = mark_and_pass_on;
  action.sa_mask = interruptions;
  for (const int signal_number : INTERRUPTIONS) {
    struct sigaction current;
    // One ignored when the batch started stays ignored, in its children too.
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
      sigaction(signal_number, &action, nullptr);
  }
  struct sigaction failing_write = {};
  failing_write.sa_handler = let_the_write_fail;
  sigaction(SIGPIPE, &failing_write, nullptr);
}

bool interruption_came() { return interruption.load() != 0; }

void end_as_interrupted() {
  const int signal_number = interruption.load();
  std::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

bool start_child(const std::vector<std::string>& arguments, ChildTool& child) {
  std::vector<char*> argv;
  static char program_name[] = "tarnvale";
  argv.push_back(program_name);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  // The child's end loses O_CLOEXEC only in the child, by dup2.
  sigset_t mask_before = mask_while_waiting;
  const pid_t batch = getpid();
  const pid_t process = fork();
  if (process == 0) become_child(argv, ends[1], batch, mask_before);
  const int error = errno;
  close(ends[1]);
  if (process < 0) {
    close(ends[0]);
    errno = error;
    return false;
  }
  note_running(process);
  child.process = process;
  child.messages = {ends[0]};
  child.waiting = nullptr;
  return true;
}

int wait_for_children(ChildTool* children, int count, char* bytes, std::size_t capacity,
                      std::ptrdiff_t& got) {
  pollfd watched[MOST_CHILDREN];
  int index_of[MOST_CHILDREN];
  for (;;) {
    int watching = 0;
    for (int i = 0; i < count; ++i) {
      if (!is_open(children[i].messages)) continue;
      watched[watching] = {static_cast<int>(children[i].messages.handle), POLLIN, 0};
      index_of[watching++] = i;
    }
    // The only moment interruptions come through: the handler runs here,
    // and finds every child started before.
    if (ppoll(watched, static_cast<nfds_t>(watching), nullptr, &mask_while_waiting) < 0) {
      if (errno == EINTR) return -1;
      continue;
    }
    for (int w = 0; w < watching; ++w) {
      if (watched[w].revents == 0) continue;
      ChildTool& child = children[index_of[w]];
      const ssize_t read_now = read(static_cast<int>(child.messages.handle), bytes, capacity);
      if (read_now < 0 && errno == EINTR) break;
      got = read_now > 0 ? read_now : 0;
      if (got == 0) close_file(child.messages);
      return index_of[w];
    }
  }
}

int end_of_child(ChildTool& child) {
  const pid_t process = static_cast<pid_t>(child.process);
  int status = 0;
  while (waitpid(process, &status, 0) < 0 && errno == EINTR) continue;
  note_ended(process);
  // A Ctrl+C reaches the whole process group at once: a child it ended may
  // be seen before the batch's own, still held off, is. Let it through now,
  // so that the child's end is counted as the interruption's.
  sigset_t held;
  sigprocmask(SIG_SETMASK, &mask_while_waiting, &held);
  sigprocmask(SIG_SETMASK, &held, nullptr);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
