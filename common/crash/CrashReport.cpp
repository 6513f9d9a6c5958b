#include "crash/CrashReport.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/folders.h"

// The dump file (".dmp") is a sequence of records, native little-endian:
//   8 bytes "TAVIXDMP", then records of { uint32 tag, uint32 0, uint64 length, payload }:
//   1 header:    int32 signal, int32 si_code, int32 pid, int32 tid, uint64 fault address,
//                int64 time (seconds since 1970, UTC), char[16] the thread's name (zero-padded)
//   2 registers: the 23 x86-64 general registers of the signal context (gregset_t order)
//   3 stack:     uint64 start address, then the bytes from the stack pointer upwards
//                (at most 64 KiB, within its mapping)
//   4 maps:      the text of /proc/self/maps
//   5 frames:    the backtrace's return addresses, uint64 each
// Records 2 and 3 are absent when the report was asked for without a signal context. The
// thread is the faulting one (the caller's without a signal). Fields are only ever appended
// to a record, so a reader takes those its length covers.

namespace {

constexpr std::size_t kPathMax = 4096;
constexpr std::size_t kStackCopy = 64 * 1024;
constexpr int kMaxFrames = 32;
constexpr int kMaxCloseFds = 8;
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};

// Everything the handler needs, made ready at install.
char g_folder[kPathMax];  // ends with "/"
char g_exe[kPathMax];
utsname g_uts;
std::atomic<long> g_utcOffset{0};
CrashFilter g_filter = nullptr;
int g_closeFds[kMaxCloseFds];
std::atomic<int> g_closeCount{0};
std::atomic<bool> g_busy{false};
std::atomic<long> g_reporter{0};  // the thread whose fatal signal is being reported
constexpr int kWaitForReporterSeconds = 10;

char g_report[64 * 1024];
char g_lastReport[kPathMax + 32];
char g_maps[512 * 1024];
std::size_t g_mapsLength = 0;
void* g_frames[kMaxFrames];

// Formatting into a fixed buffer, cutting what does not fit.
struct Out {
  char* buf;
  std::size_t cap;
  std::size_t len = 0;

  void Add(const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n && len + 1 < cap; ++i) buf[len++] = text[i];
  }
  void Add(const char* text) { Add(text, std::strlen(text)); }
  void Hex(std::uint64_t value, int digits) {
    char text[17];
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 15];
    Add(text, static_cast<std::size_t>(digits));
  }
  void Dec(long long value, int width = 0) {
    char text[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value)
                                    : static_cast<unsigned long long>(value);
    do {
      text[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (n < width) text[n++] = '0';
    if (negative) Add("-");
    while (n > 0) Add(&text[--n], 1);
  }
};

void WriteAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

struct Civil {
  long long year;
  int month, day, hour, minute, second;
};

// Local time from the cached offset, without the time-zone machinery.
Civil LocalTime(std::int64_t utc) {
  const std::int64_t t = utc + g_utcOffset.load();
  std::int64_t days = t / 86400;
  std::int64_t rest = t % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  Civil c;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest % 3600 / 60);
  c.second = static_cast<int>(rest % 60);
  return c;
}

std::int64_t Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

void ReadMaps() {
  g_mapsLength = 0;
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  for (;;) {
    const ssize_t n = read(fd, g_maps + g_mapsLength, sizeof g_maps - g_mapsLength);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    g_mapsLength += static_cast<std::size_t>(n);
    if (g_mapsLength == sizeof g_maps) break;
  }
  close(fd);
}

// One line of /proc/self/maps.
struct Mapping {
  std::uint64_t start = 0, end = 0;
  char perms[5] = {};
  const char* path = nullptr;
  std::size_t pathLength = 0;
};

std::uint64_t ParseHex(const char*& p, const char* end) {
  std::uint64_t v = 0;
  for (; p < end; ++p) {
    const char c = *p;
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + static_cast<std::uint64_t>(d);
  }
  return v;
}

// Calls `visit` for each mapping until it returns true.
template <class Visit>
bool ForEachMapping(Visit visit) {
  const char* p = g_maps;
  const char* const end = g_maps + g_mapsLength;
  while (p < end) {
    const char* lineEnd = p;
    while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
    Mapping m;
    const char* q = p;
    m.start = ParseHex(q, lineEnd);
    if (q < lineEnd && *q == '-') ++q;
    m.end = ParseHex(q, lineEnd);
    if (q < lineEnd) ++q;
    for (int i = 0; i < 4 && q < lineEnd; ++i) m.perms[i] = *q++;
    // offset, device, inode, then the path after blanks
    for (int field = 0; field < 3 && q < lineEnd; ++field) {
      while (q < lineEnd && *q == ' ') ++q;
      while (q < lineEnd && *q != ' ') ++q;
    }
    while (q < lineEnd && *q == ' ') ++q;
    m.path = q;
    m.pathLength = static_cast<std::size_t>(lineEnd - q);
    if (visit(m)) return true;
    p = lineEnd + 1;
  }
  return false;
}

