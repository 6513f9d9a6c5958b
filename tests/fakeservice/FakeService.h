// A local stand-in for the services the programs talk to (usage statistics, IP lookup, and
// later the cloud service and the update information). It listens on 127.0.0.1 on a free port,
// records every request exactly as it came, and answers scripted replies per path.
#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace fakeservice {

class FakeCloud;
struct CloudScript;

struct RecordedRequest {
  std::string method;
  std::string target;  // the raw request target, query untouched ("/1.was?info=a+b%00")
  std::string path;    // the target up to "?", still encoded
  std::string query;   // the raw text after "?", empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // in the order httplib kept them
  std::string body;

  // The first header of that name (case-insensitive), or empty.
  std::string Header(const std::string& name) const;
  // The raw, still encoded value of the first query parameter `key`; empty when absent.
  std::string RawParam(const std::string& key) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // extra reply headers
  // Held back this long before answering (a stalling service). The wait ends early when the
  // service stops, so a test never waits for it at tear-down.
  std::chrono::milliseconds delay{0};
  // A queued reply that only holds back: after the delay the played service answers.
  bool played = false;
};

// A body sent piece by piece, to play downloads: with or without a Content-Length, shorter
// than announced, trickling, or stalling.
struct StreamedReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;  // extra reply headers
  bool announceLength = true;         // Content-Length: body.size(); else chunked, no length
  std::size_t sendBytes = SIZE_MAX;   // then the connection closes (shorter than announced)
  std::size_t pieceBytes = 16 * 1024;
  std::chrono::milliseconds pieceDelay{0};  // before each piece after the first (trickling)
  // After this many bytes nothing more comes until the service stops (a stalled link).
  std::size_t stallAfter = SIZE_MAX;
  // The body again and again without a length, until the client leaves or the service stops.
  bool endless = false;
};

// Decodes %XX and "+" as a form does (for tests that compare decoded values).
std::string PercentDecode(const std::string& text);

class FakeService {
 public:
  enum class Scheme { Http, HttpsSelfSigned };

  // `port` 0 takes a free one; another asks for that port (a service back after a cut).
  explicit FakeService(Scheme scheme = Scheme::Http, int port = 0);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https), without a trailing "/".
  std::string baseUrl() const;

  // The reply for every request to `path` once the queued ones are used up.
  void SetReply(const std::string& path, Reply reply);
  // One reply for the next request to `path`, before the default; queue several for a sequence.
  void QueueReply(const std::string& path, Reply reply);
  // A path with neither gets 404.
  // A streamed body for every request to `path`; it takes precedence over the replies above.
  void SetStreamedReply(const std::string& path, StreamedReply reply);
  // Drops the replies set or queued for `path`: its handler, if any, answers again.
  void ForgetReplies(const std::string& path);

  // The TLS flavour's certificate as a PEM file, for a client's trust file ("http.ca_file").
  // False for plain http or when the file cannot be written.
  bool WriteCertificate(const std::string& path) const;

  // Answers every request below `prefix` (one that has neither a queued reply nor a reply of
  // its exact path); the longest matching prefix wins.
  using Handler = std::function<Reply(const RecordedRequest&)>;
  void SetHandler(const std::string& prefix, Handler handler);

  // The services played so far.
  void PlayStatistics(int status = 200);                 // "/1.was"
  void PlayIpLookup(const std::string& ip);              // "/IPShare/info" → {"ip": ip}
  // The cloud service below the script's three prefixes (FakeCloud.h); the service owns it.
  FakeCloud& PlayCloud(const CloudScript& script);

  // Requests() keeps at most this many bytes of each body (handlers get it whole); a test that
  // sends gigabytes sets 0.
  void KeepBodiesUpTo(std::size_t bytes);

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsTo(const std::string& path) const;
  // Waits until at least `count` requests came to `path` ("" for any path).
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout,
                       const std::string& path = {}) const;

  // Stops listening; pending stalls end at once. The destructor calls it.
  void Stop();

 private:
  void Handle(const httplib::Request& request, httplib::Response& response);
  void Stream(const StreamedReply& reply, httplib::Response& response);
  // Waits `delay` or until the service stops; false when it stops.
  bool Pause(std::chrono::milliseconds delay);
  std::size_t CountLocked(const std::string& path) const;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string scheme_;
  std::string certificatePem_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
  std::size_t keptBodyBytes_ = std::string::npos;
  std::map<std::string, std::deque<Reply>> queued_;
  std::map<std::string, Reply> defaults_;
  std::map<std::string, Handler> handlers_;
  std::unique_ptr<FakeCloud> cloud_;
  std::map<std::string, StreamedReply> streamed_;
};

}  // namespace fakeservice
