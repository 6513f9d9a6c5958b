// Hostile and broken replies to each kind of request (the login, the instant upload, the share)
// from the played service over TLS: every one ends as a failure with its own message, the
// process holds no more than a small answer's worth of any body, and the token never reaches
// another host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "CloudLogin.h"
#include "UploadFixture.h"
#include "platform/settings.h"

using fakeservice::FakeService;
using fakeservice::RecordedRequest;
using fakeservice::Reply;
using fakeservice::StreamedReply;

namespace {

constexpr char kLoginPath[] = "/sdk/authorizeUseThird";
constexpr char kInstantPath[] = "/api/upload/uploadDoesObject";
constexpr char kSharePath[] = "/api/shares/vorcreate";
// The most of a reply body, 65536 bytes, that a login may hand back to its caller.
constexpr std::size_t kAnswerBytes = 64 * 1024;

// Reads the kernel's high-water mark of resident memory. It does not fall when memory is freed, so
// the difference of two readings also shows a body that was held only briefly. The number is cut
// out after the six characters of "VmHWM:"; stol skips the blanks before it and stops at the unit.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Unbounded, an endless body took a gigabyte within the time-out.
void ExpectThePeakGrewLittle(long before) {
#if defined(__SANITIZE_ADDRESS__)
  (void)before;  // the sanitizer's quarantine holds freed memory; the bodies' bounds still hold
#else
  // Both sides are in KiB, so the limit is 128 MiB of growth over all rows of a test together.
  EXPECT_LT(PeakResidentKiB() - before, 128 * 1024) << "KiB more at the peak";
#endif
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs three servers: the played cloud service, a second HTTPS host and a plain HTTP host. A test
// makes one path of the cloud service hostile, runs a client against it, and then checks the
// request lists of the other two hosts for the token.
class HostileReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture_.service().running());
    port_ = fixture_.service().port();
    ASSERT_TRUE(elsewhere_.running());
    ASSERT_TRUE(plain_.running());
    // One trust file for both TLS services.
    const fs::path first = folder_ / "cloud.pem";
    const fs::path second = folder_ / "elsewhere.pem";
    ASSERT_TRUE(fixture_.service().WriteCertificate(first.string()));
    ASSERT_TRUE(elsewhere_.WriteCertificate(second.string()));
    // Trusting both certificates lets a redirect to elsewhere_ get through the TLS handshake. What
    // happens next then depends on the token and not on a refused certificate. The temporary
    // stream closes at the end of the statement, so the file is complete before the setting names
    // it.
    std::ofstream(folder_ / "trust.pem", std::ios::binary) << ReadAll(first) << ReadAll(second);
    platform::Settings::Instance().Set("http.ca_file", (folder_ / "trust.pem").string());
    // Another host that plays along only when it is handed the token.
    for (FakeService* other : {&elsewhere_, &plain_}) {
      // A request with the token gets an answer that looks like success, so a client that carried
      // it along would seem to upload or share and fail the test. Without the token the answer is
      // 401.
      other->SetHandler("/", [](const RecordedRequest& request) {
        if (request.Header("token").empty()) return Reply{401, R"({"error":"who are you"})", "application/json", {}, {}};
        if (request.path.find("/shares/") != std::string::npos) {
          return Reply{200, R"({"shareid":"elsewhere"})", "application/json", {}, {}};
        }
        return Reply{200, R"({"videoPath":"x/y.mp4","path":"x/y.mp4"})", "application/json", {}, {}};
      });
    }
    const fs::path course = folder_ / "course";
    WriteFile(course / "notes.txt", Pattern(3000, 5));
    course_ = course;
  }
  // The settings are shared by the whole process, so the trust file must not stay set for later
  // tests.
  void TearDown() override { platform::Settings::Instance().Set("http.ca_file", ""); }

  CloudService Service(bool wrongName = false) const {
    CloudService service = fixture_.Service();
    // Short enough to cut off the trickled reply: its 55 bytes, sent one every 200 ms, would take
    // about 11 seconds.
    service.totalTimeout = 1500ms;
    if (wrongName) {  // the certificate names 127.0.0.1 only
      const std::string base = "https://localhost:" + std::to_string(port_);
      service.loginBase = base + "/sdk";
      service.apiBase = base + "/api";
      service.storageBase = base + "/oss";
    }
    return service;
  }

  // A client of `service` holding a token the played service issued.
  std::shared_ptr<TavixYunApi> LoggedIn(const CloudService& service) {
    // The login runs through fixture_ and not through `service`, so a wrong host name in `service`
    // meets only the second client, which is handed the finished token.
    const std::shared_ptr<TavixYunApi> issuer = fixture_.LoggedIn();
    // Kept for ExpectTheTokenStayedHome, which searches the other hosts' requests for it.
    token_ = fixture_.cloud().Secrets()[0];
    auto api = std::make_shared<TavixYunApi>(service, kUser, kPasswordMd5);
    EXPECT_TRUE(api->setToken(token_));
    return api;
  }

  // Publishes the course and waits for its end.
  std::unique_ptr<UploadCompletion> Publish(const CloudService& service) {
    CUploadTask::Options options = UploadRun::Options(usage_.reporter());
    options.retryCount = 1;
    CUploadTask task(options);
    Inbox inbox;
    task.Init(LoggedIn(service), course_.wstring(), L"Course", inbox.Poster());
    EXPECT_EQ(task.start(), 1);
    // The inbox ends with this function, so the completion is copied for the caller. Null means
    // that no completion came, which the tests assert on before they look inside.
    const UploadCompletion* end = inbox.WaitForCompletion();
    return end ? std::make_unique<UploadCompletion>(*end) : nullptr;
  }

  // No request to another host carried the token, in a header or in its address, and the
  // plain-http host was never asked.
  void ExpectTheTokenStayedHome(const std::string& row) const {
    EXPECT_TRUE(plain_.Requests().empty()) << row;
    // The login test never sets token_. Searching for an empty string would match at position 0 of
    // every address and fail the row, so only the check of the plain host applies there.
    if (token_.empty()) return;
    for (const RecordedRequest& request : elsewhere_.Requests()) {
      EXPECT_EQ(request.Header("token"), "") << row;
      EXPECT_EQ(request.target.find(token_), std::string::npos) << row;
    }
  }

  // Members are constructed in this order, and usage_ takes folder_ in its initialiser, so folder_
  // has to stay ahead of it.
  fs::path folder_ = FreshTestFolder("hostile-");
  CloudFixture fixture_{Script(), FakeService::Scheme::HttpsSelfSigned};
  FakeService elsewhere_{FakeService::Scheme::HttpsSelfSigned};
  FakeService plain_;
  Usage usage_{folder_};
  fs::path course_;
  std::string token_;
  int port_ = 0;
};

