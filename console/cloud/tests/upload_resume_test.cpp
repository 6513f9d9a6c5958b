// A file's upload after a failure: it goes on with the parts the service holds (each listed part
// checked), and the row is told of the wait, of the retries and of going on.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <thread>

#include "TestWait.h"
#include "UploadFixture.h"
#include "course/QZUtils.h"

using fakeservice::FakeService;
using fakeservice::RecordedRequest;
using fakeservice::Reply;

namespace {

constexpr char kParts[] = "/oss/upload/uploadPartObject";
constexpr char kListing[] = "/oss/upload/listPartUpload";

// How often each part index reached the service.
std::map<int, int> PartsSent(const fakeservice::FakeCloud& cloud) {
  std::map<int, int> sent;
  for (const auto& part : cloud.Parts()) ++sent[part.index];
  return sent;
}

std::string Sha1Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha1(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += FormatString("%02x", digest[i]);
  return hex;
}

bool Told(const Inbox& inbox, const std::wstring& notice, const std::wstring& reasonPart) {
  for (const auto& [n, reason] : inbox.notices()) {
    if (n == notice && reason.find(reasonPart) != std::wstring::npos) return true;
  }
  return false;
}

CUploadTask::Options PatientOptions(CLogCollect* usage) {
  CUploadTask::Options options = UploadRun::Options(usage);
  options.retryCount = 1000;
  options.retryDelay = 20ms;
  return options;
}

// The object storage goes away in the middle of a video and comes back on the same address:
// the upload goes on with the parts the service holds, the file arrives whole, and the row told
// of the wait and of going on.
TEST(UploadResume, ANetworkCutGoesOnWithThePartsHeld) {
  UploadRun run;
  fakeservice::FakeCloud& cloud = run.fixture_.cloud();
  const auto relay = [&cloud](int port) {
    auto service = std::make_unique<FakeService>(FakeService::Scheme::Http, port);
    service->SetHandler("/oss", [&cloud](const RecordedRequest& request) { return cloud.Handle(request); });
    return service;
  };
  std::unique_ptr<FakeService> storage = relay(0);
  ASSERT_TRUE(storage->running());
  const int port = storage->port();
  CloudService service = run.fixture_.Service();
  service.storageBase = storage->baseUrl() + "/oss";
  auto api = std::make_shared<TavixYunApi>(service, kUser, kPasswordMd5);
  run.fixture_.LoggedIn();
  ASSERT_TRUE(api->setToken(cloud.Secrets()[0]));

  const std::string video = Pattern(16 * kUploadBlockSize + 1000, 9);
  const fs::path clip = run.folder_ / "course" / "video.mp4";
  WriteFile(clip, video);
  CUploadTask task(PatientOptions(run.usage_.reporter()));
  task.Init(api, clip.wstring(), L"Course", run.inbox_.Poster());
  ASSERT_EQ(task.start(), 1);

  ASSERT_TRUE(testwait::Until([&] { return cloud.Parts().size() >= 6; }, 60s));
  storage.reset();  // the cut
  ASSERT_TRUE(testwait::Until([&] { return Told(run.inbox_, L"等待网络", L"网络连接失败"); }, 60s));
  const std::size_t heldAtTheCut = cloud.Parts().size();
  storage = relay(port);
  ASSERT_TRUE(storage->running());

  const UploadCompletion* end = run.inbox_.WaitForCompletion();
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->state, TS_DONE);
  EXPECT_TRUE(cloud.Violations().empty()) << cloud.Violations()[0];
  EXPECT_TRUE(Told(run.inbox_, L"", L"继续上传"));
  EXPECT_EQ(run.inbox_.notices().back(), (std::pair<std::wstring, std::wstring>{}));

  // Every part once: those held at the cut were not sent again.
  const std::map<int, int> sent = PartsSent(cloud);
  ASSERT_EQ(sent.size(), 17u);
  for (const auto& [index, times] : sent) EXPECT_EQ(times, 1) << "part " << index;
  EXPECT_GE(heldAtTheCut, 6u);
  // The parts the service made the file of are the file's own blocks.
  const auto stored = cloud.Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_FALSE(stored[0].instant);
  for (const auto& part : cloud.Parts()) {
    const std::string block = video.substr(std::size_t(part.index) * kUploadBlockSize, kUploadBlockSize);
    EXPECT_EQ(part.sha1, Sha1Hex(block)) << "part " << part.index;
  }
}

// The listing after a failed part: only a part listed by its own number, with its own size when
// a size is given, is taken as held; every other one is sent again.
TEST(UploadResume, OnlyPartsListedRightAreTakenAsHeld) {
  UploadRun run;
  const Reply played{200, "", "", {}, 0ms, true};
  for (int i = 0; i < 3; ++i) run.fixture_.service().QueueReply(kParts, played);
  run.fixture_.service().QueueReply(kParts, Reply{500, "{}", "application/json", {}, {}});
  run.fixture_.service().QueueReply(kListing, played);
  run.fixture_.service().QueueReply(
      kListing, Reply{200,
                      R"({"data":[{"partNumber":0,"size":524288},{"partNumber":1,"size":1000},)"
                      R"({"partNumber":"2"},{"partNumber":7},{"partNumber":-1},"x",)"
                      R"({"partNumber":2.5},{"number":3}]})",
                      "application/json", {}, {}});
  const fs::path clip = run.folder_ / "x" / "clip.mp4";
  WriteFile(clip, Pattern(5 * kUploadBlockSize + 77, 4));
  const UploadCompletion* end = run.Publish(clip);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->state, TS_DONE);
  EXPECT_TRUE(run.fixture_.cloud().Violations().empty());
  EXPECT_EQ(PartsSent(run.fixture_.cloud()),
            (std::map<int, int>{{0, 1}, {1, 2}, {2, 2}, {3, 1}, {4, 1}, {5, 1}}));
  // One upload: the second attempt went on with the first one's ticket.
  EXPECT_EQ(run.fixture_.service().RequestsTo("/api/upload/initUploadSignature").size(), 1u);
}

// A failing service: the first attempts only in the log, then the row says it retries and why;
// the end of the file clears it.
TEST(UploadResume, TheRowTellsTheRetriesAndWhy) {
  const struct {
    const char* name;
    Reply reply;
    std::wstring why;
  } cases[] = {
      {"502", Reply{502, "<html>Bad Gateway</html>", "text/html", {}, {}}, L"服务器异常（HTTP 502）"},
      {"200 without the paths", Reply{200, "<html>", "text/html", {}, {}}, L"服务器的回答无法识别"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadRun run;
    run.fixture_.service().SetReply("/api/upload/uploadDoesObject", c.reply);
    CUploadTask::Options options = UploadRun::Options(run.usage_.reporter());
    options.retryCount = 4;
    CUploadTask task(options);
    const fs::path clip = run.folder_ / "x" / "clip.mp4";
    WriteFile(clip, Pattern(1000, 2));
    task.Init(run.fixture_.LoggedIn(), clip.wstring(), L"Course", run.inbox_.Poster());
    ASSERT_EQ(task.start(), 1);
    const UploadCompletion* end = run.inbox_.WaitForCompletion();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->state, TS_FAILED);
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {},
        {L"重试中", L"第3次重试：" + c.why},
        {L"重试中", L"第4次重试：" + c.why},
        {},
    };
    EXPECT_EQ(run.inbox_.notices(), expected);
  }
}

}  // namespace
