/*
 * Records a crash in a marker file and can start the program again. PrepareCrashRestart does the
 * copying and most of the formatting ahead of time, into fixed buffers. CrashRestartFilter, which
 * fits the filter parameter of InstallCrashHandler, then works from those buffers inside the
 * signal handler and writes the marker before it launches the copy. A later process reads the
 * marker with ReadCrashMarker and can pass its pid to WaitForCrashedProcess to let the old process
 * finish.
 */
#include "crash/CrashRestart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "crash/CrashReport.h"

extern char** environ;

namespace {

constexpr std::size_t kPathMax = 4096;

// Everything the filter needs, made ready by PrepareCrashRestart.
char g_marker[kPathMax];
char g_markerTemp[kPathMax + 8];
char g_program[kPathMax];
constexpr std::size_t kMaxArguments = 8;
char g_arguments[2 * kPathMax];  // the arguments, each ending with a zero byte
// The two extra slots hold the program path and the closing null pointer.
char* g_argv[kMaxArguments + 2] = {g_program, nullptr};
bool g_startAfterEarlyCrash = false;
char g_head[128];  // "start=…\npid=…\n"
std::size_t g_headLength = 0;
int g_minUptime = 60;
std::int64_t g_startedNs = 0;  // CLOCK_MONOTONIC, as steady_clock
bool g_ready = false;

struct Text {
  char buf[kPathMax + 256];
  std::size_t len = 0;
  void Add(const char* text) {
    for (; *text && len + 1 < sizeof buf; ++text) buf[len++] = *text;
  }
  void Number(long long value) {
    char digits[24];
    int n = 0;
    unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                     : static_cast<unsigned long long>(value);
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    // The digits were collected backwards, so the sign goes last and comes out first: -42 is
    // stored as 2, 4, - and read from the end.
    if (value < 0) digits[n++] = '-';
    while (n > 0 && len + 1 < sizeof buf) buf[len++] = digits[--n];
  }
};

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Refuses an empty or overlong path instead of cutting it; the size must leave room for the zero
// byte.
bool CopyPath(char* target, std::size_t size, const std::string& path) {
  if (path.empty() || path.size() >= size) return false;
  std::memcpy(target, path.c_str(), path.size() + 1);
  return true;
}

// Writes a temporary file and renames it, so a reader finds either the former marker or a complete
// new one. After a failed write the rename is skipped.
void WriteMarker(const Text& text) {
  const int fd = open(g_markerTemp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < text.len) {
    const ssize_t n = write(fd, text.buf + done, text.len - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  if (done == text.len) rename(g_markerTemp, g_marker);
}

// The child of vfork shares our memory until execve: it only clears its signal mask (the
// crashing signal is blocked in the handler), drops every descriptor but 0-2 and executes.
void StartAgain() {
  const pid_t child = vfork();
  // The parent resumes here once the child has executed or exited; a failed vfork gives -1 and
  // also just returns.
  if (child != 0) return;
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  syscall(SYS_close_range, 3U, ~0U, 0U);
  execve(g_program, g_argv, environ);
  // Not exit(): that would run the parent's exit handlers in the shared memory.
  _exit(127);
}

std::string OwnProgram() {
  char buf[kPathMax];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

// Call it in the process that may crash, since it records getpid(). The filter stays off until
// everything fits, so a plan refused halfway leaves no restart armed.
bool PrepareCrashRestart(const CrashRestartPlan& plan) {
  g_ready = false;
  const std::string program = plan.programPath.empty() ? OwnProgram() : plan.programPath;
  if (!CopyPath(g_marker, sizeof g_marker, plan.markerPath) ||
      !CopyPath(g_markerTemp, sizeof g_markerTemp, plan.markerPath + ".tmp") ||
      !CopyPath(g_program, sizeof g_program, program))
    return false;
  if (plan.arguments.size() > kMaxArguments) return false;
  // Packs the arguments one after another: "-a" and "log" take bytes 0-2 and 3-6, leaving used at
  // 7.
  std::size_t used = 0;
  for (std::size_t i = 0; i < plan.arguments.size(); ++i) {
    const std::string& argument = plan.arguments[i];
    if (used + argument.size() + 1 > sizeof g_arguments) return false;
    std::memcpy(g_arguments + used, argument.c_str(), argument.size() + 1);
    g_argv[i + 1] = g_arguments + used;
    used += argument.size() + 1;
  }
  g_argv[plan.arguments.size() + 1] = nullptr;
  g_startAfterEarlyCrash = plan.startAfterEarlyCrash;
  const long long startSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                     plan.startedWall.time_since_epoch())
                                     .count();
  // Formatted now because snprintf is not async-signal-safe. A result of sizeof g_head or more
  // means the text was cut, which is refused.
  const int n = std::snprintf(g_head, sizeof g_head, "start=%lld\npid=%d\n", startSeconds,
                              static_cast<int>(getpid()));
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof g_head) return false;
  g_headLength = static_cast<std::size_t>(n);
  g_minUptime = plan.minUptimeSeconds;
  g_startedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    plan.started.time_since_epoch())
                    .count();
  g_ready = true;
  return true;
}

void CrashRestartFilter(int signalNumber) {
  if (!g_ready) return;
  // The monotonic clock keeps wall-clock changes out of the uptime; the division drops fractions,
  // so 59.9 seconds count as 59.
  const long long uptime = (MonotonicNs() - g_startedNs) / 1000000000;
  const bool restart = CrashRestartDue(uptime, g_minUptime);
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  static Text text;  // not on the (alternate, small) signal stack
  text.len = 0;
  for (std::size_t i = 0; i < g_headLength; ++i) text.buf[text.len++] = g_head[i];
  text.Add("crash=");
  text.Number(wall.tv_sec);
  text.Add("\nsignal=");
  text.Number(signalNumber);
  text.Add("\nrestart=");
  text.Number(restart ? 1 : 0);
  text.Add("\nreport=");
  text.Add(LastCrashReportPath());
  text.Add("\n");
  // The marker is in place before the new copy starts: it waits for us by the pid there.
  WriteMarker(text);
  // g_startAfterEarlyCrash starts a copy even when CrashRestartDue says no; the marker then still
  // carries restart=0.
  if (restart || g_startAfterEarlyCrash) StartAgain();
}

// Needs a valid pid and crash time; the other fields keep their defaults when absent or not
// numeric. Unknown keys and lines without '=' are skipped, and the last valid value of a repeated
// key wins.
std::optional<CrashMarker> ParseCrashMarker(std::string_view text) {
  CrashMarker marker;
  bool havePid = false, haveCrash = false;
  auto number = [](std::string_view value, long long& out) {
    if (value.empty() || value.size() > 19) return false;
    long long v = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    return true;
  };
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    long long v = 0;
    // Taken before the number check, because a path is not numeric.
    if (key == "report") {
      marker.report = std::string(value);
    } else if (!number(value, v)) {
      if (key == "pid" || key == "crash") return std::nullopt;
    } else if (key == "start") {
      marker.startTime = v;
    } else if (key == "crash") {
      marker.crashTime = v;
      haveCrash = true;
    } else if (key == "pid") {
      if (v <= 0 || v > 0x7FFFFFFF) return std::nullopt;
      marker.pid = static_cast<int>(v);
      havePid = true;
    } else if (key == "signal") {
      marker.signal = static_cast<int>(v);
    } else if (key == "restart") {
      marker.restarted = v != 0;
    }
  }
  if (!havePid || !haveCrash) return std::nullopt;
  return marker;
}

std::optional<CrashMarker> ReadCrashMarker(const std::string& path) {
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  ssize_t n;
  while (text.size() < 64 * 1024 && (n = read(fd, buf, sizeof buf)) > 0)
    text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return ParseCrashMarker(text);
}

// Returns true once the pid no longer runs this program, false when the limit passes first. The
// link is checked before the deadline, so even a zero limit looks once.
bool WaitForCrashedProcess(int pid, std::chrono::milliseconds limit) {
  if (pid <= 0 || pid == getpid()) return true;
  const std::string self = OwnProgram();
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // A zombie has no program any more; a reused number runs another one.
    char buf[kPathMax];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0 || std::string(buf, static_cast<std::size_t>(n)) != self) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
