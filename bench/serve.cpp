// bench/serve [--seconds N] [--connections N] [--threads N] [--runs N]: serves one folder (a 4 KiB page
// and a 512 MiB file, page cache warm) by our course web server and by an nginx of its own
// (private prefix and configuration, as many workers as we have threads, sendfile on, no
// access log), runs wrk on loopback against both, and prints per case (small page, large
// file, a fixed 1 MiB range of it) requests/s, MB/s, p50/p99 latency and non-2xx replies,
// the server's CPU seconds per GB sent (steadier than MB/s on a busy machine), ours/nginx,
// how busy wrk was (twice as many wrk threads as server threads keep wrk from being the limit),
// each the median of `runs` runs per server that take turns (ours first, then nginx first, …)
// so that neither always meets the machine in the same state,
// how our connections spread over the loops midway, the goals met or missed, then
// our peak memory and the wrk and nginx versions. nginx and wrk are for this bench only:
// `sudo apt-get install nginx-light wrk`.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "median.h"
#include "platform/machine_info.h"
#include "platform/net/loopback_listener.h"
#include "platform/net/socket.h"
#include "platform/running_programs.h"
#include "webserver/WebServer.h"

namespace {

constexpr std::uint64_t kLargeBytes = 512ull << 20;
constexpr std::uint64_t kRangeFirst = 100ull << 20;  // the fixed 1 MiB range
constexpr std::uint64_t kRangeBytes = 1ull << 20;

struct Options {
  int seconds = 10;
  int connections = 64;
  int threads = webserver::DefaultServerThreads();
  int runs = 3;
};

struct Figures {
  double requestsPerSecond = 0, megabytesPerSecond = 0, p50Ms = 0, p99Ms = 0;
  long long non2xx = 0, socketErrors = 0;
  double gigabytes = 0;
  double cpuSeconds = 0;  // the server's, over the run
  double clientBusy = 0;  // wrk's CPU time over its threads' time: near 1, wrk is what is measured
  double CpuPerGigabyte() const { return gigabytes > 0 ? cpuSeconds / gigabytes : 0; }
};

// The goals: at least nginx's throughput in every case, and at full load (many connections)
// a p99 latency at most 1.2x nginx's.
constexpr double kThroughputGoal = 1.0;
constexpr double kLatencyGoal = 1.2;

bool MakeFolder(const QString& folder) {
  std::ofstream page((folder + "/page.html").toStdString(), std::ios::binary);
  std::string text = "<!DOCTYPE html><html><body>";
  while (text.size() < 4096 - 15) text += "<p>lesson</p>";
  text.resize(4096 - 15, ' ');
  page << text << "</body></html>";
  std::ofstream large((folder + "/large.bin").toStdString(), std::ios::binary);
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + (i >> 9));
  for (std::uint64_t done = 0; done < kLargeBytes; done += block.size()) large.write(block.data(), block.size());
  large.close();
  // Read once so that both servers send from the page cache.
  std::ifstream warm((folder + "/large.bin").toStdString(), std::ios::binary);
  while (warm.read(block.data(), static_cast<std::streamsize>(block.size()))) {
  }
  return page.good() && !large.fail();
}

int FreePort() {
  platform::LoopbackListener probe;
  return probe.Listen(0, 1) ? probe.Port() : -1;
}

