// bench/serve_attack [--requests N] [--threads N]: LessonBrowse's server (in this process, its
// default limits, N threads, 4 by default) under every attack at once: 300 peers that read their
// replies a byte at a time, 300 heads that come a byte at a time, 8 peers that ask for sixteen
// ranges of a 1 GiB file and take them whole, and 100 peers that ask for the largest media list
// and read nothing, each connecting again as soon as it is dropped. Beside them one client that
// reads its replies asks for a small file N times (300), each on a new connection. Prints the
// share of its requests answered, their latency (median, 99th percentile, slowest), how many
// connections the attackers opened, and this process's peak and present resident memory.
#include <QDir>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AttackPeers.h"
#include "median.h"
#include "platform/net/socket.h"
#include "webserver/WebServer.h"

namespace {

long StatusKib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return -1;
}

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

// One request on a new connection: true when its whole reply came within 5 s.
bool Fetch(int port) {
  platform::Socket socket;
  if (!socket.Connect("127.0.0.1", static_cast<std::uint16_t>(port), 5000)) return false;
  const std::string request = "GET /one.bin HTTP/1.1\r\n" + coursetest::HostOf(port) + "Connection: close\r\n\r\n";
  if (socket.SendAll(request.data(), request.size(), 5000) != static_cast<int>(request.size())) return false;
  std::string reply;
  char buffer[4096];
  int n;
  while ((n = socket.Receive(buffer, sizeof buffer, 5000)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
  return n == 0 && reply.rfind("HTTP/1.1 200 ", 0) == 0 && reply.size() > 4 && reply.back() == 'Z';
}

}  // namespace

int main(int argc, char** argv) {
  int requests = 300, threads = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--requests" && value > 0) requests = value;
    else if (name == "--threads" && value > 0) threads = value;
    else {
      std::fprintf(stderr, "usage: serve_attack [--requests N] [--threads N]\n");
      return 2;
    }
  }
  // Both ends of every connection are in this process.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < 2048) {
    std::fprintf(stderr, "serve_attack needs 2048 descriptors, the limit is %llu\n",
                 static_cast<unsigned long long>(files.rlim_cur));
    return 1;
  }
  QTemporaryDir work(QDir::tempPath() + "/bench-serve-attack-XXXXXX");
  const std::string site = work.path().toStdString() + "/site";
  if (!work.isValid() || !QDir().mkpath(QString::fromStdString(site + "/large")) ||
      !Write(site + "/one.bin", "Z") || !Write(site + "/index.html", "<html></html>") ||
      !Write(site + "/large/media.xml", coursetest::AmplifiedMediaList())) {
    std::fprintf(stderr, "cannot make the served folder\n");
    return 1;
  }
  {
    std::ofstream big(site + "/big.mp4", std::ios::binary);
  }
  std::error_code error;
  std::filesystem::resize_file(site + "/big.mp4", 1ull << 30, error);  // sparse
  webserver::ServerOptions options;
  options.firstPort = 0;
  options.portRetries = 0;
  options.threads = threads;
  webserver::CourseWebServer server(options);
  if (error || server.Start(site, "index.html") != 0) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  const int port = server.Port();
  const long before = StatusKib("VmRSS:");
  coursetest::Attack attack(port, {coursetest::SlowReaders(300, port), coursetest::TrickledHeads(300),
                                   coursetest::RangeFlood(8, port), coursetest::ListHolders(100, port)});
  std::this_thread::sleep_for(std::chrono::seconds(5));  // every attack at full strength
  std::vector<double> latencies;
  int answered = 0;
  for (int i = 0; i < requests; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (Fetch(port)) {
      ++answered;
      latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int opened = attack.Opened();
  std::sort(latencies.begin(), latencies.end());
  const double p99 = latencies.empty() ? -1 : latencies[latencies.size() * 99 / 100];
  std::printf("reading client: %d of %d requests answered (%.1f %%)\n", answered, requests, 100.0 * answered / requests);
  std::printf("latency: median %.1f ms, 99th percentile %.1f ms, slowest %.1f ms\n", Median(latencies), p99,
              latencies.empty() ? -1 : latencies.back());
  std::printf("attacking connections opened: %d\n", opened);
  std::printf("resident memory: %.1f MiB before the attack, %.1f MiB now, %.1f MiB at the peak\n", before / 1024.0,
              StatusKib("VmRSS:") / 1024.0, StatusKib("VmHWM:") / 1024.0);
  return 0;
}
