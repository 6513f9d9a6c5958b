#include "PackageDownload.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "platform/bus/window.h"
#include "platform/files.h"
#include "service_fixture.h"

using namespace std::chrono_literals;
using fakeservice::FakeService;
using fakeservice::Reply;
using fakeservice::StreamedReply;
namespace bus = platform::bus;

namespace {

constexpr long kFinished = -1;

// The download window's part: a message window that records what the worker posts, in order.
class Recorder {
 public:
  Recorder() {
    window_.SetHandler(WM_DOWNLOAD_PROGRESS, [this](bus::WParam w, bus::LParam l) {
      events_.push_back(static_cast<long>(w));
      if (w == kDownloadFailed) {
        failure_ = static_cast<DownloadFailure>(l);
        loop_.quit();
      }
      return 0;
    });
    window_.SetHandler(WM_DOWNLOAD_FINISH, [this](bus::WParam, bus::LParam) {
      events_.push_back(kFinished);
      loop_.quit();
      return 0;
    });
  }
  bus::WindowId id() const { return window_.id(); }
  // Runs the messages until the download ended (a safety bound keeps a broken test finite).
  const std::vector<long>& WaitForEnd() {
    QTimer::singleShot(30000, &loop_, &QEventLoop::quit);
    loop_.exec();
    return events_;
  }
  const std::vector<long>& Events() {
    QCoreApplication::processEvents();
    return events_;
  }
  DownloadFailure failure() const { return failure_; }

 private:
  bus::Window window_;
  QEventLoop loop_;
  std::vector<long> events_;
  DownloadFailure failure_ = DownloadFailure::kOther;
};

class PackageDownloadTest : public TrustedServiceTest {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "updater_download_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
};

std::string NameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

TEST_F(PackageDownloadTest, DownloadsFromTheServiceOrReportsWhyNot) {
  const std::string body = Body(300 * 1024);
  StreamedReply withLength;
  withLength.body = body;
  withLength.pieceBytes = 32 * 1024;
  withLength.pieceDelay = 10ms;  // trickling, so the percentage moves
  StreamedReply chunked = withLength;
  chunked.announceLength = false;
  StreamedReply shortBody = withLength;
  shortBody.sendBytes = body.size() / 2;
  StreamedReply empty;
  StreamedReply trickle;  // 20 bytes a second: hours for a real package
  trickle.body = Body(100 * 1024);
  trickle.pieceBytes = 1;
  trickle.pieceDelay = 50ms;
  DownloadLimits small;
  small.maxBytes = 10000;
  DownloadLimits floor;  // 1 KiB/s over a second instead of a minute
  floor.rateWindow = 1s;

  struct Case {
    const char* what;
    std::function<std::string()> serve;  // sets the replies up, gives the address
    DownloadLimits limits;
    bool succeeds;
    std::string name;  // of the file on success
    DownloadFailure failure = DownloadFailure::kOther;  // otherwise
  };
  const Case cases[] = {
      {"200 with a length",
       [&] {
         tls_.SetStreamedReply("/pkg/vorek-2.1.zip", withLength);
         return tls_.baseUrl() + "/pkg/vorek-2.1.zip";
       },
       {}, true, "vorek-2.1.zip"},
      {"no length",
       [&] {
         tls_.SetStreamedReply("/pkg/chunked.zip", chunked);
         return tls_.baseUrl() + "/pkg/chunked.zip";
       },
       {}, true, "chunked.zip"},
      {"302 to https keeps the first name",
       [&] {
         tls_.SetReply("/pkg/latest.zip",
                       Reply{302, "", "text/plain", {{"Location", tls_.baseUrl() + "/files/real-2.1.zip"}}, {}});
         tls_.SetStreamedReply("/files/real-2.1.zip", withLength);
         return tls_.baseUrl() + "/pkg/latest.zip";
       },
       {}, true, "latest.zip"},
      {"query and fragment",
       [&] {
         tls_.SetStreamedReply("/pkg/update.zip", withLength);
         return tls_.baseUrl() + "/pkg/update.zip?token=a/b.zip#part";
       },
       {}, true, "update.zip"},
      {"404", [&] { return tls_.baseUrl() + "/pkg/missing.zip"; }, {}, false, ""},
      {"500",
       [&] {
         tls_.SetReply("/pkg/broken.zip", Reply{500, "broken", "text/plain", {}, {}});
         return tls_.baseUrl() + "/pkg/broken.zip";
       },
       {}, false, ""},
      {"redirect to http",
       [&] {
         plain_.SetStreamedReply("/pkg/insecure.zip", withLength);
         tls_.SetReply("/pkg/insecure.zip",
                       Reply{302, "", "text/plain", {{"Location", plain_.baseUrl() + "/pkg/insecure.zip"}}, {}});
         return tls_.baseUrl() + "/pkg/insecure.zip";
       },
       {}, false, "", DownloadFailure::kRefused},
      {"shorter than its length",
       [&] {
         tls_.SetStreamedReply("/pkg/short.zip", shortBody);
         return tls_.baseUrl() + "/pkg/short.zip";
       },
       {}, false, "", DownloadFailure::kCutShort},
      {"another host's name",
       [&] {
         tls_.SetStreamedReply("/pkg/other.zip", withLength);
         return "https://localhost:" + std::to_string(tls_.port()) + "/pkg/other.zip";
       },
       {}, false, "", DownloadFailure::kTls},
      {"an empty body",
       [&] {
         tls_.SetStreamedReply("/pkg/empty.zip", empty);
         return tls_.baseUrl() + "/pkg/empty.zip";
       },
       {}, false, ""},
      {"larger than allowed, announced",
       [&] {
         tls_.SetStreamedReply("/pkg/big.zip", withLength);
         return tls_.baseUrl() + "/pkg/big.zip";
       },
       small, false, ""},
      {"larger than allowed, unannounced",
       [&] {
         tls_.SetStreamedReply("/pkg/big-chunked.zip", chunked);
         return tls_.baseUrl() + "/pkg/big-chunked.zip";
       },
       small, false, ""},
      {"above the rate floor",
       [&] {
         tls_.SetStreamedReply("/pkg/fast.zip", withLength);
         return tls_.baseUrl() + "/pkg/fast.zip";
       },
       floor, true, "fast.zip"},
      {"under the rate floor",
       [&] {
         tls_.SetStreamedReply("/pkg/trickle.zip", trickle);
         return tls_.baseUrl() + "/pkg/trickle.zip";
       },
       floor, false, "", DownloadFailure::kTooSlow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    PackageDownload download(recorder.id(), c.limits);
    ASSERT_EQ(download.StartDownload(c.serve()), PackageDownload::Start::kStarted);
    const std::vector<long>& events = recorder.WaitForEnd();
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(download.Busy());
    if (!c.succeeds) {
      EXPECT_EQ(events.back(), long(kDownloadFailed));
      EXPECT_EQ(recorder.failure(), c.failure);
      EXPECT_EQ(std::count(events.begin(), events.end(), kFinished), 0);
      continue;
    }
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], 100);
    EXPECT_EQ(events.back(), kFinished);
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end() - 1));
    EXPECT_EQ(NameOf(download.FilePath()), c.name);
    EXPECT_EQ(platform::ReadFile(download.FilePath()), body);
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(download.FilePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(fs::path(download.FilePath()).parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
  }
  EXPECT_TRUE(plain_.Requests().empty()) << "the plain service was asked";
}

