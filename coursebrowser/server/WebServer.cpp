/*
 * Owns the server's threads and what they share, from binding a port to joining them. Start opens
 * the folder first, so a bad one leaves a running server as it was. The first successful call
 * builds everything in a local Running and keeps it once the threads run; a later call only swaps
 * the shared Site. The functions at the end put one process-wide server behind a mutex, while the
 * class takes no lock, so Start or Stop must not overlap another call on the same object.
 */
#include "webserver/WebServer.h"

#include <glog/logging.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "ServerLoop.h"
#include "platform/settings.h"
#include "platform/thread.h"

namespace webserver {
namespace {

constexpr int kListenBacklog = 511;
// Threads for the replies too slow for a loop: a second lets one long media list not hold
// up the next; they are rare, so more would only stand idle.
constexpr int kReplyWorkers = 2;

std::shared_ptr<const Site> OpenSite(const std::string& root, const std::string& page) {
  std::error_code error;
  // Fails for a missing folder and resolves links, so the folder opened and the rootPath stored
  // are the same resolved path.
  const std::filesystem::path folder = std::filesystem::canonical(root, error);
  if (error || !std::filesystem::is_directory(folder, error)) {
    LOG(ERROR) << "Web server: cannot serve the folder " << root;
    return nullptr;
  }
  std::string defaultPage = page;
  // A page of only slashes, or an empty one, gives npos here and is erased whole, which the next
  // test catches; "/001/index.html" becomes "001/index.html".
  defaultPage.erase(0, defaultPage.find_first_not_of('/'));
  if (defaultPage.empty()) {
    LOG(ERROR) << "Web server: no default page for " << root;
    return nullptr;
  }
  auto site = std::make_shared<Site>();
  site->root = platform::FolderHandle::Open(folder.string());
  if (!site->root.IsOpen()) {
    LOG(ERROR) << "Web server: cannot open the folder " << folder.string() << ": " << std::strerror(errno);
    return nullptr;
  }
  site->rootPath = folder.string();
  site->defaultPage = std::move(defaultPage);
  return site;
}

}  // namespace

int DefaultServerThreads() {
  // hardware_concurrency may return 0 when the count is unknown; the lower bound makes that one
  // thread.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

struct CourseWebServer::Running {
  explicit Running(const ServerLimits& limits) : shared(limits) {}

  // Declared before the loops, so destroyed after them: each loop keeps a reference to it.
  ServerShared shared;
  std::vector<std::unique_ptr<ServerLoop>> loops;
  std::vector<std::thread> threads;

  ~Running() {
    // Set before the wakes, or a loop could wake, see no stop and wait again. After a failed Start
    // the lists may be partly filled or empty, and the same steps still hold.
    shared.stopping = true;
    for (auto& loop : loops) loop->Wake();
    for (std::thread& thread : threads) thread.join();
    shared.workers.Stop();  // no job reaches a loop any more
    loops.clear();          // closes their connections before the listener goes
  }
};

CourseWebServer::CourseWebServer(ServerOptions options) : options_(std::move(options)) {}

CourseWebServer::~CourseWebServer() { Stop(); }

int CourseWebServer::Start(const std::string& root, const std::string& page) {
  std::shared_ptr<const Site> site = OpenSite(root, page);
  if (!site) return -1;
  if (running_) {
    // Whoever already holds the old Site keeps it, and its open folder, alive until letting go.
    running_->shared.site.store(std::move(site));
    LOG(INFO) << "Web server: now serving " << root << " on port " << running_->shared.port;
    return 0;
  }

  auto running = std::make_unique<Running>(options_.limits);
  const int first = options_.firstPort;
  // Port 0 is tried once and lets the system choose; 8108 with 5 retries covers 8108 to 8113.
  const int last = first == 0 ? 0 : first + std::max(0, options_.portRetries);
  for (int port = first; port <= last && !running->shared.listener.IsOpen(); ++port) {
    // Ends the range before the cast to 16 bits could wrap: from 65535 the next port would become
    // 0.
    if (port < 0 || port > 65535) break;
    running->shared.listener.Listen(static_cast<std::uint16_t>(port), kListenBacklog);
  }
  if (!running->shared.listener.IsOpen()) {
    LOG(ERROR) << "Couldn't open a socket on ports " << first << " - " << last;
    return -1;
  }
  // Read back from the listener, since with port 0 the number is known only after binding.
  running->shared.port = running->shared.listener.Port();
  running->shared.onReply = options_.onReply;
  running->shared.site.store(std::move(site));

  const int threads = std::clamp(options_.threads > 0 ? options_.threads : DefaultServerThreads(), 1, 64);
  for (int i = 0; i < threads; ++i) {
    auto loop = std::make_unique<ServerLoop>(running->shared);
    if (!loop->Init()) {
      LOG(ERROR) << "Web server: cannot start its event loop";
      return -1;  // the loops made so far end with `running`
    }
    running->loops.push_back(std::move(loop));
    // The loop itself stays put when the vector of owners grows, so this pointer remains valid.
    // The list is complete before a thread runs, so the loops can read it without a lock.
    running->shared.loops.push_back(running->loops.back().get());
  }
  running->shared.workers.Start(kReplyWorkers);
  for (int i = 0; i < threads; ++i) {
    running->threads.push_back(
        platform::StartThread("web-" + std::to_string(i), [loop = running->loops[i].get()] { loop->Run(); }));
  }
  LOG(INFO) << "Web server: serving " << root << " on 127.0.0.1:" << running->shared.port << " with "
            << threads << " threads";
  running_ = std::move(running);
  return 0;
}

int CourseWebServer::Port() const { return running_ ? running_->shared.port : -1; }

std::vector<int> CourseWebServer::ConnectionsPerLoop() const {
  std::vector<int> held;
  if (running_)
    for (const auto& loop : running_->loops) held.push_back(loop->Held());
  return held;
}

// Blocks until the threads are joined, and does nothing when not running. It must not be called on
// a loop's own thread, as from onReply, since a thread cannot join itself.
void CourseWebServer::Stop() { running_.reset(); }

namespace {
std::mutex g_serverMutex;
std::unique_ptr<CourseWebServer> g_server;
}  // namespace

int StartWebServer(const std::string& root, const std::string& page, int port) {
  std::lock_guard<std::mutex> lock(g_serverMutex);
  // The port and thread setting are read only when the object is made. It stays after a failed
  // Start, so later calls try again with the first call's port until StopWebServer.
  if (!g_server) {
    ServerOptions options;
    options.firstPort = port;
    options.threads =
        platform::Settings::Instance().GetInt("lessonbrowse.server_threads", DefaultServerThreads());
    g_server = std::make_unique<CourseWebServer>(std::move(options));
  }
  return g_server->Start(root, page);
}

int WebServerPort() {
  std::lock_guard<std::mutex> lock(g_serverMutex);
  return g_server ? g_server->Port() : -1;
}

void StopWebServer() {
  std::lock_guard<std::mutex> lock(g_serverMutex);
  g_server.reset();
}

}  // namespace webserver
