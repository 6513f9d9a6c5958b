#include "FakeService.h"

#include <httplib.h>

#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "FakeCloud.h"
#include "SelfSignedCert.h"

namespace fakeservice {
namespace {

// Ignores case. The four-iterator form of equal also compares the lengths, so "Host" and "Hosts"
// differ.
bool SameName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The memory BIO owns the text, so it is copied before the BIO is freed. A failure gives an empty
// string, on which WriteCertificate returns false.
std::string PemOf(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

// The first match wins; a missing header and an empty one look the same to the caller.
std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return {};
}

// Gives the value as sent, not decoded. In "a=1&b" the key b yields an empty string, and so does a
// missing key.
std::string RecordedRequest::RawParam(const std::string& key) const {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == key) return eq == std::string::npos ? std::string() : pair.substr(eq + 1);
    start = end + 1;
  }
  return {};
}

// A "%" without two hexadecimal digits after it is kept: "5%" stays "5%", while "%41+b" gives "A
// b". FakeCloud notices such text by encoding the result again.
std::string PercentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Returns early, before port_ is set, when the certificate, the server or the port cannot be had.
FakeService::FakeService(Scheme scheme, int wantedPort) {
  if (scheme == Scheme::HttpsSelfSigned) {
    SelfSignedCert cert = MakeSelfSignedCert();
    if (!cert.cert) return;
    certificatePem_ = PemOf(cert.cert.get());
    server_ = std::make_unique<httplib::SSLServer>(cert.cert.get(), cert.key.get());
    scheme_ = "https";
  } else {
    server_ = std::make_unique<httplib::Server>();
    scheme_ = "http";
  }
  if (!server_->is_valid()) return;
  // Limits how long an idle kept-alive connection can hold up Stop.
  server_->set_keep_alive_timeout(1);
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Handle(req, res);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  // Binding comes before the thread starts, so port_ is set before a request is handled. A
  // wantedPort of 0 takes any free port; a wanted one that cannot be bound gives 0 and ends the
  // set-up.
  const int port = wantedPort == 0 ? server_->bind_to_any_port("127.0.0.1")
                                   : (server_->bind_to_port("127.0.0.1", wantedPort) ? wantedPort : 0);
  if (port <= 0) return;
  port_ = port;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() before the loop runs would be lost and the join would hang.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeService::~FakeService() { Stop(); }  // before the handlers and the cloud go

void FakeService::Stop() {
  {
    // Set under the mutex, so a waiter cannot miss the change between testing the flag and going
    // to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeService::baseUrl() const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_);
}

// Holds for later requests to the path until replaced or forgotten, and keeps prefix handlers from
// answering it unless a queued reply with `played` is due.
void FakeService::SetReply(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  defaults_[path] = std::move(reply);
}

// Each queued reply serves one request, in order; after the last one the default or the handler
// answers again.
void FakeService::QueueReply(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  queued_[path].push_back(std::move(reply));
}

// Shortens only the recorded copy of later requests; handlers still get the whole body.
void FakeService::KeepBodiesUpTo(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  keptBodyBytes_ = bytes;
}

void FakeService::SetHandler(const std::string& prefix, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[prefix] = std::move(handler);
}

// The handlers and the returned reference point at the object that cloud_ owns and last no longer
// than it does. SetHandler locks by itself, so the mutex is taken only after the loop.
FakeCloud& FakeService::PlayCloud(const CloudScript& script) {
  auto cloud = std::make_unique<FakeCloud>(script);
  FakeCloud* played = cloud.get();
  for (const std::string& prefix : {script.loginPrefix, script.apiPrefix, script.storagePrefix}) {
    SetHandler(prefix, [played](const RecordedRequest& request) { return played->Handle(request); });
  }
  std::lock_guard lock(mutex_);
  cloud_ = std::move(cloud);
  return *played;
}

void FakeService::SetStreamedReply(const std::string& path, StreamedReply reply) {
  std::lock_guard lock(mutex_);
  streamed_[path] = std::move(reply);
}

// Prefix handlers stay, so a path below one is answered by it again.
void FakeService::ForgetReplies(const std::string& path) {
  std::lock_guard lock(mutex_);
  defaults_.erase(path);
  queued_.erase(path);
  streamed_.erase(path);
}

bool FakeService::WriteCertificate(const std::string& path) const {
  if (certificatePem_.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(certificatePem_.data(), 1, certificatePem_.size(), file) ==
                       certificatePem_.size();
  // fclose comes first so that the file is closed even after a short write. Its result counts
  // because buffered bytes may be written only now.
  return std::fclose(file) == 0 && written;
}

// Returns false once the service is stopping. The predicate is needed because arriving requests
// notify changed_ too. A delay of 0 just reads the flag.
bool FakeService::Pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // max() stands for "until Stop"; wait_for would add it to the current time and overflow.
  if (delay == std::chrono::milliseconds::max()) {
    changed_.wait(lock, [this] { return stopping_; });
  } else {
    changed_.wait_for(lock, delay, [this] { return stopping_; });
  }
  return !stopping_;
}

// httplib calls the providers after this function has returned, so the lambdas hold copies of
// `reply`. The mutex must be free, since Pause locks it.
void FakeService::Stream(const StreamedReply& reply, httplib::Response& res) {
  res.status = reply.status;
  for (const auto& [key, value] : reply.headers) res.set_header(key, value);
  if (reply.body.empty()) {  // httplib takes a provider of length 0 for one without a length
    res.set_content("", reply.contentType.c_str());
    return;
  }
  // Repeats the body until Stop or a failed write.
  if (reply.endless) {
    res.set_chunked_content_provider(reply.contentType, [this, reply](std::size_t, httplib::DataSink& sink) {
      return Pause(std::chrono::milliseconds(0)) && sink.write(reply.body.data(), reply.body.size());
    });
    return;
  }
  // One piece from `offset`: false ends the body early (the connection closes).
  auto piece = [this, reply](std::size_t offset, httplib::DataSink& sink) {
    // Tested before the stall, so with sendBytes and stallAfter both 6 the body breaks off at 6
    // instead of hanging there.
    if (offset >= reply.sendBytes) return false;
    if (offset >= reply.stallAfter && !Pause(std::chrono::milliseconds::max())) return false;
    if (offset > 0 && reply.pieceDelay.count() > 0 && !Pause(reply.pieceDelay)) return false;
    std::size_t end = std::min({offset + reply.pieceBytes, reply.body.size(), reply.sendBytes});
    // Ends the piece at the stall point. A body of 10 sent whole in pieces of 4 with stallAfter 6
    // goes out as bytes 0 to 3, then 4 and 5; the next call has offset 6 and waits for Stop.
    if (reply.stallAfter > offset) end = std::min(end, reply.stallAfter);
    return sink.write(reply.body.data() + offset, end - offset);
  };
  if (reply.announceLength) {
    res.set_content_provider(reply.body.size(), reply.contentType,
                             [piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               return piece(offset, sink);
                             });
  } else {
    res.set_chunked_content_provider(
        reply.contentType, [piece, size = reply.body.size()](std::size_t offset, httplib::DataSink& sink) {
          // Tested before calling piece, which returns false at sendBytes and would break off even
          // a body sent in full.
          if (offset >= size) {
            sink.done();
            return true;
          }
          return piece(offset, sink);
        });
  }
}

void FakeService::PlayStatistics(int status) {
  SetReply("/1.was", Reply{status, "", "text/plain", {}, {}});
}

// The ip goes into the JSON unescaped, so it must hold no quote or backslash.
void FakeService::PlayIpLookup(const std::string& ip) {
  SetReply("/IPShare/info", Reply{200, "{\"ip\":\"" + ip + "\"}", "application/json", {}, {}});
}

std::vector<RecordedRequest> FakeService::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> FakeService::RequestsTo(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> result;
  for (const auto& request : requests_) {
    if (request.path == path) result.push_back(request);
  }
  return result;
}

// The caller must hold mutex_. An empty path counts all requests.
std::size_t FakeService::CountLocked(const std::string& path) const {
  if (path.empty()) return requests_.size();
  return std::count_if(requests_.begin(), requests_.end(),
                       [&](const RecordedRequest& r) { return r.path == path; });
}

// `count` is a total that includes requests already recorded, not a number of new arrivals.
// Returns false on timeout.
bool FakeService::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout,
                                  const std::string& path) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return CountLocked(path) >= count; });
}

