// bench/startup [--runs N]: the console's start to its main window shown (900 × 700, mapped)
// and then idle (no CPU for 200 ms), with a fresh HOME and with a course list of 500 courses,
// beside a bare Qt window of the same size; and LessonBrowse's start to the first byte its web
// server answers. Medians of N runs (default 5), the ratio to the bare window and the goal.
// Needs $DISPLAY; each run has folders of its own below the temporary folder.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TestWait.h"
#include "fresh_home.h"
#include "median.h"
#include "platform/process.h"
#include "platform/running_programs.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 900, kHeight = 700;  // the console's main window
constexpr double kGoalSeconds = 0.1;        // idle main window at most this after the bare one
constexpr auto kIdleQuiet = 200ms;
constexpr auto kLimit = 30s;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Whether a viewable window of `pid` with the main window's size is on the screen.
bool Shown(Display* display, Window window, pid_t pid, Atom pidAtom) {
  XWindowAttributes a;
  if (XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable && a.width == kWidth &&
      a.height == kHeight) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success && data) {
      const bool ours = count == 1 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
      XFree(data);
      if (ours) return true;
    }
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &n)) return false;
  bool found = false;
  for (unsigned int i = 0; i < n && !found; ++i) found = Shown(display, children[i], pid, pidAtom);
  if (children) XFree(children);
  return found;
}

// The process's CPU ticks so far; -1 when it has gone.
long CpuTicks(pid_t pid) {
  const std::optional<platform::ProcessStat> stat = platform::ReadProcessStat(pid);
  return stat ? static_cast<long>(stat->cpuTicks) : -1;
}

// Windows come and go while the tree is walked: a window gone in between is no error here
// (Xlib's own handler would end the bench and leave the program it started running).
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Looked at every 2 ms, so the times measured are close to the moment it holds.
bool Until(const std::function<bool()>& done) { return testwait::Until(done, kLimit, 2ms); }

struct WindowTimes {
  double shown = -1, idle = -1;
};

// Starts `program` and times its window's appearance and, with `idle`, its CPU going quiet.
WindowTimes TimeWindow(Display* display, const std::string& program, const std::vector<std::string>& args,
                       bool idle) {
  WindowTimes t;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const auto start = Clock::now();
  platform::ChildProcess child = platform::ChildProcess::Start(program, args);
  if (!child.started()) return t;
  if (Until([&] { return Shown(display, DefaultRootWindow(display), child.pid(), pidAtom); })) t.shown = Since(start);
  if (idle && t.shown >= 0) {
    long last = CpuTicks(child.pid());
    auto changed = Clock::now();
    Until([&] {
      const long now = CpuTicks(child.pid());
      if (now != last) {
        last = now;
        changed = Clock::now();
      }
      return Clock::now() - changed >= kIdleQuiet;
    });
    t.idle = std::chrono::duration<double>(changed - start).count();
  }
  child.Terminate();
  return t;
}

// Ends what a start left running beside it (the add-in registration and the office it starts
// in a fresh HOME), found by the run's folder in their command lines, so that it does not load
// the machine during the next start.
void EndLeftovers(const fs::path& root) {
  const std::string mark = root.string();
  auto left = [&mark] {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const pid_t pid = std::atoi(entry.path().filename().c_str());
      if (pid <= 0 || pid == getpid()) continue;
      std::ifstream file(entry.path() / "cmdline");
      const std::string line((std::istreambuf_iterator<char>(file)), {});
      if (line.find(mark) != std::string::npos) found.push_back(pid);
    }
    return found;
  };
  for (pid_t pid : left()) kill(pid, SIGKILL);
  Until([&] { return left().empty(); });
}

void WriteCourses(const fs::path& root, int count) {
  std::ofstream list(root / "config/Tavix/vorekprocourses.xml");
  list << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<CourseList>\r\n<SingCourseList>\r\n";
  for (int i = 1; i <= count; ++i) {
    const fs::path course = root / "home/课件" / ("课程 " + std::to_string(i));
    fs::create_directories(course / "001");
    list << "<Course><Name>课程 " << i << "</Name><Path>" << course.string()
         << "</Path><Status>0</Status><CourseType>1</CourseType><TeacherName>王老师</TeacherName></Course>\r\n";
  }
  list << "</SingCourseList>\r\n</CourseList>\r\n";
}

