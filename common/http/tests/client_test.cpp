/*
 * Runs http::Get, http::Perform and http::CanConnect against FakeService instances and checks both
 * ends of a transfer: what the caller gets back and what the service recorded. A test sets the
 * replies first, then runs the transfer, then reads the recorded requests. The services are local
 * to their test, so neither replies nor requests carry over. RootOf is checked on strings alone.
 */
#include "http/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "FakeService.h"

using namespace std::chrono_literals;
using fakeservice::FakeService;
using fakeservice::Reply;

namespace {

// The query must arrive byte for byte. A client that decoded and encoded it again could change the
// plus or stop at %00, so both the whole target and the raw parameter are compared.
TEST(HttpClient, GetKeepsTheTargetAndReadsStatusAndBody) {
  FakeService service;
  ASSERT_TRUE(service.running());
  service.SetReply("/a", Reply{200, "hello", "text/plain", {}, {}});
  const auto response = http::Get(service.baseUrl() + "/a?x=a+b%00&y=%E4%B8%AD", 1000ms, 2000ms);
  EXPECT_EQ(response.error, http::Error::Ok);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "hello");
  EXPECT_TRUE(response.ok());
  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/a?x=a+b%00&y=%E4%B8%AD");
  EXPECT_EQ(requests[0].RawParam("x"), "a+b%00");
}

TEST(HttpClient, PostSendsBodyAndHeaders) {
  FakeService service;
  service.SetReply("/p", Reply{200, "{}", "application/json", {}, {}});
  http::Request request;
  request.method = http::Method::Post;
  request.url = service.baseUrl() + "/p";
  request.headers = {"token: abc", "Content-Type: application/octet-stream"};
  // The explicit length 3 keeps the zero byte and what follows it; built from the bare literal,
  // the string would end after the first letter.
  request.body = std::string("a\0b", 3);
  request.totalTimeout = 2000ms;
  const auto response = http::Perform(request);
  ASSERT_TRUE(response.ok()) << response.errorText;
  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, std::string("a\0b", 3));
  EXPECT_EQ(requests[0].Header("token"), "abc");
}

// A body read piece by piece as the transfer asks: the service gets the exact bytes under the
// announced length, and nothing is collected on our side first.
TEST(HttpClient, StreamedBodyArrivesWholeUnderItsLength) {
  FakeService service;
  service.SetReply("/part", Reply{200, "{}", "application/json", {}, {}});
  std::string source(1 << 20, '\0');
  // The factor 7 alone repeats every 256 bytes, so a block lost or sent twice could go unnoticed.
  // The second term shifts the pattern: byte 0 is 0, while byte 256 is 1792 + 1, which is 1 after
  // the cast.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7 + i / 251);
  std::size_t offset = 0;
  std::size_t largestAsk = 0;
  http::Request request;
  request.method = http::Method::Post;
  request.url = service.baseUrl() + "/part";
  // A name with nothing after the colon makes libcurl leave out the header it would add itself.
  request.headers = {"Content-Type:", "Expect:"};
  request.bodySize = static_cast<std::int64_t>(source.size());
  request.readBody = [&](char* buffer, std::size_t capacity, std::size_t& filled) {
    largestAsk = std::max(largestAsk, capacity);
    filled = std::min(capacity, source.size() - offset);
    source.copy(buffer, filled, offset);
    offset += filled;
    return true;
  };
  request.totalTimeout = 5000ms;
  const auto response = http::Perform(request);
  ASSERT_TRUE(response.ok()) << response.errorText;
  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, source);
  EXPECT_EQ(requests[0].Header("Content-Length"), std::to_string(source.size()));
  EXPECT_EQ(requests[0].Header("Content-Type"), "");
  EXPECT_EQ(requests[0].Header("Expect"), "");
  EXPECT_LT(largestAsk, source.size()) << "the body is asked for in pieces";
}

