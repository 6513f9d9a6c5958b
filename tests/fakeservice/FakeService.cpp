#include "FakeService.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

#include "FakeCloud.h"
#include "SelfSignedCert.h"

namespace fakeservice {
namespace {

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

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return {};
}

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

FakeService::FakeService(Scheme scheme) {
  if (scheme == Scheme::HttpsSelfSigned) {
    SelfSignedCert cert = MakeSelfSignedCert();
    if (!cert.cert) return;
    server_ = std::make_unique<httplib::SSLServer>(cert.cert.get(), cert.key.get());
    scheme_ = "https";
  } else {
    server_ = std::make_unique<httplib::Server>();
    scheme_ = "http";
  }
  if (!server_->is_valid()) return;
  server_->set_keep_alive_timeout(1);
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Handle(req, res);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  const int port = server_->bind_to_any_port("127.0.0.1");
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

void FakeService::SetReply(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  defaults_[path] = std::move(reply);
}

void FakeService::QueueReply(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  queued_[path].push_back(std::move(reply));
}

void FakeService::KeepBodiesUpTo(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  keptBodyBytes_ = bytes;
}

void FakeService::SetHandler(const std::string& prefix, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[prefix] = std::move(handler);
}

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

void FakeService::PlayStatistics(int status) {
  SetReply("/1.was", Reply{status, "", "text/plain", {}, {}});
}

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

std::size_t FakeService::CountLocked(const std::string& path) const {
  if (path.empty()) return requests_.size();
  return std::count_if(requests_.begin(), requests_.end(),
                       [&](const RecordedRequest& r) { return r.path == path; });
}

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
  std::string body = std::move(recorded.body);
  recorded.body = body.substr(0, keptBodyBytes_);
  requests_.push_back(recorded);
  recorded.body = std::move(body);
  bool queued = false;
  if (auto q = queued_.find(path); q != queued_.end() && !q->second.empty()) {
    reply = std::move(q->second.front());
    q->second.pop_front();
    queued = true;
  } else if (auto d = defaults_.find(path); d != defaults_.end()) {
    reply = d->second;
  }
  Handler handler;
  if (!queued || reply.played) {
    for (const auto& [prefix, candidate] : handlers_) {
      if (path.rfind(prefix, 0) == 0) handler = candidate;  // the map's order: longest last
    }
    if (!queued && defaults_.count(path)) handler = nullptr;
  }
  changed_.notify_all();
  if (reply.delay.count() > 0) {
    changed_.wait_for(lock, reply.delay, [this] { return stopping_; });
  }
  const bool stopped = stopping_;
  lock.unlock();
  if (handler && !stopped) reply = handler(recorded);

  res.status = reply.status;
  for (const auto& [key, value] : reply.headers) res.set_header(key, value);
  res.set_content(reply.body, reply.contentType.c_str());
}

}  // namespace fakeservice