// The first byte LessonBrowse's server answers to a request for its page, on any of its ports.
bool Answers() {
  for (int port = 8108; port <= 8113; ++port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool answered = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
      char byte;
      answered = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size()) &&
                 recv(fd, &byte, 1, 0) == 1;
    }
    close(fd);
    if (answered) return true;
  }
  return false;
}

double TimeLessonBrowse(const std::string& program, const fs::path& under) {
  const fs::path root = bench::FreshHome(under, "bench-startup"), course = root / "home/课程/001";
  fs::create_directories(course);
  std::ofstream(course / "index.html") << "<html><body>课程</body></html>\n";
  std::ofstream(root / "config/Tavix/settings.ini") << "open.command = /bin/true\n";  // no browser
  const auto start = Clock::now();
  platform::ChildProcess child = platform::ChildProcess::Start(program, {(course / "index.html").string()});
  if (!child.started()) return -1;
  const double first = Until(Answers) ? Since(start) : -1;
  child.Terminate();
  return first;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::max(1, std::atoi(argv[2]));
  else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  XSetErrorHandler(IgnoreXError);
  if (!display) {
    std::fprintf(stderr, "no X display (set DISPLAY)\n");
    return 1;
  }
  const std::string programs = TAVIX_BUILT_PROGRAM_DIR, benches = TAVIX_BENCH_DIR;
  unsetenv("TAVIX_PROGRAM_DIR");
  const fs::path under = fs::temp_directory_path() / ("bench-startup-" + std::to_string(getpid()));

  std::vector<double> bare, freshShown, freshIdle, fullShown, fullIdle, browse;
  for (int r = 0; r < runs; ++r) {
    bench::FreshHome(under, "bench-startup");
    bare.push_back(TimeWindow(display, benches + "/bare_window", {std::to_string(kWidth), std::to_string(kHeight)},
                              false).shown);
    const fs::path freshRoot = bench::FreshHome(under, "bench-startup");
    const WindowTimes fresh = TimeWindow(display, programs + "/StudioConsole", {}, true);
    EndLeftovers(freshRoot);
    freshShown.push_back(fresh.shown);
    freshIdle.push_back(fresh.idle);
    const fs::path fullRoot = bench::FreshHome(under, "bench-startup");
    WriteCourses(fullRoot, 500);
    const WindowTimes full = TimeWindow(display, programs + "/StudioConsole", {}, true);
    EndLeftovers(fullRoot);
    fullShown.push_back(full.shown);
    fullIdle.push_back(full.idle);
    browse.push_back(TimeLessonBrowse(programs + "/LessonBrowse", under));
  }
  std::error_code ec;
  fs::remove_all(under, ec);

  const double reference = Median(bare);
  std::printf("medians of %d runs (a failed start counts as -1)\n", runs);
  std::printf("bare Qt window %dx%d shown          %.3f s\n", kWidth, kHeight, reference);
  std::printf("console, fresh HOME: shown %.3f s, idle %.3f s (%.2f x the bare window)\n", Median(freshShown),
              Median(freshIdle), Median(freshIdle) / reference);
  std::printf("console, 500 courses: shown %.3f s, idle %.3f s (%.2f x the bare window)\n", Median(fullShown),
              Median(fullIdle), Median(fullIdle) / reference);
  std::printf("LessonBrowse start to first byte    %.3f s\n", Median(browse));
  const double worst = std::max(Median(freshIdle), Median(fullIdle));
  std::printf("goal: idle main window within %.1f s of the bare window: %s (%+.3f s)\n", kGoalSeconds,
              worst >= 0 && worst - reference <= kGoalSeconds ? "met" : "missed", worst - reference);
  XCloseDisplay(display);
  return 0;
}