// Both cases hand over up to 1000 of the 100000 announced bytes on the first call and nothing on
// the second. They differ in the return value: false is an open stop, true with filled at 0 is a
// reader that has run out.
TEST(HttpClient, StreamedBodyThatStopsOrEndsEarlyFailsTheTransfer) {
  FakeService service;
  service.SetReply("/part", Reply{200, "{}", "application/json", {}, {}});
  // Running dry must not leave the service waiting for the rest until the time-out.
  const struct {
    const char* name;
    bool abort;
  } cases[] = {
      {"the reader aborts", true},
      {"the reader runs dry before the length", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t calls = 0;
    http::Request request;
    request.method = http::Method::Post;
    request.url = service.baseUrl() + "/part";
    request.bodySize = 100000;
    request.readBody = [&](char* buffer, std::size_t capacity, std::size_t& filled) {
      if (calls++ > 0) {
        filled = 0;
        return !c.abort;
      }
      filled = std::min<std::size_t>(capacity, 1000);
      std::fill(buffer, buffer + filled, 'x');
      return true;
    };
    request.totalTimeout = 60000ms;
    const auto response = http::Perform(request);
    EXPECT_EQ(response.error, http::Error::Aborted) << response.errorText;
    EXPECT_EQ(response.status, 0);
  }
}

// A complete answer with status 500 keeps Error::Ok, because the transfer itself worked. ok() is
// still false, since it asks for status 200 as well; a caller that looks at error alone would take
// this for success.
TEST(HttpClient, ErrorStatusIsAResponseNotATransferError) {
  FakeService service;
  service.SetReply("/e", Reply{500, "broken", "text/plain", {}, {}});
  const auto response = http::Get(service.baseUrl() + "/e", 1000ms, 2000ms);
  EXPECT_EQ(response.error, http::Error::Ok);
  EXPECT_EQ(response.status, 500);
  EXPECT_FALSE(response.ok());
}

TEST(HttpClient, RedirectsAreFollowedOnlyWhenAsked) {
  FakeService service;
  service.SetReply("/from", Reply{302, "", "text/plain", {{"Location", "/to"}}, {}});
  service.SetReply("/to", Reply{200, "there", "text/plain", {}, {}});
  const auto followed = http::Get(service.baseUrl() + "/from", 1000ms, 2000ms, true);
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "there");
  const auto kept = http::Get(service.baseUrl() + "/from", 1000ms, 2000ms, false);
  EXPECT_EQ(kept.status, 302);
}

// A credential goes with the request and its redirects on the same scheme, host and port; a
// redirect elsewhere is followed without it, and a POST turned GET by a 302 sends no body.
TEST(HttpClient, CredentialHeadersStayWithTheirHost) {
  FakeService home;
  FakeService other;
  other.SetReply("/to", Reply{200, "other", "text/plain", {}, {}});
  home.SetReply("/to", Reply{200, "home", "text/plain", {}, {}});
  home.SetReply("/same", Reply{307, "", "text/plain", {{"Location", "/to"}}, {}});
  home.SetReply("/away", Reply{302, "", "text/plain", {{"Location", other.baseUrl() + "/to"}}, {}});
  home.SetReply("/back", Reply{302, "", "text/plain",
                               {{"Location", other.baseUrl() + "/bounce"}}, {}});
  // The second hop of /back leads home again, so the final request reaches the very host the token
  // was meant for. This tells a client that drops the credential for good from one that only
  // compares the current host with the first.
  other.SetReply("/bounce", Reply{302, "", "text/plain", {{"Location", home.baseUrl() + "/to"}}, {}});
  const struct {
    const char* path;
    const char* body;
    bool tokenAtTheEnd;
  } cases[] = {
      {"/same", "home", true},
      {"/away", "other", false},
      {"/back", "home", false},  // once it left, it stays without
  };
  for (const auto& c : cases) {
    http::Request request;
    request.method = http::Method::Post;
    request.url = home.baseUrl() + c.path;
    request.body = "payload";
    request.headers = {"Plain: yes"};
    request.credentialHeaders = {"token: tok0018"};
    request.followRedirects = true;
    request.totalTimeout = 2000ms;
    const auto response = http::Perform(request);
    EXPECT_TRUE(response.ok()) << c.path << ": " << response.errorText;
    EXPECT_EQ(response.body, c.body) << c.path;
    // The expected body names the service that gave the final answer. back() takes its latest
    // request to /to, because home has already served one for /same when /back comes.
    const auto last = (std::string(c.body) == "home" ? home : other).RequestsTo("/to").back();
    EXPECT_EQ(last.Header("Plain"), "yes") << c.path;
    EXPECT_EQ(last.Header("token"), c.tokenAtTheEnd ? "tok0018" : "") << c.path;
    // One flag serves both checks: the only case that keeps the token is also the one answered
    // with 307, so it alone stays a POST. A new case that breaks this pairing needs a field of its
    // own.
    EXPECT_EQ(last.method, c.tokenAtTheEnd ? "POST" : "GET") << c.path;
  }
  // Covers the /bounce hop as well, which the check of the final request in the loop does not see.
  for (const auto& request : other.Requests()) EXPECT_EQ(request.Header("token"), "");
}

