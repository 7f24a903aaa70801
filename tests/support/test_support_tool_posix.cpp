#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "test_support_tool.h"

namespace {

// A hang guard, not a speed check: a healthy run takes milliseconds.
constexpr int HANG_LIMIT_MS = 60'000;
constexpr uid_t NOBODY = 65534;

int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

[[noreturn]] void run_child(const std::string& folder, const ToolOptions& options, int answers_read,
                            int console_write, int errors_write) {
  setsid();  // no controlling terminal: the key wait must not block
  if (chdir(folder.c_str()) != 0) _exit(126);
  if (!options.answers_file.empty()) {
    answers_read = open(options.answers_file.c_str(), O_RDONLY);
    if (answers_read < 0) _exit(124);
  }
  if (!options.errors_file.empty()) {
    errors_write = open(options.errors_file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (errors_write < 0) _exit(122);
  }
  dup2(answers_read, STDIN_FILENO);
  dup2(console_write, STDOUT_FILENO);
  dup2(errors_write, STDERR_FILENO);
  if (options.answers_closed) close(STDIN_FILENO);
  // Faults sent to the tool must not leave core files behind.
  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (options.file_size_limit >= 0) {
    const rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                          static_cast<rlim_t>(options.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
  }
  if (options.user == ToolUser::unprivileged && getuid() == 0 &&
      (setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
    _exit(125);
  // Whatever the test ignores, the tool starts with the usual dispositions.
  std::signal(SIGPIPE, SIG_DFL);
  std::vector<char*> argv = {const_cast<char*>("tarnvale")};
  for (const std::string& argument : options.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
#ifdef TARNVALE_FOR_TESTS_BINARY
  if (options.test_build) execv(TARNVALE_FOR_TESTS_BINARY, argv.data());
#endif
  execv(TARNVALE_BINARY, argv.data());
  _exit(127);
}

// Appends what the console has ready to `seen`; false once it has ended.
bool collect(int& console, std::string& seen) {
  if (console < 0) return false;
  char chunk[65536];
  const ssize_t got = read(console, chunk, sizeof chunk);
  if (got > 0) {
    seen.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  if (got < 0 && errno == EINTR) return true;
  close(console);
  console = -1;
  return false;
}

// What the tool writes: the console and its errors, each collected as it
// comes so that neither pipe fills and stalls the tool.
struct Output {
  int& console;
  std::string& seen;
  int& errors;
  std::string& errors_seen;
};

// Waits until the tool has written something, or until `answers` (when
// not -1) can take more, and collects what was written. Returns whether
// `answers` can take more; false too when nothing happened before the hang
// limit, which `hung` then tells.
bool wait_on(Output output, int answers, bool& hung) {
  hung = false;
  pollfd ends[3] = {{output.console, POLLIN, 0}, {output.errors, POLLIN, 0}, {answers, POLLOUT, 0}};
  int polled;
  while ((polled = poll(ends, 3, HANG_LIMIT_MS)) < 0 && errno == EINTR) continue;
  if (polled <= 0) {
    hung = true;
    return false;
  }
  if (ends[0].revents & (POLLIN | POLLHUP | POLLERR)) collect(output.console, output.seen);
  if (ends[1].revents & (POLLIN | POLLHUP | POLLERR)) collect(output.errors, output.errors_seen);
  return answers >= 0 && (ends[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
}

}  // namespace

ToolSession::ToolSession(const std::string& folder, const ToolOptions& options) {
  int to_tool[2], from_tool[2], errors_from_tool[2];
  if (pipe2(to_tool, O_CLOEXEC) != 0 || pipe2(from_tool, O_CLOEXEC) != 0 ||
      pipe2(errors_from_tool, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::signal(SIGPIPE, SIG_IGN);  // the tool may end before it has read every answer
  if (options.console_capacity > 0) {
#ifdef F_SETPIPE_SZ
    if (fcntl(from_tool[1], F_SETPIPE_SZ, options.console_capacity) < 0 ||
        fcntl(from_tool[1], F_SETFL, fcntl(from_tool[1], F_GETFL) | O_NONBLOCK) != 0)
#endif
      throw std::runtime_error("cannot make the console pipe small and non-blocking");
  }
  const pid_t child = fork();
  if (child == 0) run_child(folder, options, to_tool[0], from_tool[1], errors_from_tool[1]);
  process_ = child;
  close(to_tool[0]);
  close(from_tool[1]);
  close(errors_from_tool[1]);
  if (options.errors_closed) {
    close(errors_from_tool[0]);
  } else {
    errors_ = errors_from_tool[0];
  }
  if (options.answers_file.empty()) {
    answers_ = to_tool[1];
  } else {
    close(to_tool[1]);
  }
  if (options.console_closed) {
    close(from_tool[0]);
  } else {
    console_ = from_tool[0];
  }
}

ToolSession::~ToolSession() {
  if (process_ > 0) finish();
}

void ToolSession::answer(const std::string& text) {
  // Feed the answers and collect the console together, so that neither
  // side can fill a pipe and stall the other.
  std::size_t fed = 0;
  int answers = descriptor(answers_), console = descriptor(console_), errors = descriptor(errors_);
  bool hung = false;
  while (fed < text.size() && answers >= 0 && !hung) {
    if (!wait_on({console, seen_, errors, errors_seen_}, answers, hung)) continue;
    const ssize_t put = write(answers, text.data() + fed, text.size() - fed);
    if (put <= 0) break;  // the tool has stopped reading
    fed += static_cast<std::size_t>(put);
  }
  console_ = console;
  errors_ = errors;
}

bool ToolSession::wait_for(const std::string& text, int times) {
  const auto count = [&] {
    int found = 0;
    for (std::size_t at = 0; (at = seen_.find(text, at)) != std::string::npos; at += text.size())
      ++found;
    return found;
  };
  int console = descriptor(console_), errors = descriptor(errors_);
  bool hung = false;
  while (count() < times && console >= 0 && !hung)
    wait_on({console, seen_, errors, errors_seen_}, -1, hung);
  console_ = console;
  errors_ = errors;
  return count() >= times;
}

void ToolSession::signal(int signal_number) { kill(static_cast<pid_t>(process_), signal_number); }

void ToolSession::signal_group(int signal_number) {
  // The tool leads a session of its own (setsid), and so its group.
  kill(-static_cast<pid_t>(process_), signal_number);
}

std::size_t ToolSession::console_waiting() const {
  int waiting = 0;
  if (console_ < 0 || ioctl(descriptor(console_), FIONREAD, &waiting) != 0) return 0;
  return static_cast<std::size_t>(waiting);
}

bool ToolSession::is_still() const {
  const std::string process = "/proc/" + std::to_string(process_);
  std::ifstream status(process + "/stat");
  std::string pid, name, state;
  status >> pid >> name >> state;
  if (state == "Z") return true;
  // The system call a sleeping process is in, "running" while it runs,
  // and -1 while it sleeps outside one.
  std::ifstream call(process + "/syscall");
  std::string number;
  call >> number;
  return !number.empty() && number != "running" && number[0] != '-';
}

void ToolSession::close_console() {
  if (console_ >= 0) close(descriptor(console_));
  console_ = -1;
}

ToolRun ToolSession::finish() {
  if (answers_ >= 0) close(descriptor(answers_));
  answers_ = -1;
  const pid_t child = static_cast<pid_t>(process_);
  int console = descriptor(console_), errors = descriptor(errors_);
  bool hung = false;
  while ((console >= 0 || errors >= 0) && !hung)
    wait_on({console, seen_, errors, errors_seen_}, -1, hung);
  if (hung) {
    kill(child, SIGKILL);
    seen_ += "\n[test: the tool hung and was killed]";
  }
  for (int* open_end : {&console, &errors})
    if (*open_end >= 0) close(*open_end);
  console_ = errors_ = -1;
  // Without a console to watch, the end of the process is the sign.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HANG_LIMIT_MS);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      seen_ += "\n[test: the tool hung and was killed]";
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  process_ = -1;
  return {seen_, errors_seen_, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

ToolRun run_tool(const std::string& folder, const std::string& answers,
                 const ToolOptions& options) {
  ToolSession session(folder, options);
  session.answer(answers);
  return session.finish();
}

const char* const ALWAYS_FULL_FILE = "/dev/full";
const std::vector<std::string> DEVICES_WITHOUT_SAMPLES = {"/dev/zero", "/dev/null"};
const char* const NULL_DEVICE = "/dev/null";
const char* const OWN_STANDARD_OUTPUT = "/dev/stdout";
const char* const UNREADABLE_FILE = "/proc/self/mem";
const std::vector<int> INTERRUPTING_SIGNALS = {SIGINT, SIGTERM, SIGHUP};
const std::vector<int> SIGNALS_ALSO_RAISED_BY_THE_SYSTEM = {
    SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGPIPE, SIGXFSZ};
const int KILL_SIGNAL = SIGKILL;
const int STATUS_ENDED_BY_REQUEST = 128 + SIGTERM;
const SystemErrors SYSTEM_ERRORS = {EIO, ENOSPC, EACCES, EROFS};

std::string signal_name(int signal_number) {
#ifdef __GLIBC__
  // The C library's own short names ("INT" for SIGINT), letters only.
  if (const char* name = sigabbrev_np(signal_number)) return name;
#endif
  return std::to_string(signal_number);
}

// Whether a scratch file in the folder the tests work in takes `feature`:
// a file system may have none of them (user.* attributes on an old tmpfs,
// file flags in some containers), or the tests may not set them.
const char* missing_on_scratch_files(ToolFeature feature) {
#ifdef __linux__
  const std::string path = std::filesystem::temp_directory_path().string() + "/tarnvale-probe-" +
                           std::to_string(getpid());
  const int file = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file < 0) return "no scratch file can be made to try it on";
  const char* why_not = nullptr;
  if (feature == ToolFeature::access_control_lists) {
    // user::rw- group::--- mask::rw- other::---, with a named user nobody.
    const unsigned char list[] = {2, 0,   0,   0,   1,   0,   6,  0, 255, 255, 255, 255, 2,   0,  6,
                                  0, 254, 255, 0,   0,   4,   0,  0, 0,   255, 255, 255, 255, 16, 0,
                                  6, 0,   255, 255, 255, 255, 32, 0, 0,   0,   255, 255, 255, 255};
    if (fsetxattr(file, "system.posix_acl_access", list, sizeof list, 0) != 0)
      why_not = "the tests' file system takes no access control lists";
  } else if (feature == ToolFeature::user_attributes) {
    if (fsetxattr(file, "user.tarnvale-probe", "1", 1, 0) != 0)
      why_not = "the tests' file system takes no user.* extended attributes";
  } else {
    int flags = 0;
    if (ioctl(file, FS_IOC_GETFLAGS, &flags) != 0) {
      why_not = "the tests' file system has no file flags (chattr)";
    } else {
      flags |= FS_NODUMP_FL | FS_NOATIME_FL;
      if (ioctl(file, FS_IOC_SETFLAGS, &flags) != 0)
        why_not = "the tests may not set file flags (chattr +d +A) here";
    }
  }
  close(file);
  unlink(path.c_str());
  return why_not;
#else
  (void)feature;
  return "extended attributes and file flags are tested on Linux";
#endif
}

const char* missing(ToolFeature feature) {
  if (feature == ToolFeature::access_control_lists || feature == ToolFeature::user_attributes ||
      feature == ToolFeature::file_flags)
    return missing_on_scratch_files(feature);
#ifndef F_SETPIPE_SZ
  // The pipe's size is set with Linux's fcntl, and the tool's waits are
  // seen through /proc.
  if (feature == ToolFeature::slow_console_reader) return "pipes of a chosen size are Linux's";
#endif
#ifndef TARNVALE_FOR_TESTS_BINARY
  if (feature == ToolFeature::platform_faults)
    return "this build has no build of the tool for tests";
#endif
  if (feature == ToolFeature::read_only_binds_everyone)
    return "the superuser writes into a read-only folder";
  return nullptr;
}

void give_to_unprivileged_user(const std::string& path) {
  if (getuid() == 0 && chown(path.c_str(), NOBODY, NOBODY) != 0)
    throw std::runtime_error("cannot give " + path + " away");
}

const char* make_append_only(const std::string& path, bool append_only) {
#if defined(FS_IOC_GETFLAGS) && defined(FS_APPEND_FL)
  const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return "the folder cannot be opened";
  int flags = 0;
  const char* why_not = nullptr;
  if (ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0) {
    why_not = "this file system has no append-only folders (chattr +a)";
  } else {
    flags = append_only ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    if (ioctl(folder, FS_IOC_SETFLAGS, &flags) != 0)
      why_not = "the tests may not make a folder append-only here (CAP_LINUX_IMMUTABLE)";
  }
  close(folder);
  return why_not;
#else
  (void)path;
  (void)append_only;
  return "append-only folders (chattr +a) are Linux's";
#endif
}

const char* mount_small_file_system(const std::string& path, std::size_t bytes) {
#ifdef __linux__
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (mount("tarnvale-test", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return "the tests may not mount a small file system here (CAP_SYS_ADMIN)";
  return nullptr;
#else
  (void)path;
  (void)bytes;
  return "the tests mount a small file system only on Linux";
#endif
}

void unmount(const std::string& path) {
#ifdef __linux__
  umount2(path.c_str(), MNT_DETACH);
#else
  (void)path;
#endif
}

bool make_named_pipe(const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }

bool feed_named_pipe(const std::string& path, const std::string& bytes) {
  // Opening without waiting fails until a reader is there: try again.
  int pipe_end = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HANG_LIMIT_MS);
  while ((pipe_end = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
    if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  fcntl(pipe_end, F_SETFL, fcntl(pipe_end, F_GETFL) & ~O_NONBLOCK);
  const bool fed =
      write(pipe_end, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(pipe_end);
  return fed;
}

NamedPipeWriter::~NamedPipeWriter() {
  if (pipe_ >= 0) close(descriptor(pipe_));
}

bool NamedPipeWriter::open_when_read() {
  // Without a reader, opening to write without waiting fails (ENXIO).
  return wait_until([&] {
    pipe_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return pipe_ >= 0;
  });
}

bool NamedPipeWriter::write(const std::string& bytes) {
  return pipe_ >= 0 && ::write(descriptor(pipe_), bytes.data(), bytes.size()) ==
                           static_cast<ssize_t>(bytes.size());
}

NamedPipeReader::NamedPipeReader(const std::string& path)
    : pipe_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
  if (pipe_ < 0) throw std::runtime_error("cannot open " + path);
}

NamedPipeReader::~NamedPipeReader() { close(descriptor(pipe_)); }

bool NamedPipeReader::read_at_least(std::size_t bytes) {
  // The writer may never come, or come and die: then the end is found at
  // once, again and again, and only a deadline ends the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HANG_LIMIT_MS);
  while (taken_ < bytes) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd ready = {descriptor(pipe_), POLLIN, 0};
    if (poll(&ready, 1, HANG_LIMIT_MS) <= 0) return false;
    char chunk[65536];
    const ssize_t got = read(descriptor(pipe_), chunk, sizeof chunk);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // Before the writer opens the pipe, a read finds its end at once.
    if (got == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (got < 0) return false;
    taken_ += static_cast<std::size_t>(got);
  }
  return true;
}

std::size_t NamedPipeReader::bytes_waiting() const {
  int waiting = 0;
  if (ioctl(descriptor(pipe_), FIONREAD, &waiting) != 0) return 0;
  return static_cast<std::size_t>(waiting);
}
