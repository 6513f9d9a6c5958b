// The course browser's web server: one course folder, served to this machine only
// (127.0.0.1), GET and HEAD, byte ranges, on a few event-loop threads. Files go out by
// sendfile, never read whole, and never from outside the folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace webserver {

struct ServerLimits {
  std::size_t maxHeadBytes = 8192;  // a longer request head is answered 431
  int maxHeadFields = 100;          // more header lines: 431
  int headTimeoutMs = 10000;        // from a head's first byte to its end
  int idleTimeoutMs = 5000;         // a connection waiting for its next request
  int sendTimeoutMs = 60000;        // a reply the peer takes less than minSendBytes of
  std::size_t minSendBytes = 64 * 1024;  // … in this long is closed: a rate, not any byte
  int maxConnections = 256;         // at the limit, across all loops, a closing connection or
                                    // the longest-idle one makes room,
  int slowHeadMs = 1000;            // … or else a head still coming after this long,
  int slowReplyMs = 1000;           // … or else a reply of which minSendBytes took longer,
                                    // … or else the head or reply waiting longest
  int lingerMs = 2000;              // after a last reply, what the peer still sends is read
  std::size_t maxRewrittenBytes = 4 * 1024 * 1024;  // media lists up to this are rewritten
  // Rewritten media lists in memory, made and not yet sent, all together (one of 4 MiB may grow
  // to 16 MiB): past it a new one is answered 503, whatever peers that read nothing hold.
  std::size_t maxHeldReplyBytes = 64 * 1024 * 1024;
};

// One reply as it started: for logs and tests.
struct ReplyRecord {
  std::string method;
  std::string target;
  int status = 0;
};

struct ServerOptions {
  int firstPort = 8108;
  int portRetries = 5;  // the ports after firstPort tried in order (8109 … 8113)
  int threads = 0;      // event-loop threads; 0: DefaultServerThreads()
  ServerLimits limits;
  std::function<void(const ReplyRecord&)> onReply;  // on a server thread (loop or worker); may be empty
};

// min(4, the processor count).
int DefaultServerThreads();

class CourseWebServer {
 public:
  explicit CourseWebServer(ServerOptions options = {});
  ~CourseWebServer();  // stops and joins the threads
  CourseWebServer(const CourseWebServer&) = delete;
  CourseWebServer& operator=(const CourseWebServer&) = delete;

  // Serves the folder `root` with `page` (relative to it) as where "/" leads. The first call
  // opens the first free port of the range and starts the threads; a later one swaps folder
  // and page for every request from then on. 0 when the server runs (with a bound port), -1
  // when it does not (a folder that cannot be opened, an empty page, no free port: logged).
  int Start(const std::string& root, const std::string& page);
  // The port served, -1 when the server does not run.
  int Port() const;
  // How many connections each event-loop thread holds now; empty when the server does not run.
  std::vector<int> ConnectionsPerLoop() const;
  void Stop();

 private:
  struct Running;
  ServerOptions options_;
  std::unique_ptr<Running> running_;
};

// The program's one server (threads from the setting "lessonbrowse.server_threads"): the
// first call starts it on `port` or one of the five after it.
int StartWebServer(const std::string& root, const std::string& page, int port);
int WebServerPort();
void StopWebServer();

}  // namespace webserver
