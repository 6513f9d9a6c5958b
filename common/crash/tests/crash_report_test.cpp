// Each case crashes a forked child with the handler installed and reads what it left.
#include "crash/CrashReport.h"

#include "platform/thread.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

int g_filterPipe = -1;
// Addresses the compiler cannot see through.
int* volatile g_nullTarget = nullptr;
volatile std::uintptr_t g_lowAddress = 0x10;
int g_lockFd = -1;
std::atomic<bool> g_crashSecondThread{false};
std::atomic<bool> g_secondMayCrash{false};

// Reports whether the handler closed the lock descriptor before calling the filter. With a
// second crashing thread, lets it fault first, while this report is still under way.
void Filter(int) {
  if (g_crashSecondThread) {
    g_secondMayCrash = true;
    timespec wait{0, 300 * 1000 * 1000};
    nanosleep(&wait, nullptr);
  }
  const char seen = fcntl(g_lockFd, F_GETFD) == -1 ? 'C' : 'O';
  (void)!write(g_filterPipe, &seen, 1);
}

__attribute__((noinline)) int Recurse(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (depth == -1) return 0;  // never: the stack runs out first
  return Recurse(depth + 1) + pad[0];
}

enum class Crash {
  NullWrite,
  LowRead,
  Abort,
  WorkerNullWrite,
  WorkerStackOverflow,
  NoSignal,
  ZoneChange,
  TwoThreads
};

struct Result {
  pid_t pid = 0;
  int status = 0;
  std::string text;
  std::string dump;
  std::string names;
  char filter = 0;
  std::string filterCalls;  // one byte per call of the filter
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Result RunChild(Crash crash, const std::string& name) {
  const fs::path folder = fs::path(std::getenv("TMPDIR")) / ("crash_" + name) / "StudioConsoleLog";
  fs::remove_all(folder.parent_path());
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_filterPipe = fds[1];
    g_lockFd = open("/dev/null", O_RDONLY);
    AddCrashCloseDescriptor(g_lockFd);
    InstallCrashHandler(folder.string(), Filter);
    switch (crash) {
      case Crash::NullWrite:
        *g_nullTarget = 1;
        break;
      case Crash::LowRead: {
        volatile int value = *reinterpret_cast<volatile int*>(g_lowAddress);
        (void)value;
        break;
      }
      case Crash::Abort:
        std::abort();
      case Crash::WorkerNullWrite:
        // Longer than a thread name holds: the kernel keeps 15 bytes, whole characters.
        platform::StartThread("录制视频线程", [] { *g_nullTarget = 1; }).join();
        break;
      case Crash::WorkerStackOverflow:
        StartCrashGuardedThread("deep-stack", [] { Recurse(0); }).join();
        break;
      case Crash::NoSignal:
        WriteCrashReport(nullptr, 1);
        break;
      case Crash::TwoThreads: {
        g_crashSecondThread = true;
        std::thread second([] {
          while (!g_secondMayCrash) {
          }
          *g_nullTarget = 2;
        });
        *g_nullTarget = 1;
        second.join();
        break;
      }
      case Crash::ZoneChange:
        // Taken under UTC-3; the zone then moves to UTC+7. The handler keeps the cached
        // offset until it is refreshed.
        setenv("TZ", "<-03>3", 1);
        tzset();
        RefreshCrashClock();
        setenv("TZ", "<+07>-7", 1);
        tzset();
        WriteCrashReport(nullptr, 1);
        RefreshCrashClock();
        WriteCrashReport(nullptr, 1);
        break;
    }
    _exit(0);
  }
  close(fds[1]);
  Result result;
  result.pid = pid;
  EXPECT_EQ(waitpid(pid, &result.status, 0), pid);
  char byte;
  while (read(fds[0], &byte, 1) == 1) result.filterCalls += byte;
  result.filter = result.filterCalls.empty() ? 0 : result.filterCalls[0];
  close(fds[0]);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    result.names += entry.path().filename().string() + "|";
    if (entry.path().extension() == ".txt") result.text = Slurp(entry.path());
    if (entry.path().extension() == ".dmp") result.dump = Slurp(entry.path());
  }
  return result;
}

void ExpectBothFiles(const Result& r) {
  EXPECT_TRUE(std::regex_match(
      r.names, std::regex(R"((\d{4}-\d\d-\d\d \d{6}\.(txt|dmp)\|){2})")))
      << r.names;
  EXPECT_EQ(r.dump.substr(0, 8), "TAVIXDMP");
  EXPECT_NE(r.text.find("Linux:  Linux "), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("Process:  /"), std::string::npos);
  EXPECT_NE(r.text.find("Call Stack:\n"), std::string::npos);
  EXPECT_NE(r.text.find("Modules:\n"), std::string::npos);
}

// The dump's first record: "TAVIXDMP", tag 1, 0, length, then the header.
struct DumpHeader {
  std::int32_t signal = -1;
  std::int32_t pid = 0;
  std::int32_t tid = 0;
  std::string thread;
};