// A collected body ends at its limit, whether it announced its length, came without one or
// never ends; a sink is not bounded.
TEST(HttpClient, ACollectedBodyStopsAtItsLimit) {
  FakeService service;
  fakeservice::StreamedReply sized;
  sized.body = std::string(300000, 'a');
  service.SetStreamedReply("/sized", sized);
  fakeservice::StreamedReply chunked = sized;
  chunked.announceLength = false;
  service.SetStreamedReply("/chunked", chunked);
  fakeservice::StreamedReply endless = sized;
  endless.endless = true;
  service.SetStreamedReply("/endless", endless);
  // The redirect's 200000 bytes and the target's 300000 would make 500000 together, over the
  // 300000 limit of its case, so that case passes only if the first body does not count.
  service.SetReply("/redirect", Reply{302, std::string(200000, 'r'), "text/plain",
                                      {{"Location", "/sized"}}, {}});
  // The limit is inclusive: 300000 bytes pass under a limit of 300000 and fail under 299999, with
  // or without an announced length.
  const struct {
    const char* path;
    std::size_t limit;
    http::Error error;
  } cases[] = {
      {"/sized", 300000, http::Error::Ok},
      {"/sized", 299999, http::Error::TooLarge},
      {"/chunked", 299999, http::Error::TooLarge},
      {"/endless", 1 << 20, http::Error::TooLarge},
      {"/redirect", 300000, http::Error::Ok},  // the redirect's own body is never read
  };
  for (const auto& c : cases) {
    http::Request request;
    request.url = service.baseUrl() + c.path;
    request.maxBodyBytes = c.limit;
    request.followRedirects = true;
    request.totalTimeout = 5000ms;
    const auto response = http::Perform(request);
    EXPECT_EQ(response.error, c.error) << c.path << " " << c.limit << ": " << response.errorText;
    EXPECT_LE(response.body.size(), c.limit) << c.path;
    if (c.error != http::Error::Ok) {
      EXPECT_EQ(response.status, 0) << c.path;
    }
  }
  std::size_t received = 0;
  http::Request request;
  request.url = service.baseUrl() + "/redirect";
  request.followRedirects = true;
  // Ten bytes would stop a collected body at once. The transfer must succeed all the same, which
  // shows that the limit does not apply when onData takes the body.
  request.maxBodyBytes = 10;
  request.totalTimeout = 5000ms;
  request.onData = [&](std::string_view piece) {
    received += piece.size();
    return true;
  };
  const auto sunk = http::Perform(request);
  EXPECT_TRUE(sunk.ok()) << sunk.errorText;
  EXPECT_EQ(received, 300000u) << "the sink got the final body alone";
}

TEST(HttpClient, RedirectToAnotherProtocolIsRefused) {
  FakeService service;
  service.SetReply("/from", Reply{302, "", "text/plain", {{"Location", "file:///etc/passwd"}}, {}});
  const auto response = http::Get(service.baseUrl() + "/from", 1000ms, 2000ms, true);
  EXPECT_NE(response.error, http::Error::Ok);
  EXPECT_EQ(response.body.find("root:"), std::string::npos);
}

