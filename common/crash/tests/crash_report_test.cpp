// Each case crashes a forked child with the handler installed and reads what it left.
#include "crash/CrashReport.h"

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

enum class Crash { NullWrite, LowRead, Abort, WorkerStackOverflow, NoSignal, ZoneChange, TwoThreads };

struct Result {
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

int DumpSignal(const std::string& dump) {
  // "TAVIXDMP", tag, 0, length, then the header's signal.
  if (dump.size() < 28) return -1;
  std::int32_t signal;
  std::memcpy(&signal, dump.data() + 24, sizeof signal);
  return signal;
}

TEST(CrashReport, FaultsLeaveAReportAndADump) {
  struct Case {
    Crash crash;
    const char* name;
    int signal;
    const char* access;
  };
  const Case cases[] = {
      {Crash::NullWrite, "null_write", SIGSEGV, "Write Address:  0000000000000000"},
      {Crash::LowRead, "low_read", SIGSEGV, "Read Address:  0000000000000010"},
      {Crash::Abort, "abort", SIGABRT, nullptr},
      {Crash::WorkerStackOverflow, "stack_overflow", SIGSEGV, nullptr},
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
    EXPECT_EQ(DumpSignal(r.dump), c.signal);
    EXPECT_EQ(r.filter, 'C');  // the lock was closed before the filter ran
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
  EXPECT_EQ(DumpSignal(r.dump), 0);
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
  const std::time_t after = std::time(nullptr);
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