// wrk copies every byte it reads, where both servers only hand file pages to the kernel: with
// one wrk thread per server thread wrk is the slower side, and the ratio measures wrk. Twice as
// many client threads, as far as the cores allow, keep the servers the side that is measured.
int ClientThreads(int serverThreads) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(serverThreads, std::min(2 * serverThreads, cores - serverThreads));
}

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool WaitForPort(int port) {
  for (int i = 0; i < 100; ++i) {
    platform::Socket socket;
    if (socket.Connect("127.0.0.1", static_cast<std::uint16_t>(port), 200)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string FirstLine(const QByteArray& text) { return text.split('\n').value(0).trimmed().toStdString(); }

// One wrk run; its Lua done() hook writes the numbers to a file, so nothing is parsed from
// its report text. `midway` runs halfway through the run.
bool RunWrk(const Options& options, int connections, const QString& work, const std::string& url,
            const std::string& range, const std::function<void()>& midway, Figures* figures) {
  const QString result = work + "/wrk-result.txt";
  QFile::remove(result);
  const QString script = work + "/done.lua";
  std::ofstream(script.toStdString())
      << "done = function(summary, latency, requests)\n"
      << "  local f = io.open(\"" << result.toStdString() << "\", \"w\")\n"
      << "  local e = summary.errors\n"
      << "  f:write(string.format(\"%d %d %d %d %d %d %d\\n\", summary.requests, summary.bytes,\n"
      << "    summary.duration, latency:percentile(50), latency:percentile(99), e.status,\n"
      << "    e.connect + e.read + e.write + e.timeout))\n"
      << "  f:close()\nend\n";
  const int threads = std::min(ClientThreads(options.threads), connections);
  QStringList args = {"-t", QString::number(threads), "-c",
                      QString::number(connections), "-d", QString("%1s").arg(options.seconds),
                      "--timeout", "60s", "--latency", "-s", script};
  if (!range.empty()) args << "-H" << QString::fromStdString("Range: " + range);
  args << QString::fromStdString(url);
  const double clientBefore = ChildrenCpuSeconds();  // nginx is not reaped before the end
  QProcess wrk;
  wrk.start("wrk", args);
  if (!wrk.waitForStarted(5000)) {
    std::fprintf(stderr, "cannot start wrk: sudo apt-get install wrk\n");
    return false;
  }
  if (midway && !wrk.waitForFinished(options.seconds * 500)) midway();
  if (!wrk.waitForFinished((options.seconds + 60) * 1000) || wrk.exitCode() != 0) {
    std::fprintf(stderr, "wrk failed: %s\n", wrk.readAllStandardError().constData());
    return false;
  }
  std::ifstream in(result.toStdString());
  long long requests = 0, bytes = 0, durationUs = 0, p50 = 0, p99 = 0;
  in >> requests >> bytes >> durationUs >> p50 >> p99 >> figures->non2xx >> figures->socketErrors;
  if (!in || durationUs <= 0) return false;
  figures->requestsPerSecond = requests * 1e6 / durationUs;
  figures->megabytesPerSecond = bytes / 1e6 / (durationUs / 1e6);
  figures->p50Ms = p50 / 1000.0;
  figures->p99Ms = p99 / 1000.0;
  figures->gigabytes = bytes / 1e9;
  figures->clientBusy = (ChildrenCpuSeconds() - clientBefore) / (durationUs / 1e6) / threads;
  return true;
}

bool StartNginx(QProcess& nginx, const QString& prefix, const QString& folder, int port, int workers) {
  QDir().mkpath(prefix + "/temp");
  const QString conf = prefix + "/nginx.conf";
  std::ofstream out(conf.toStdString());
  if (platform::UserName() == "root") out << "user root;\n";  // workers must read our folder
  out << "worker_processes " << workers << ";\n"
      << "daemon off;\nmaster_process on;\n"
      << "pid " << prefix.toStdString() << "/nginx.pid;\n"
      << "error_log " << prefix.toStdString() << "/error.log warn;\n"
      << "events { worker_connections 1024; }\n"
      << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 1000000;\n"
      << "  types { text/html html; application/octet-stream bin; }\n";
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    out << "  " << temp << "_temp_path " << prefix.toStdString() << "/temp/" << temp << ";\n";
  out << "  server { listen 127.0.0.1:" << port << "; root " << folder.toStdString() << "; }\n}\n";
  out.close();
  nginx.setProcessChannelMode(QProcess::ForwardedChannels);
  nginx.start("nginx", {"-p", prefix, "-c", conf, "-e", prefix + "/error.log"});
  if (!nginx.waitForStarted(5000)) {
    std::fprintf(stderr, "cannot start nginx: sudo apt-get install nginx-light\n");
    return false;
  }
  return WaitForPort(port);
}

// User and system CPU seconds of process `pid` and, for nginx's master, of its workers. A
// process that has gone counts nothing more.
double CpuSeconds(long long pid) {
  const std::optional<platform::ProcessStat> stat = platform::ReadProcessStat(static_cast<pid_t>(pid));
  if (!stat) return 0;
  double seconds = static_cast<double>(stat->cpuTicks) / sysconf(_SC_CLK_TCK);
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (long long child; children >> child;) seconds += CpuSeconds(child);
  return seconds;
}

long PeakResidentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Each figure's median over the runs; replies that failed count in any run.
Figures Median(std::vector<Figures> runs) {
  const auto median = [&runs](auto field) {
    std::vector<double> values;
    for (const Figures& f : runs) values.push_back(field(f));
    return ::Median(values);
  };
  Figures m;
  m.requestsPerSecond = median([](const Figures& f) { return f.requestsPerSecond; });
  m.megabytesPerSecond = median([](const Figures& f) { return f.megabytesPerSecond; });
  m.p50Ms = median([](const Figures& f) { return f.p50Ms; });
  m.p99Ms = median([](const Figures& f) { return f.p99Ms; });
  m.gigabytes = 1;
  m.cpuSeconds = median([](const Figures& f) { return f.CpuPerGigabyte(); });
  m.clientBusy = median([](const Figures& f) { return f.clientBusy; });
  for (const Figures& f : runs) {
    m.non2xx += f.non2xx;
    m.socketErrors += f.socketErrors;
  }
  return m;
}

std::string Spread(const std::vector<int>& held) {
  std::string text;
  for (int count : held) text += (text.empty() ? "" : " ") + std::to_string(count);
  return text;
}

void PrintRow(const char* caseName, const char* server, const Figures& f) {
  std::printf("%-12s %-12s %11.0f %10.1f %9.3f %9.3f %9.3f %8lld %7lld\n", caseName, server, f.requestsPerSecond,
              f.megabytesPerSecond, f.p50Ms, f.p99Ms, f.CpuPerGigabyte(), f.non2xx, f.socketErrors);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--seconds") options.seconds = value;
    else if (name == "--connections") options.connections = value;
    else if (name == "--threads") options.threads = value;
    else if (name == "--runs" && value > 0) options.runs = value;
    else {
      std::fprintf(stderr, "usage: serve [--seconds N] [--connections N] [--threads N] [--runs N]\n");
      return 2;
    }
  }
  QTemporaryDir work(QDir::tempPath() + "/bench-serve-XXXXXX");
  const QString folder = work.path() + "/site";
  if (!work.isValid() || !QDir().mkpath(folder) || !MakeFolder(folder)) {
    std::fprintf(stderr, "cannot make the served folder\n");
    return 1;
  }

  webserver::ServerOptions serverOptions;
  serverOptions.firstPort = 0;
  serverOptions.portRetries = 0;
  serverOptions.threads = options.threads;
  webserver::CourseWebServer ours(serverOptions);
  if (ours.Start(folder.toStdString(), "page.html") != 0) return 1;
  const int oursPort = ours.Port();
  const int nginxPort = FreePort();
  QProcess nginx;
  if (!StartNginx(nginx, work.path() + "/nginx", folder, nginxPort, options.threads)) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }

  // The whole large file goes to one connection per client thread: each goes as fast as the
  // thread that reads it, and more would only stretch each reply past the run.
  struct Case {
    const char* name;
    const char* path;
    std::string range;
    int connections;
  } cases[] = {
      {"small page", "/page.html", "", options.connections},
      {"large file", "/large.bin", "", ClientThreads(options.threads)},
      {"1 MiB range", "/large.bin",
       "bytes=" + std::to_string(kRangeFirst) + "-" + std::to_string(kRangeFirst + kRangeBytes - 1),
       options.connections},
  };
  std::printf("%d s per run, medians of %d runs each; %d connections (large file: %d); %d server threads and "
              "nginx workers; %d wrk threads; 127.0.0.1\n\n",
              options.seconds, options.runs, options.connections, ClientThreads(options.threads), options.threads,
              ClientThreads(options.threads));
  std::printf("%-12s %-12s %11s %10s %9s %9s %9s %8s %7s\n", "case", "server", "requests/s", "MB/s", "p50 ms",
              "p99 ms", "CPU s/GB", "non-2xx", "errors");
  std::vector<std::string> missed;
  bool ok = true;
  for (const Case& c : cases) {
    std::vector<Figures> oursRuns, nginxRuns;
    std::vector<int> held;
    const auto url = [&c](int port) { return "http://127.0.0.1:" + std::to_string(port) + c.path; };
    // Our process holds only the server and this waiting bench beside it.
    const auto runOurs = [&] {
      Figures f;
      const double before = CpuSeconds(getpid());
      if (!RunWrk(options, c.connections, work.path(), url(oursPort), c.range,
                  [&] { held = ours.ConnectionsPerLoop(); }, &f))
        return false;
      f.cpuSeconds = CpuSeconds(getpid()) - before;
      oursRuns.push_back(f);
      return true;
    };
    const auto runNginx = [&] {
      Figures f;
      const double before = CpuSeconds(nginx.processId());
      if (!RunWrk(options, c.connections, work.path(), url(nginxPort), c.range, nullptr, &f)) return false;
      f.cpuSeconds = CpuSeconds(nginx.processId()) - before;
      nginxRuns.push_back(f);
      return true;
    };
    for (int run = 0; run < options.runs && ok; ++run)
      ok = run % 2 == 0 ? runOurs() && runNginx() : runNginx() && runOurs();
    if (!ok) break;
    const Figures mine = Median(oursRuns);
    const Figures theirs = Median(nginxRuns);
    PrintRow(c.name, "ours", mine);
    PrintRow(c.name, "nginx", theirs);
    const double requests = theirs.requestsPerSecond > 0 ? mine.requestsPerSecond / theirs.requestsPerSecond : 0;
    const double megabytes = theirs.megabytesPerSecond > 0 ? mine.megabytesPerSecond / theirs.megabytesPerSecond : 0;
    const double p99 = theirs.p99Ms > 0 ? mine.p99Ms / theirs.p99Ms : 0;
    const double cpu = theirs.CpuPerGigabyte() > 0 ? mine.CpuPerGigabyte() / theirs.CpuPerGigabyte() : 0;
    std::printf("%-12s %-12s %10.2fx %9.2fx %19.2fx %8.2fx   connections per loop: %s; wrk busy %.0f%%/%.0f%%\n\n",
                c.name, "ours/nginx", requests, megabytes, p99, cpu, Spread(held).c_str(), mine.clientBusy * 100,
                theirs.clientBusy * 100);
    if (megabytes < kThroughputGoal) missed.push_back(std::string(c.name) + " MB/s");
    if (c.connections >= options.connections && p99 > kLatencyGoal) missed.push_back(std::string(c.name) + " p99");
  }
  nginx.terminate();
  if (!nginx.waitForFinished(5000)) nginx.kill();
  if (!ok) return 1;

  std::printf("goal: MB/s at least %.1fx nginx's in every case; p99 at most %.1fx nginx's with %d connections: %s",
              kThroughputGoal, kLatencyGoal, options.connections, missed.empty() ? "met\n" : "NOT met:");
  for (std::size_t i = 0; i < missed.size(); ++i)
    std::printf(" %s%s", missed[i].c_str(), i + 1 < missed.size() ? "," : "\n");
  std::printf("our peak resident memory (this process, server and bench): %.1f MiB\n", PeakResidentKib() / 1024.0);
  QProcess wrkVersion;
  wrkVersion.start("wrk", {"-v"});
  wrkVersion.waitForFinished(5000);
  QProcess nginxVersion;
  nginxVersion.start("nginx", {"-v"});
  nginxVersion.waitForFinished(5000);
  std::printf("wrk: %s\nnginx: %s\n", FirstLine(wrkVersion.readAllStandardOutput()).c_str(),
              FirstLine(nginxVersion.readAllStandardError()).c_str());
  return 0;
}
