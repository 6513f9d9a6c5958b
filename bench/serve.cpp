// bench/serve [--seconds N] [--connections N] [--threads N] [--runs N]: serves one folder (a 4 KiB page
// and a 512 MiB file, page cache warm) by the LessonBrowse program itself (a home of its own,
// its page opened as a teacher opens it, the browser it starts a script that notes the address;
// N server threads by its setting) and by an nginx of its own (private prefix and configuration,
// as many workers as it has threads, sendfile on, no access log), runs wrk on loopback against
// both, and prints per case (small page, large file, a fixed 1 MiB range of it) requests/s, MB/s,
// p50/p99 latency and non-2xx replies, the server's CPU seconds per GB sent (steadier than MB/s
// on a busy machine), how busy wrk was (twice as many wrk threads as server threads keep wrk
// from being the limit), each the median of `runs` runs per server that take turns in pairs
// (LessonBrowse first, then nginx first, …) so that neither always meets the machine in the same
// state, then the median and range of the pairs' ratios LessonBrowse/nginx, the goals met or
// missed, LessonBrowse's peak memory and the wrk and nginx versions. LessonBrowse takes the
// first free of its fixed ports (8108-8113). nginx and wrk are for this bench only:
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

#include "fresh_home.h"
#include "pairs.h"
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

// LessonBrowse serving `folder` (its page.html), started as a teacher opens the page, in a home
// of its own below `work`; its port from the address it gave the browser, -1 when it did not.
int StartLessonBrowse(QProcess& browse, const QString& work, const QString& folder, int threads) {
  const std::filesystem::path home = bench::FreshHome(work.toStdString(), "bench-serve");
  const std::string opener = (home / "opener.sh").string(), address = (home / "address.txt").string();
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << address << "'\n";
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  std::ofstream(home / "config/Tavix/settings.ini")
      << "open.command = " << opener << "\nlessonbrowse.server_threads = " << threads << "\n";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  browse.setProcessEnvironment(environment);
  browse.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  browse.setStandardOutputFile(QProcess::nullDevice());
  browse.start(TAVIX_BUILT_PROGRAM_DIR "/LessonBrowse", {folder + "/page.html"});
  if (!browse.waitForStarted(5000)) return -1;
  for (int i = 0; i < 300 && browse.state() == QProcess::Running; ++i) {
    std::string url;
    if (std::getline(std::ifstream(address), url)) {
      const std::size_t colon = url.rfind(':');
      const int port = colon == std::string::npos ? -1 : std::atoi(url.c_str() + colon + 1);
      return port > 0 && WaitForPort(port) ? port : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

long PeakResidentKib(long long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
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

  QProcess browse;
  const int oursPort = StartLessonBrowse(browse, work.path(), folder, options.threads);
  if (oursPort < 0) {
    std::fprintf(stderr, "LessonBrowse did not serve the folder\n");
    return 1;
  }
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
  std::printf("%d s per run, medians of %d runs each; %d connections (large file: %d); %d LessonBrowse server "
              "threads and nginx workers; %d wrk threads; 127.0.0.1:%d and :%d\n\n",
              options.seconds, options.runs, options.connections, ClientThreads(options.threads), options.threads,
              ClientThreads(options.threads), oursPort, nginxPort);
  std::printf("%-12s %-12s %11s %10s %9s %9s %9s %8s %7s\n", "case", "server", "requests/s", "MB/s", "p50 ms",
              "p99 ms", "CPU s/GB", "non-2xx", "errors");
  std::vector<std::string> missed;
  bool ok = true;
  for (const Case& c : cases) {
    std::vector<Figures> oursRuns, nginxRuns;
    const auto url = [&c](int port) { return "http://127.0.0.1:" + std::to_string(port) + c.path; };
    // A whole server process each: LessonBrowse with its window's thread beside the server.
    const auto runOn = [&](const QProcess& server, int port, std::vector<Figures>* runs) {
      Figures f;
      const double before = CpuSeconds(server.processId());
      if (!RunWrk(options, c.connections, work.path(), url(port), c.range, nullptr, &f)) return false;
      f.cpuSeconds = CpuSeconds(server.processId()) - before;
      runs->push_back(f);
      return true;
    };
    const auto runOurs = [&] { return runOn(browse, oursPort, &oursRuns); };
    const auto runNginx = [&] { return runOn(nginx, nginxPort, &nginxRuns); };
    for (int run = 0; run < options.runs && ok; ++run)
      ok = run % 2 == 0 ? runOurs() && runNginx() : runNginx() && runOurs();
    if (!ok) break;
    PrintRow(c.name, "LessonBrowse", Median(oursRuns));
    PrintRow(c.name, "nginx", Median(nginxRuns));
    // The ratios of each pair, run r of either server.
    std::vector<double> requests, megabytes, p99, cpu;
    for (std::size_t r = 0; r < oursRuns.size(); ++r) {
      const Figures& mine = oursRuns[r];
      const Figures& theirs = nginxRuns[r];
      if (theirs.requestsPerSecond > 0) requests.push_back(mine.requestsPerSecond / theirs.requestsPerSecond);
      if (theirs.megabytesPerSecond > 0) megabytes.push_back(mine.megabytesPerSecond / theirs.megabytesPerSecond);
      if (theirs.p99Ms > 0) p99.push_back(mine.p99Ms / theirs.p99Ms);
      if (theirs.CpuPerGigabyte() > 0) cpu.push_back(mine.CpuPerGigabyte() / theirs.CpuPerGigabyte());
    }
    std::printf("  LessonBrowse/nginx per pair: requests/s %s; MB/s %s; p99 %s; CPU s/GB %s; wrk busy %.0f%%/%.0f%%\n\n",
                bench::RatioText(requests).c_str(), bench::RatioText(megabytes).c_str(), bench::RatioText(p99).c_str(),
                bench::RatioText(cpu).c_str(), Median(oursRuns).clientBusy * 100, Median(nginxRuns).clientBusy * 100);
    if (::Median(megabytes) < kThroughputGoal) missed.push_back(std::string(c.name) + " MB/s");
    if (c.connections >= options.connections && ::Median(p99) > kLatencyGoal)
      missed.push_back(std::string(c.name) + " p99");
  }
  const long browsePeakKib = PeakResidentKib(browse.processId());
  for (QProcess* server : {&nginx, &browse}) {
    server->terminate();
    if (!server->waitForFinished(5000)) server->kill();
  }
  if (!ok) return 1;

  std::printf("goal: MB/s at least %.1fx nginx's in every case; p99 at most %.1fx nginx's with %d connections: %s",
              kThroughputGoal, kLatencyGoal, options.connections, missed.empty() ? "met\n" : "NOT met:");
  for (std::size_t i = 0; i < missed.size(); ++i)
    std::printf(" %s%s", missed[i].c_str(), i + 1 < missed.size() ? "," : "\n");
  std::printf("LessonBrowse's peak resident memory: %.1f MiB\n", browsePeakKib / 1024.0);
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
