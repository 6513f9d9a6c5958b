#include "platform/process.h"

#include <glog/logging.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/thread.h"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Sleeps until the child may have ended or the deadline passed: poll on a pidfd, or short
// naps where pidfds are missing.
void AwaitEnd(pid_t pid, Clock::time_point deadline) {
  // The syscall itself: glibc 2.36's <sys/pidfd.h> is not usable from C++.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{pidfd, POLLIN, 0};
      const int n = poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    close(pidfd);
    return;
  }
  const auto left = deadline - Clock::now();
  if (left > Clock::duration::zero()) {
    std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(10)));
  }
}

// A tied child is a keeper (a fork of ours) with the program below it, each in a process group
// of its own. The parent-death signal reaches only a direct child, and an office's own children
// outlive a program that is killed: so the keeper, told of our end, ends the whole group.
// Keeper and program report to the starter through a pipe: the program's pid, or why it
// could not start.
struct Report {
  enum Kind : int { kProgram, kError } kind;
  int value;  // a pid, or an errno
};

void SendReport(int fd, Report report) { (void)!write(fd, &report, sizeof report); }

// The keeper learns of the starter's end by this signal.
constexpr int kStarterEnded = SIGHUP;

// The keeper ends as its program ended, so the starter reads the program's code.
[[noreturn]] void EndAs(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    kill(getpid(), signal);
  }
  _exit(ExitCodeOf(status));
}

// The keeper's life, in a fork of a threaded process: only async-signal-safe calls. It hands
// SIGTERM, SIGINT and SIGQUIT on to the group; once the program ended it ends what the program
// left, and at the starter's end everything.
[[noreturn]] void Keep(pid_t program, const sigset_t& waited) {
  for (;;) {
    siginfo_t info;
    const int signal = sigwaitinfo(&waited, &info);
    if (signal == kStarterEnded) {
      kill(-program, SIGKILL);
      _exit(128 + SIGKILL);
    }
    if (signal == SIGCHLD) {
      // Looked at unreaped, so the group's id stays the program's until the group is ended.
      siginfo_t ended{};
      if (waitid(P_PID, static_cast<id_t>(program), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          ended.si_pid != program)
        continue;
      kill(-program, SIGKILL);
      int status = 0;
      while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
      }
      EndAs(status);
    }
    if (signal > 0) kill(-program, signal);
  }
}

// The program, below the keeper: tied to it, in its own group, with our signals as they were
// before the keeper blocked them.
[[noreturn]] void ExecProgram(const std::string& path, bool lookUp, char* const* argv,
                              const std::string& workingFolder, pid_t keeper, int report) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != keeper) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) {
    SendReport(report, {Report::kError, errno});
    _exit(127);
  }
  lookUp ? execvp(path.c_str(), argv) : execv(path.c_str(), argv);
  SendReport(report, {Report::kError, errno});
  _exit(127);
}

// posix_spawn cannot ask for a parent-death signal: fork, and in the keeper and the program
// only calls that are safe after a fork in a threaded process. The keeper's pid, and in
// `group` the program's (its group's id), or -1.
pid_t ForkTiedToThread(const std::string& path, bool lookUp, char* const* argv,
                       const std::string& workingFolder, pid_t* group) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // A group of its own: a keeper further up that ends our group must leave this one alive
    // to end its program's group.
    setpgid(0, 0);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
    sigset_t waited;
    sigemptyset(&waited);
    for (int signal : {kStarterEnded, SIGCHLD, SIGTERM, SIGINT, SIGQUIT}) sigaddset(&waited, signal);
    sigprocmask(SIG_SETMASK, &waited, nullptr);
    prctl(PR_SET_PDEATHSIG, kStarterEnded);
    if (getppid() != parent) _exit(127);  // the parent ended before the signal was asked for
    // Descriptors another thread opened without close-on-exec, except the report pipe: the
    // keeper must hold nothing of ours open.
    for (int fd = 3; fd < report[1]; ++fd) close(fd);
    syscall(SYS_close_range, report[1] + 1, ~0U, 0);
    const pid_t keeper = getpid();
    const pid_t program = fork();
    if (program == 0) ExecProgram(path, lookUp, argv, workingFolder, keeper, report[1]);
    if (program < 0) {
      SendReport(report[1], {Report::kError, errno});
      _exit(127);
    }
    setpgid(program, program);  // before the starter may signal the group
    SendReport(report[1], {Report::kProgram, program});
    close(report[1]);
    Keep(program, waited);
  }
  close(report[1]);
  if (pid < 0) {
    LOG(ERROR) << "cannot start " << path << ": " << std::strerror(errno);
    close(report[0]);
    return -1;
  }
  int error = 0;
  Report got{};
  ssize_t n;
  while ((n = read(report[0], &got, sizeof got)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof got)) {
      error = n < 0 ? errno : EIO;
      break;
    }
    if (got.kind == Report::kProgram) *group = got.value;
    if (got.kind == Report::kError) error = got.value;
  }
  close(report[0]);
  if (error != 0 || *group <= 0) {
    LOG(ERROR) << "cannot start " << path << ": " << std::strerror(error ? error : ECHILD);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    *group = -1;
    return -1;
  }
  return pid;
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), group_(other.group_), exitCode_(other.exitCode_) {
  other.pid_ = -1;
  other.group_ = -1;
  other.exitCode_.reset();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Abandon();
    pid_ = other.pid_;
    group_ = other.group_;
    exitCode_ = other.exitCode_;
    other.pid_ = -1;
    other.group_ = -1;
    other.exitCode_.reset();
  }
  return *this;
}