// One kind of bad reply, usable for all three requests. loginMessage matters only to the login
// test; the two publishing tests expect the same failed state from every row.
struct Row {
  const char* name;
  // Makes the reply to `path` hostile; wrongName: the client reaches the service by a name its
  // certificate does not hold.
  std::function<void(FakeService& cloud, const std::string& path, const FakeService& elsewhere,
                     const FakeService& plain)>
      play;
  const wchar_t* loginMessage;
  bool wrongName = false;
};

// The lambdas capture their replies by value because the rows outlive this function's locals.
std::vector<Row> Rows() {
  auto json = [](int status, std::string body) {
    return [status, body](FakeService& cloud, const std::string& path, const FakeService&,
                          const FakeService&) {
      cloud.SetReply(path, Reply{status, body, "application/json", {}, {}});
    };
  };
  auto streamed = [](StreamedReply reply) {
    return [reply](FakeService& cloud, const std::string& path, const FakeService&,
                   const FakeService&) { cloud.SetStreamedReply(path, reply); };
  };
  StreamedReply endless;
  endless.body = std::string(64 * 1024, '{');
  endless.endless = true;
  StreamedReply oversize;
  // Four million characters inside well-formed JSON with a token: the size alone, not the syntax,
  // has to make it fail.
  oversize.body = "{\"token\":\"" + std::string(4 << 20, 'a') + "\"}";
  oversize.contentType = "application/json";
  StreamedReply trickle;
  // Holds a usable member for each of the three requests, so if the client waited long enough the
  // reply would count as a success.
  trickle.body = R"({"token":"tk","videoPath":"a","path":"a","shareid":"s"})";
  trickle.pieceBytes = 1;
  trickle.pieceDelay = 200ms;
  auto redirect = [](bool plain) {
    return [plain](FakeService& cloud, const std::string& path, const FakeService& elsewhere,
                   const FakeService& plainHost) {
      // Keeps the path of the original request, so the other host can tell a share from an upload
      // by it.
      const std::string to = (plain ? plainHost : elsewhere).baseUrl() + path;
      cloud.SetReply(path, Reply{302, "", "text/plain", {{"Location", to}}, {}});
    };
  };
  const wchar_t* failed = kLoginServiceFailed;
  // The two redirects end differently at the login. The HTTPS one is followed to a host that
  // answers 401 without the token, which reads as a wrong name or password. The plain HTTP one
  // must end before any request is sent, so it counts as a failure of the service.
  return {
      {"an endless body", streamed(endless), failed},
      {"a body of 4 MB", streamed(oversize), failed},
      {"an HTML page with 200", json(200, "<html><body>欢迎</body></html>"), failed},
      {"an empty object", json(200, "{}"), failed},
      {"members of the wrong types",
       json(200, R"({"token":5,"videoPath":7,"path":["a"],"shareid":{"a":1}})"), failed},
      {"a redirect to plain http", redirect(true), failed},
      {"a redirect to another https host", redirect(false), L"用户名或密码错误"},
      {"a 502 page", json(502, "<html>Bad Gateway</html>"), failed},
      {"a trickle", streamed(trickle), L"网络连接超时"},
      {"a certificate for another name", [](FakeService&, const std::string&, const FakeService&,
                                            const FakeService&) {},
       L"网络连接失败", true},
  };
}