void FakeService::Handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest recorded;
  recorded.method = req.method;
  recorded.target = req.target;
  const auto mark = req.target.find('?');
  recorded.path = req.target.substr(0, mark);
  if (mark != std::string::npos) recorded.query = req.target.substr(mark + 1);
  for (const auto& [key, value] : req.headers) {
    // httplib adds these itself; they were not sent
    if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT") continue;
    recorded.headers.emplace_back(key, value);
  }
  recorded.body = req.body;

  Reply reply{404, "", "text/plain", {}, {}};
  std::unique_lock lock(mutex_);
  const std::string path = recorded.path;
  // The record gets the shortened body, then `recorded` gets the full one back for the handler:
  // FakeCloud compares its length with partSize and hashes it.
  std::string body = std::move(recorded.body);
  recorded.body = body.substr(0, keptBodyBytes_);
  requests_.push_back(recorded);
  recorded.body = std::move(body);
  if (auto s = streamed_.find(path); s != streamed_.end()) {
    const StreamedReply streamed = s->second;
    // Waiting tests learn of the request before its reply goes out, so they can see one whose
    // reply stalls.
    changed_.notify_all();
    lock.unlock();
    Stream(streamed, res);
    return;
  }
  bool queued = false;
  if (auto q = queued_.find(path); q != queued_.end() && !q->second.empty()) {
    reply = std::move(q->second.front());
    q->second.pop_front();
    queued = true;
  } else if (auto d = defaults_.find(path); d != defaults_.end()) {
    reply = d->second;
  }
  Handler handler;
  // When a prefix matches, a queued reply marked `played` lends only its delay and the handler
  // writes the answer. Other queued replies go out as they are.
  if (!queued || reply.played) {
    for (const auto& [prefix, candidate] : handlers_) {
      if (path.rfind(prefix, 0) == 0) handler = candidate;  // the map's order: longest last
    }
    if (!queued && defaults_.count(path)) handler = nullptr;
  }
  changed_.notify_all();
  if (reply.delay.count() > 0) {
    // The wait releases the mutex, so other requests go on meanwhile; Stop cuts it short.
    changed_.wait_for(lock, reply.delay, [this] { return stopping_; });
  }
  const bool stopped = stopping_;
  // The handler runs unlocked, so it can take its time or call back into this object. Once
  // stopping, it is skipped and the scripted reply goes out.
  lock.unlock();
  if (handler && !stopped) reply = handler(recorded);

  res.status = reply.status;
  for (const auto& [key, value] : reply.headers) res.set_header(key, value);
  res.set_content(reply.body, reply.contentType.c_str());
}

}  // namespace fakeservice