ChildProcess::~ChildProcess() { Abandon(); }

void ChildProcess::Abandon() {
  if (pid_ <= 0 || exitCode_ || Reap(WNOHANG)) return;
  const pid_t pid = pid_;
  try {
    StartThread("reaper", [pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error& e) {
    LOG(WARNING) << "cannot watch child " << pid << ": " << e.what();
  }
}

ChildProcess ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& workingFolder) {
  return Start(program, args, Options{workingFolder});
}

ChildProcess ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                                 const Options& options) {
  const std::string& workingFolder = options.workingFolder;
  ChildProcess child;
  if (program.empty()) return child;
  // A relative path means ours, not one below the child's working folder.
  std::string path = program;
  if (path.find('/') != std::string::npos && path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const bool lookUp = path.find('/') == std::string::npos;
  if (options.endsWithThread) {
    child.pid_ = ForkTiedToThread(path, lookUp, argv.data(), workingFolder, &child.group_);
    return child;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  // Close-on-exec covers our own descriptors; this also covers those another thread or
  // library opened without it.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);  // a SIGPIPE we ignore is not the child's business
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = lookUp ? posix_spawnp(&pid, path.c_str(), &actions, &attr, argv.data(), environ)
                        : posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    LOG(ERROR) << "cannot start " << program << ": " << std::strerror(rc);
    return child;
  }
  child.pid_ = pid;
  return child;
}

bool ChildProcess::Reap(int flags) {
  int status = 0;
  pid_t r;
  while ((r = waitpid(pid_, &status, flags)) < 0 && errno == EINTR) {
  }
  if (r == pid_) {
    exitCode_ = ExitCodeOf(status);
    return true;
  }
  if (r < 0) {  // reaped elsewhere (SIGCHLD ignored, say): the code is lost
    LOG(WARNING) << "child " << pid_ << " cannot be waited for: " << std::strerror(errno);
    exitCode_ = -1;
    return true;
  }
  return false;
}

bool ChildProcess::running() const {
  if (pid_ <= 0 || exitCode_) return false;
  siginfo_t info{};
  // WNOWAIT: look without reaping, so Wait() still gets the code.
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  while (!exitCode_ && !Reap(WNOHANG)) {
    if (Clock::now() >= deadline) return std::nullopt;
    AwaitEnd(pid_, deadline);
  }
  return exitCode_;
}

int ChildProcess::Terminate(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return -1;
  if (!exitCode_) {
    kill(pid_, SIGTERM);
    if (!Wait(grace)) Kill();
  }
  return exitCode_.value_or(-1);
}

int ChildProcess::Kill() {
  if (pid_ <= 0) return -1;
  if (!exitCode_) {
    // A keeper killed first would leave its group to the parent-death signal of the program
    // alone.
    if (group_ > 0) kill(-group_, SIGKILL);
    kill(pid_, SIGKILL);
    Wait(std::chrono::milliseconds(5000));
  }
  return exitCode_.value_or(-1);
}

bool OpenWithDesktop(const std::string& target) {
  if (target.empty()) return false;
  const std::string command = Settings::Instance().Get("open.command", "xdg-open");
  // A target is never read as an option: "-x" becomes the same relative path "./-x".
  const std::string argument = target[0] == '-' ? "./" + target : target;
  ChildProcess child = ChildProcess::Start(command, {argument});
  if (!child.started()) return false;
  LOG(INFO) << "opened " << target << " with " << command;
  return true;  // the reaper collects the child
}

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

std::string ProgramPath(const std::string& name) { return ProgramFolder() + "/" + name; }

}  // namespace platform
