/*
 * Finds processes by their executable through /proc, reads their state and ends them, and clears
 * folders that earlier runs left behind. A pid can be reused once its process is gone, so
 * EndProcess first pins the process with a pidfd, then checks owner and executable again, and only
 * then sends signals. The folder cleanup relies on RunFolderPrefix having put the creator's pid
 * into the name, and asks ProcessExists about that pid.
 */
#include "platform/running_programs.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/folders.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kDeleted = " (deleted)";
// SIGKILL cannot be caught, but a process held up inside the kernel may take a while to go, so
// this wait has a limit.
constexpr std::chrono::milliseconds kKillWait{5000};

// /proc shows an executable with its links resolved, so a path must take the same form before
// comparing. If the file is gone, the path stays as given and can still match a process running
// the deleted file.
std::string Resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// The executable of `pid`, without the kernel's " (deleted)" mark; empty when it cannot be read
// (gone, a zombie, a kernel thread, another user's).
std::string ExecutableOf(pid_t pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  // readlink cuts a long target without an error, so a full buffer may hold only part of a path
  // and counts as unreadable.
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return {};
  std::string target(buffer, static_cast<std::size_t>(n));
  if (target.size() > kDeleted.size() && target.ends_with(kDeleted))
    target.resize(target.size() - kDeleted.size());
  return target;
}

// The /proc folder normally belongs to the process's effective user. For a process that the kernel
// marks as not dumpable it belongs to root, and such a process is not taken as ours.
bool OwnedByUs(pid_t pid) {
  struct stat st {};
  const std::string dir = "/proc/" + std::to_string(pid);
  return stat(dir.c_str(), &st) == 0 && st.st_uid == geteuid();
}

int OpenPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool SendSignal(int pidfd, int signal) {
  // ESRCH means that the process has already ended, which is what the signal was for.
  return syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0 || errno == ESRCH;
}

// True once the process of `pidfd` has ended (a zombie has ended), waiting at most `timeout`.
bool AwaitEnd(int pidfd, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Rounded up so that a last fraction of a millisecond is waited out, and held at 0 or more
    // because a negative timeout makes poll wait forever. After EINTR the rest is computed anew,
    // so signals do not extend the wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{pidfd, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// A /proc file of NUL-ended strings (cmdline, environ).
std::vector<std::string> ReadStrings(pid_t pid, const char* file) {
  std::vector<std::string> strings;
  const std::optional<std::string> text = ReadFile("/proc/" + std::to_string(pid) + "/" + file);
  if (!text) return strings;
  // "ls\0-l\0" gives "ls" and "-l": the ends are at 2 and 5, and at 6 the text is used up. Empty
  // strings between two NULs are kept, and a last string without a NUL runs to the end of the
  // text.
  for (std::size_t at = 0; at < text->size();) {
    const std::size_t end = std::min(text->find('\0', at), text->size());
    strings.push_back(text->substr(at, end - at));
    at = end + 1;
  }
  return strings;
}

}  // namespace

std::vector<pid_t> ProcessesRunning(const std::string& executablePath) {
  std::vector<pid_t> found;
  const std::string wanted = Resolved(executablePath);
  // An empty path would equal ExecutableOf's answer for processes it cannot read, and so match
  // them.
  if (wanted.empty()) return found;
  for (const DirEntry& entry : ListFolder("/proc")) {
    if (entry.type != EntryType::Folder || entry.name.empty() ||
        !std::all_of(entry.name.begin(), entry.name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const pid_t pid = static_cast<pid_t>(std::strtol(entry.name.c_str(), nullptr, 10));
    if (pid <= 0 || pid == getpid() || !OwnedByUs(pid)) continue;
    if (ExecutableOf(pid) == wanted) found.push_back(pid);
  }
  return found;
}

pid_t OwnProcessId() { return ::getpid(); }

// Signal 0 only tests; EPERM means that the process exists but belongs to someone else. Zero and
// negative pids would address process groups. A zombie still exists here, while ProcessEnded may
// call it ended.
bool ProcessExists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::optional<ProcessStat> ReadProcessStat(pid_t pid) {
  const std::optional<std::string> text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // "pid (name) state ppid …": the name may hold spaces and parentheses.
  const std::size_t end = text ? text->rfind(')') : std::string::npos;
  // The last ')' closes the name: in "42 (a) b) S 1" it is the one before " S". Skipping two
  // characters lands on the state, and text that stops earlier is refused.
  if (end == std::string::npos || end + 2 >= text->size()) return std::nullopt;
  std::istringstream fields(text->substr(end + 2));
  ProcessStat stat;
  std::string field;
  std::uint64_t user = 0, system = 0;
  // Counting starts at 3 because pid and name are already behind, which keeps i equal to the field
  // numbers in the proc manual page. User and system time, say 120 and 30 ticks, add up to 150.
  for (int i = 3; i <= 20 && fields >> field; ++i) {
    if (i == 3) stat.state = field[0];
    if (i == 4) stat.parent = static_cast<pid_t>(std::strtol(field.c_str(), nullptr, 10));
    if (i == 14) user = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) system = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 20) stat.threads = static_cast<int>(std::strtol(field.c_str(), nullptr, 10));
  }
  if (stat.state == 0) return std::nullopt;
  stat.cpuTicks = user + system;
  return stat;
}