bool FindMapping(std::uint64_t address, Mapping& found) {
  return ForEachMapping([&](const Mapping& m) {
    if (address < m.start || address >= m.end) return false;
    found = m;
    return true;
  });
}

// The lowest address at which the file of `m` is mapped.
std::uint64_t ModuleBase(const Mapping& m) {
  std::uint64_t base = m.start;
  ForEachMapping([&](const Mapping& other) {
    if (other.pathLength != m.pathLength || std::memcmp(other.path, m.path, m.pathLength) != 0) {
      return false;
    }
    base = other.start;
    return true;
  });
  return base;
}

const char* SignalName(int number) {
  switch (number) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGBUS: return "SIGBUS";
    default: return "signal";
  }
}

void AddModuleDate(Out& out, const Mapping& m) {
  char path[kPathMax];
  const std::size_t n = m.pathLength < kPathMax - 1 ? m.pathLength : kPathMax - 1;
  std::memcpy(path, m.path, n);
  path[n] = '\0';
  struct stat st;
  if (stat(path, &st) != 0) return;
  const Civil c = LocalTime(st.st_mtime);
  out.Add("  Date Modified:  ");
  out.Dec(c.month, 2);
  out.Add("/");
  out.Dec(c.day, 2);
  out.Add("/");
  out.Dec(c.year);
}

// One stack frame: the module when it differs from the previous frame's, then the offset.
struct Previous {
  const char* path = nullptr;
  std::size_t length = 0;
};

void AddFrame(Out& out, std::uint64_t address, Previous& previous, const char* note) {
  Mapping m;
  if (FindMapping(address, m) && m.pathLength > 0) {
    const std::uint64_t base = ModuleBase(m);
    if (m.pathLength != previous.length || std::memcmp(m.path, previous.path, m.pathLength) != 0) {
      out.Hex(base, 16);
      out.Add("  ");
      out.Add(m.path, m.pathLength);
      out.Add("\n");
      previous = {m.path, m.pathLength};
    }
    out.Add("  +");
    out.Hex(address - base, 8);
  } else {
    out.Hex(address, 16);
    previous = {};
  }
  out.Add(note);
  out.Add("\n");
}

// The thread being reported, as the kernel knows it.
struct ThreadLabel {
  long tid;
  char name[16];  // zero-terminated; PR_GET_NAME writes at most 16 bytes
};

ThreadLabel CallingThread() {
  ThreadLabel thread{syscall(SYS_gettid), {}};
  prctl(PR_GET_NAME, thread.name);
  thread.name[sizeof thread.name - 1] = '\0';
  return thread;
}

