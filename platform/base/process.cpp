#include "platform/process.h"

#include <glog/logging.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), exitCode_(other.exitCode_) {
  other.pid_ = -1;
  other.exitCode_.reset();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Abandon();
    pid_ = other.pid_;
    exitCode_ = other.exitCode_;
    other.pid_ = -1;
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
  const bool lookUp = path.find('/') == std::string::npos;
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
    if (!Wait(grace)) {
      kill(pid_, SIGKILL);
      Wait(std::chrono::milliseconds(5000));
    }
  }
  return exitCode_.value_or(-1);
}

int ChildProcess::Kill() {
  if (pid_ <= 0) return -1;
  if (!exitCode_) {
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