DumpHeader ReadDumpHeader(const std::string& dump) {
  DumpHeader header;
  std::uint64_t length = 0;
  if (dump.size() < 24) return header;
  std::memcpy(&length, dump.data() + 16, sizeof length);
  if (length < 48 || dump.size() < 24 + length) return header;
  const char* p = dump.data() + 24;
  std::memcpy(&header.signal, p, sizeof header.signal);
  std::memcpy(&header.pid, p + 8, sizeof header.pid);
  std::memcpy(&header.tid, p + 12, sizeof header.tid);
  header.thread.assign(p + 32, strnlen(p + 32, 16));
  return header;
}

// The report's "Thread:" line: name and tid.
std::pair<std::string, long> ReportedThread(const std::string& text) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"(\nThread:  (.*) \(tid (\d+)\)\n)")))
    return {"", 0};
  return {m[1].str(), std::stol(m[2].str())};
}

// The name a forked child of this thread starts with.
std::string OwnThreadName() {
  std::string name = Slurp("/proc/thread-self/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

TEST(CrashReport, FaultsLeaveAReportAndADump) {
  struct Case {
    Crash crash;
    const char* name;
    int signal;
    const char* access;
    const char* thread;  // the faulting worker's name; null for the main thread
  };
  const Case cases[] = {
      {Crash::NullWrite, "null_write", SIGSEGV, "Write Address:  0000000000000000", nullptr},
      {Crash::LowRead, "low_read", SIGSEGV, "Read Address:  0000000000000010", nullptr},
      {Crash::Abort, "abort", SIGABRT, nullptr, nullptr},
      {Crash::WorkerNullWrite, "worker_null_write", SIGSEGV, "Write Address:  0000000000000000",
       "录制视频线"},
      {Crash::WorkerStackOverflow, "stack_overflow", SIGSEGV, nullptr, "deep-stack"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunChild(c.crash, c.name);
    ASSERT_TRUE(WIFSIGNALED(r.status));
    EXPECT_EQ(WTERMSIG(r.status), c.signal);
    ExpectBothFiles(r);
    EXPECT_NE(r.text.find("Signal:  " + std::to_string(c.signal) + " ("), std::string::npos)
        << r.text;
    if (c.access) {
      EXPECT_NE(r.text.find(c.access), std::string::npos) << r.text;
    }
    EXPECT_NE(r.text.find("Registers:\nRAX: "), std::string::npos);
    EXPECT_NE(r.text.find("Exception Offset"), std::string::npos);
    EXPECT_NE(r.text.find("Instruction:"), std::string::npos);
    EXPECT_EQ(r.filter, 'C');  // the lock was closed before the filter ran

    const auto [name, tid] = ReportedThread(r.text);
    EXPECT_EQ(name, c.thread ? c.thread : OwnThreadName()) << r.text;
    if (c.thread) {
      EXPECT_NE(tid, r.pid) << r.text;
    } else {
      EXPECT_EQ(tid, r.pid) << r.text;
    }
    const DumpHeader header = ReadDumpHeader(r.dump);
    EXPECT_EQ(header.signal, c.signal);
    EXPECT_EQ(header.pid, r.pid);
    EXPECT_EQ(header.tid, tid);
    EXPECT_EQ(header.thread, name);
  }
}

TEST(CrashReport, ASecondThreadFaultingDuringTheReportWaitsForIt) {
  const Result r = RunChild(Crash::TwoThreads, "two_threads");
  ASSERT_TRUE(WIFSIGNALED(r.status));
  EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
  ExpectBothFiles(r);
  EXPECT_EQ(r.filterCalls, "C");  // the report ran to its end, once
}

TEST(CrashReport, WithoutASignalOnlyTheSystemProcessAndStack) {
  const Result r = RunChild(Crash::NoSignal, "no_signal");
  ASSERT_TRUE(WIFEXITED(r.status));
  ExpectBothFiles(r);
  EXPECT_EQ(r.text.find("Registers:"), std::string::npos);
  EXPECT_EQ(r.text.find("Signal:"), std::string::npos);
  EXPECT_EQ(ReadDumpHeader(r.dump).signal, 0);
}

// The report name of the UTC time `t` moved by `hours`.
std::string NameAt(std::time_t t, int hours) {
  t += hours * 3600;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char name[32];
  std::strftime(name, sizeof name, "%Y-%m-%d %H%M%S.txt|", &tm);
  return name;
}

TEST(CrashReport, FileNamesFollowTheCachedUtcOffsetUntilRefreshed) {
  const std::time_t before = std::time(nullptr);
  const Result r = RunChild(Crash::ZoneChange, "zone_change");
  // time() reads the coarse clock, up to a tick behind the one the report is named by.
  const std::time_t after = std::time(nullptr) + 1;
  ASSERT_TRUE(WIFEXITED(r.status));
  bool cached = false, refreshed = false;
  for (std::time_t t = before; t <= after; ++t) {
    cached = cached || r.names.find(NameAt(t, -3)) != std::string::npos;
    refreshed = refreshed || r.names.find(NameAt(t, 7)) != std::string::npos;
  }
  EXPECT_TRUE(cached) << r.names;
  EXPECT_TRUE(refreshed) << r.names;
}

TEST(CrashReport, FolderIsBelowTheDataFolder) {
  const std::string folder = CrashReportFolder("DeckComposerLog");
  EXPECT_NE(folder.find("/Tavix/log/DeckComposerLog/"), std::string::npos) << folder;
}

}  // namespace