std::size_t BuildReport(const CrashSignal* signal, int frames, const ThreadLabel& thread) {
  Out out{g_report, sizeof g_report};
  out.Add("Linux:  ");
  out.Add(g_uts.sysname);
  out.Add(" ");
  out.Add(g_uts.release);
  out.Add(" ");
  out.Add(g_uts.version);
  out.Add(" ");
  out.Add(g_uts.machine);
  out.Add("\nProcess:  ");
  out.Add(g_exe);
  out.Add(" (pid ");
  out.Dec(getpid());
  out.Add(")\nThread:  ");
  out.Add(thread.name);
  out.Add(" (tid ");
  out.Dec(thread.tid);
  out.Add(")\n");

  std::uint64_t pc = 0;
  if (signal && signal->context) {
    const greg_t* r = signal->context->uc_mcontext.gregs;
    pc = static_cast<std::uint64_t>(r[REG_RIP]);
    Mapping m;
    if (FindMapping(pc, m) && m.pathLength > 0) {
      out.Add("Module:  ");
      out.Add(m.path, m.pathLength);
      AddModuleDate(out, m);
      out.Add("\n");
    } else {
      out.Add("Exception Addr:  ");
      out.Hex(pc, 16);
      out.Add("\n");
    }
    out.Add("Signal:  ");
    out.Dec(signal->number);
    out.Add(" (");
    out.Add(SignalName(signal->number));
    out.Add("), code ");
    out.Dec(signal->info ? signal->info->si_code : 0);
    out.Add("\n");
    if (signal->info && (signal->number == SIGSEGV || signal->number == SIGBUS)) {
      // Bit 1 of the page-fault error code: the access was a write.
      out.Add((r[REG_ERR] & 2) ? "Write" : "Read");
      out.Add(" Address:  ");
      out.Hex(reinterpret_cast<std::uint64_t>(signal->info->si_addr), 16);
      out.Add("\n");
    }
    out.Add("Instruction:");
    if (FindMapping(pc, m) && m.perms[0] == 'r' && pc + 16 <= m.end) {
      const unsigned char* code = reinterpret_cast<const unsigned char*>(pc);
      for (int i = 0; i < 16; ++i) {
        out.Add(" ");
        out.Hex(code[i], 2);
      }
    } else {
      out.Add(" (not readable)");
    }
    out.Add("\nRegisters:\n");
    struct { const char* name; int index; } const regs[] = {
        {"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX},
        {"RSI", REG_RSI}, {"RDI", REG_RDI}, {"RSP", REG_RSP}, {"RBP", REG_RBP},
        {"R8", REG_R8},   {"R9", REG_R9},   {"R10", REG_R10}, {"R11", REG_R11},
        {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14}, {"R15", REG_R15},
        {"RIP", REG_RIP}, {"EFlags", REG_EFL}};
    int column = 0;
    for (const auto& reg : regs) {
      out.Add(reg.name);
      out.Add(": ");
      out.Hex(static_cast<std::uint64_t>(r[reg.index]), 16);
      out.Add(++column % 4 == 0 ? "\n" : "  ");
    }
    if (column % 4) out.Add("\n");
  }

  out.Add("Call Stack:\n");
  Previous previous;
  int first = 1;  // the reporter's own frame
  if (pc) {
    AddFrame(out, pc, previous, "  Exception Offset");
    // Skip the handler's frames up to the interrupted instruction.
    for (int i = 0; i < frames; ++i) {
      if (reinterpret_cast<std::uint64_t>(g_frames[i]) == pc) {
        first = i + 1;
        break;
      }
    }
  }
  for (int i = first; i < frames; ++i) {
    AddFrame(out, reinterpret_cast<std::uint64_t>(g_frames[i]), previous, "");
  }

  out.Add("Modules:\n");
  ForEachMapping([&](const Mapping& m) {
    if (m.perms[2] == 'x' && m.pathLength > 0 && m.path[0] == '/') {
      out.Hex(m.start, 16);
      out.Add("-");
      out.Hex(m.end, 16);
      out.Add("  ");
      out.Add(m.path, m.pathLength);
      out.Add("\n");
    }
    return false;
  });
  return out.len;
}

void WriteRecord(int fd, std::uint32_t tag, const void* data, std::uint64_t length) {
  const std::uint32_t head[2] = {tag, 0};
  WriteAll(fd, head, sizeof head);
  WriteAll(fd, &length, sizeof length);
  if (length) WriteAll(fd, data, length);
}

void WriteDump(int fd, const CrashSignal* signal, int frames, std::int64_t now,
               const ThreadLabel& thread) {
  WriteAll(fd, "TAVIXDMP", 8);
  struct {
    std::int32_t signal, code, pid, tid;
    std::uint64_t address;
    std::int64_t time;
    char thread[16];
  } header = {signal ? signal->number : 0,
              signal && signal->info ? signal->info->si_code : 0,
              static_cast<std::int32_t>(getpid()),
              static_cast<std::int32_t>(thread.tid),
              signal && signal->info ? reinterpret_cast<std::uint64_t>(signal->info->si_addr) : 0,
              now,
              {}};
  std::memcpy(header.thread, thread.name, sizeof header.thread);
  WriteRecord(fd, 1, &header, sizeof header);
  if (signal && signal->context) {
    const greg_t* r = signal->context->uc_mcontext.gregs;
    WriteRecord(fd, 2, r, sizeof(greg_t) * NGREG);
    const std::uint64_t sp = static_cast<std::uint64_t>(r[REG_RSP]);
    Mapping m;
    std::uint64_t length = 0;
    if (FindMapping(sp, m) && m.perms[0] == 'r') {
      length = m.end - sp < kStackCopy ? m.end - sp : kStackCopy;
    }
    const std::uint32_t head[2] = {3, 0};
    const std::uint64_t total = sizeof sp + length;
    WriteAll(fd, head, sizeof head);
    WriteAll(fd, &total, sizeof total);
    WriteAll(fd, &sp, sizeof sp);
    if (length) WriteAll(fd, reinterpret_cast<const void*>(sp), length);
  }
  WriteRecord(fd, 4, g_maps, g_mapsLength);
  std::uint64_t addresses[kMaxFrames];
  for (int i = 0; i < frames; ++i) addresses[i] = reinterpret_cast<std::uint64_t>(g_frames[i]);
  WriteRecord(fd, 5, addresses, sizeof(std::uint64_t) * static_cast<std::size_t>(frames));
}

// "<folder><yyyy-mm-dd hhmmss><extension>"
void FileName(char* name, std::size_t cap, const Civil& c, const char* extension) {
  Out out{name, cap};
  out.Add(g_folder);
  out.Dec(c.year, 4);
  out.Add("-");
  out.Dec(c.month, 2);
  out.Add("-");
  out.Dec(c.day, 2);
  out.Add(" ");
  out.Dec(c.hour, 2);
  out.Dec(c.minute, 2);
  out.Dec(c.second, 2);
  out.Add(extension);
  name[out.len] = '\0';
}

// Back to the default action: a fault re-runs its instruction and ends the process with it;
// a signal that was sent (abort, kill) is raised again for the same end once the handler
// returns.
void EndWithDefaultAction(int number, const siginfo_t* info) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
  if (!info || info->si_code <= 0) raise(number);
}