std::vector<std::string> ProcessArguments(pid_t pid) { return ReadStrings(pid, "cmdline"); }

std::vector<std::string> ProcessEnvironment(pid_t pid) { return ReadStrings(pid, "environ"); }

pid_t ParentOf(pid_t pid) {
  const std::optional<ProcessStat> stat = ReadProcessStat(pid);
  return stat ? stat->parent : 0;
}

// A main thread that has exited shows as 'Z' while other threads still run, so the state counts
// only with at most one thread left. A stat that cannot be read also counts as ended.
bool ProcessEnded(pid_t pid) {
  const std::optional<ProcessStat> stat = ReadProcessStat(pid);
  return !stat || (stat->state == 'Z' && stat->threads <= 1);
}

// True means that the process has ended, whether by our signal or before it. False covers a pid
// that now runs something else, which gets no signal. With a grace of 2000 ms the call may take
// about 7 seconds.
bool EndProcess(pid_t pid, const std::string& executablePath, std::chrono::milliseconds grace) {
  const int pidfd = OpenPidfd(pid);
  if (pidfd < 0) {
    if (errno == ESRCH) return true;
    LOG(ERROR) << "cannot watch process " << pid << ": " << std::strerror(errno);
    return false;
  }
  // Checked after the pidfd exists: from here on the pid cannot name another process.
  bool ended;
  if (!OwnedByUs(pid) || ExecutableOf(pid) != Resolved(executablePath)) {
    // A zero timeout only looks: a process that ended after the pidfd was opened is a success, a
    // live one is left alone.
    ended = AwaitEnd(pidfd, std::chrono::milliseconds(0));  // gone meanwhile, or another program
    if (!ended) LOG(WARNING) << "process " << pid << " no longer runs " << executablePath;
  } else if (!SendSignal(pidfd, SIGTERM)) {
    LOG(ERROR) << "cannot end process " << pid << ": " << std::strerror(errno);
    ended = false;
  } else {
    ended = AwaitEnd(pidfd, grace);
    if (!ended) {
      LOG(WARNING) << "process " << pid << " did not end within " << grace.count()
                   << " ms; killing it";
      ended = SendSignal(pidfd, SIGKILL) && AwaitEnd(pidfd, kKillWait);
    }
  }
  close(pidfd);
  if (ended) LOG(INFO) << "process " << pid << " (" << executablePath << ") ended";
  return ended;
}

std::string RunFolderPrefix(const std::string& base) {
  return base + std::to_string(OwnProcessId()) + "-";
}

void RemoveFoldersOfEndedRuns(const std::string& parent, const std::string& base) {
  for (const std::string& path : OwnFoldersStartingWith(parent, base)) {
    // For base "run-", the path "/tmp/run-4321-ab" leaves "4321-ab"; the dash is at 4 and the pid
    // is 4321.
    const std::string rest = path.substr(path.find_last_of('/') + 1 + base.size());
    const std::size_t dash = rest.find('-');
    // Nine digits at most keep the number within pid_t. Names that do not have digits and a dash
    // right after the base were not made by RunFolderPrefix and stay.
    if (dash == 0 || dash == std::string::npos || dash > 9 ||
        !std::all_of(rest.begin(), rest.begin() + dash,
                     [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // This also keeps our own folders. A pid reused by another process keeps an old folder too,
    // until a later call finds that pid free.
    if (ProcessExists(static_cast<pid_t>(std::atol(rest.substr(0, dash).c_str())))) continue;
    std::string failed;
    if (RemoveTree(path, &failed))
      LOG(INFO) << "removed " << path << ", left by an earlier run";
    else
      LOG(WARNING) << "cannot remove " << failed << ", left by an earlier run";
  }
}

}  // namespace platform