TEST_F(PackageDownloadTest, TheBarShowsNothingUntilTheEndWithoutALengthAndMovesWithOne) {
  StreamedReply reply;
  reply.body = Body(256 * 1024);
  reply.pieceBytes = 16 * 1024;
  reply.pieceDelay = 20ms;
  tls_.SetStreamedReply("/with-length.zip", reply);
  reply.announceLength = false;
  tls_.SetStreamedReply("/without.zip", reply);

  Recorder without;
  PackageDownload a(without.id(), {});
  ASSERT_EQ(a.StartDownload(tls_.baseUrl() + "/without.zip"), PackageDownload::Start::kStarted);
  EXPECT_EQ(without.WaitForEnd(), (std::vector<long>{0, 100, kFinished}));

  Recorder with;
  PackageDownload b(with.id(), {});
  ASSERT_EQ(b.StartDownload(tls_.baseUrl() + "/with-length.zip"), PackageDownload::Start::kStarted);
  const std::vector<long>& events = with.WaitForEnd();
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](long p) { return p > 0 && p < 100; }));
}

TEST_F(PackageDownloadTest, AddressesThatMayNotBeFetchedAreNeverAsked) {
  struct Case {
    std::string url;
    PackageDownload::Start start;
  };
  const Case cases[] = {
      {"", PackageDownload::Start::kNoAddress},
      {plain_.baseUrl() + "/pkg/a.zip", PackageDownload::Start::kRefused},
      {"ftp://127.0.0.1/a.zip", PackageDownload::Start::kRefused},
      {tls_.baseUrl() + "/pkg/a%2Fb.zip", PackageDownload::Start::kCannotWrite},
      {tls_.baseUrl() + "/pkg/", PackageDownload::Start::kCannotWrite},
      {tls_.baseUrl() + "/pkg/..", PackageDownload::Start::kCannotWrite},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    PackageDownload download(recorder.id(), {});
    EXPECT_EQ(download.StartDownload(c.url), c.start) << c.url;
    EXPECT_FALSE(download.Busy()) << c.url;
    EXPECT_TRUE(recorder.Events().empty()) << c.url;
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(tls_.Requests().empty());
  EXPECT_TRUE(plain_.Requests().empty());
}

TEST_F(PackageDownloadTest, AStalledLinkEndsAtTheStallLimitOrAtOnceOnAQuit) {
  StreamedReply stalling;
  stalling.body = Body(100 * 1024);
  stalling.stallAfter = 20 * 1024;
  tls_.SetStreamedReply("/stall.zip", stalling);
  StreamedReply silent = stalling;
  silent.stallAfter = 0;
  tls_.SetStreamedReply("/silent.zip", silent);

  DownloadLimits shortStall;
  shortStall.stall = 1s;
  // Cut off half-way is told as a download cut short; a server that never sends a byte is not.
  for (const auto& [path, failure] : {std::pair{"/stall.zip", DownloadFailure::kCutShort},
                                      std::pair{"/silent.zip", DownloadFailure::kOther}}) {
    SCOPED_TRACE(path);
    Recorder limited;
    PackageDownload stalled(limited.id(), shortStall);
    ASSERT_EQ(stalled.StartDownload(tls_.baseUrl() + path), PackageDownload::Start::kStarted);
    EXPECT_EQ(limited.WaitForEnd().back(), long(kDownloadFailed));
    EXPECT_EQ(limited.failure(), failure);
  }

  Recorder quitting;
  PackageDownload quit(quitting.id(), {});  // the stall limit of 60 s never comes into it
  ASSERT_EQ(quit.StartDownload(tls_.baseUrl() + "/stall.zip"), PackageDownload::Start::kStarted);
  ASSERT_TRUE(tls_.WaitForRequests(2, 10s, "/stall.zip"));
  std::this_thread::sleep_for(200ms);  // into the stall
  const auto start = std::chrono::steady_clock::now();
  quit.Quit();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(quit.Busy());
  const std::vector<long>& events = quitting.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), kFinished), 0);
}