void OnFatalSignal(int number, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const long self = syscall(SYS_gettid);
  long reporter = 0;
  if (!g_reporter.compare_exchange_strong(reporter, self)) {
    if (reporter != self) {
      // Another thread is writing the report and ends the process after it; a second fault
      // must not end it earlier. Bounded, in case that thread hangs.
      for (int i = 0; i < kWaitForReporterSeconds * 10; ++i) {
        timespec tenth{0, 100 * 1000 * 1000};
        nanosleep(&tenth, nullptr);
      }
    }
    EndWithDefaultAction(number, info);  // also a fault inside the handler itself
    return;
  }
  CrashSignal signal{number, info, static_cast<const ucontext_t*>(context)};
  WriteCrashReport(&signal, 1);
  for (int i = 0, n = g_closeCount.load(); i < n && i < kMaxCloseFds; ++i) close(g_closeFds[i]);
  if (g_filter) g_filter(number);
  errno = savedErrno;
  EndWithDefaultAction(number, info);
}

}  // namespace

std::string CrashReportFolder(const std::string& logWord) {
  const std::string data = platform::UserDataFolder();
  return data.empty() ? std::string() : data + "log/" + logWord + "/";
}

const char* LastCrashReportPath() { return g_lastReport; }

void RefreshCrashClock() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  g_utcOffset = tm.tm_gmtoff;
}

void AddCrashCloseDescriptor(int fd) {
  const int slot = g_closeCount.fetch_add(1);
  if (slot < kMaxCloseFds) {
    g_closeFds[slot] = fd;
  } else {
    g_closeCount = kMaxCloseFds;
  }
}

bool InstallCrashHandler(const std::string& folder, CrashFilter filter) {
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::strncpy(g_folder, dir.c_str(), sizeof g_folder - 1);
  const ssize_t n = readlink("/proc/self/exe", g_exe, sizeof g_exe - 1);
  g_exe[n > 0 ? n : 0] = '\0';
  uname(&g_uts);
  RefreshCrashClock();
  g_filter = filter;
  // The first call loads the unwinder, which must not happen inside the handler.
  backtrace(g_frames, kMaxFrames);

  static platform::AltSignalStack installingThread;
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  // Not SA_RESETHAND: a second thread that faults while the report is written must reach
  // the handler and wait, not end the process with half a report.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int number : kSignals) sigaction(number, &action, nullptr);
  return !dir.empty() && platform::MakeFolders(dir, 0700);
}

void WriteCrashReport(const CrashSignal* signal, int write, unsigned) {
  if (g_busy.exchange(true)) return;  // another thread is writing the report
  ReadMaps();
  const int frames = backtrace(g_frames, kMaxFrames);
  const ThreadLabel thread = CallingThread();
  const std::size_t length = BuildReport(signal, frames, thread);
  if (write && g_folder[0]) {
    mkdir(g_folder, 0700);
    const std::int64_t now = Now();
    const Civil c = LocalTime(now);
    char name[kPathMax + 32];
    FileName(name, sizeof name, c, ".txt");
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      WriteAll(fd, g_report, length);
      close(fd);
      std::memcpy(g_lastReport, name, sizeof g_lastReport);
    }
    FileName(name, sizeof name, c, ".dmp");
    fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      WriteDump(fd, signal, frames, now, thread);
      close(fd);
    }
  }
  g_busy = false;
}