// The reply is held for 5000 ms and the total time-out is 300 ms. The 3000 ms bound lies between
// them: wide enough for a slow machine, yet missed by a client that waits for the reply.
TEST(HttpClient, StallingServiceEndsAtTheTotalTimeout) {
  FakeService service;
  service.SetReply("/slow", Reply{200, "late", "text/plain", {}, 5000ms});
  const auto start = std::chrono::steady_clock::now();
  const auto response = http::Get(service.baseUrl() + "/slow", 200ms, 300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(response.error, http::Error::Timeout);
  EXPECT_EQ(response.status, 0);
  EXPECT_LT(took, 3000ms);
}

TEST(HttpClient, ProgressHookAbortsAStalledTransfer) {
  FakeService service;
  service.SetReply("/slow", Reply{200, "late", "text/plain", {}, 10000ms});
  std::atomic<bool> abort{false};
  http::Request request;
  request.url = service.baseUrl() + "/slow";
  request.onProgress = [&](const http::Progress&) { return !abort.load(); };
  std::thread stopper([&] {
    // Waits until the service has the request, so the abort meets a transfer that is waiting for
    // its answer, not one still connecting. A failed ASSERT leaves only this lambda: abort then
    // stays false and the transfer runs on to the late reply.
    ASSERT_TRUE(service.WaitForRequests(1, 3000ms));
    abort = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const auto response = http::Perform(request);  // no time-out: only the hook ends it
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_EQ(response.error, http::Error::Aborted);
  EXPECT_LT(took, 5000ms);
}

TEST(HttpClient, DataSinkGetsTheBodyAndCanStop) {
  FakeService service;
  service.SetReply("/big", Reply{200, std::string(100000, 'x'), "text/plain", {}, {}});
  std::size_t received = 0;
  http::Request request;
  request.url = service.baseUrl() + "/big";
  request.totalTimeout = 2000ms;
  request.onData = [&](std::string_view piece) {
    received += piece.size();
    return true;
  };
  auto response = http::Perform(request);
  EXPECT_TRUE(response.ok());
  EXPECT_TRUE(response.body.empty());
  EXPECT_EQ(received, 100000u);

  // Replaces only the sink; the address and time-out stay from the first run.
  request.onData = [](std::string_view) { return false; };
  response = http::Perform(request);
  EXPECT_EQ(response.error, http::Error::Aborted);
}

TEST(HttpClient, ClosedPortIsAConnectError) {
  std::string url;
  {
    FakeService service;
    url = service.baseUrl() + "/gone";
  }
  const auto response = http::Get(url, 500ms, 1000ms);
  EXPECT_EQ(response.error, http::Error::Connect);
  EXPECT_EQ(response.status, 0);
  EXPECT_FALSE(http::CanConnect(url, 500ms));
}

TEST(HttpClient, ProbeConnectsWithoutSendingARequest) {
  FakeService service;
  EXPECT_TRUE(http::CanConnect(service.baseUrl() + "/1.was?info=", 1000ms));
  // An unwanted request could reach the service's list a moment after CanConnect returns. Without
  // this pause the check for an empty list might pass too early.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(service.Requests().empty());
}

TEST(HttpClient, SelfSignedServerIsRefused) {
  FakeService service(FakeService::Scheme::HttpsSelfSigned);
  ASSERT_TRUE(service.running());
  service.SetReply("/s", Reply{200, "secret", "text/plain", {}, {}});
  // Generous bounds: the handshake fails at once, but a loaded or sanitizer build is slow.
  const auto response = http::Get(service.baseUrl() + "/s", 10000ms, 20000ms);
  EXPECT_EQ(response.error, http::Error::Tls) << response.errorText;
  EXPECT_TRUE(response.body.empty());
  // An empty list shows that the refusal came during the handshake, before the request went out.
  EXPECT_TRUE(service.Requests().empty());
  EXPECT_FALSE(http::CanConnect(service.baseUrl(), 1000ms));
}

TEST(HttpClient, RootOfAUrl) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://stats.example/1.was?info=", "https://stats.example/"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {"http://user:pw@host:1/x", "http://host:1/"},
      {"http://h?q=1", "http://h/"},
      {"no-scheme/path", ""},
      {"http:///path", ""},
  };
  for (const auto& [url, root] : cases) EXPECT_EQ(http::RootOf(url), root) << url;
}

}  // namespace