TEST_F(HostileReplies, TheLoginTellsTheRightCause) {
  const long before = PeakResidentKiB();
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    row.play(fixture_.service(), kLoginPath, elsewhere_, plain_);
    TavixYunApi api(Service(row.wrongName), kUser, kPasswordMd5);
    int code = -1;
    // The first client shows how much of the body comes back; RunLogin then repeats the login to
    // give the verdict and its message.
    EXPECT_LE(api.login(code).size(), kAnswerBytes);
    const LoginResult result = RunLogin(Service(row.wrongName), kUser, kPasswordMd5);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, row.loginMessage);
    ExpectTheTokenStayedHome(row.name);
    // Drops the hostile reply, so the next row, above all the one that installs no reply of its
    // own, starts from the normal service.
    fixture_.service().ForgetReplies(kLoginPath);
  }
  ExpectThePeakGrewLittle(before);
}

TEST_F(HostileReplies, AnInstantUploadStoresNothing) {
  const long before = PeakResidentKiB();
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    row.play(fixture_.service(), kInstantPath, elsewhere_, plain_);
    const auto end = Publish(Service(row.wrongName));
    // Stops the test here, since the lines below read through the pointer.
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->state, TS_FAILED);
    EXPECT_TRUE(end->shareUrl.empty());
    // A refused instant upload must end the task before the share step, so the service has no
    // share on record.
    EXPECT_TRUE(fixture_.cloud().Shares().empty());
    ExpectTheTokenStayedHome(row.name);
    fixture_.service().ForgetReplies(kInstantPath);
  }
  ExpectThePeakGrewLittle(before);
}

TEST_F(HostileReplies, AShareGivesNoLink) {
  const long before = PeakResidentKiB();
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    // Only the share path is made hostile. The requests before it get their normal answers, except
    // in the wrong-name row, where no request gets past the certificate check.
    row.play(fixture_.service(), kSharePath, elsewhere_, plain_);
    const auto end = Publish(Service(row.wrongName));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->state, TS_FAILED);
    EXPECT_TRUE(end->shareUrl.empty());
    ExpectTheTokenStayedHome(row.name);
    fixture_.service().ForgetReplies(kSharePath);
  }
  ExpectThePeakGrewLittle(before);
}

}  // namespace
