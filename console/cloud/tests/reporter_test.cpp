/*
 * Drives the event reporter against a fake statistics service and a fake address lookup, and
 * follows each event from the queue to a request or to the event file. Most tests call SendThread
 * by hand, which makes one pass and returns, so requests, file and queue can be checked right
 * after it. A pass sends what the file and the queue hold; what cannot be sent goes into the file,
 * and what cannot be written stays queued. Several tests end one reporter and start another on the
 * same file, as a restart of the console would.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "CLogCollect.h"
#include "CloudState.h"
#include "FakeService.h"
#include "LogLines.h"
#include "http/online.h"
#include "platform/files.h"
#include "platform/named_lock.h"
#include "platform/settings.h"

using namespace std::chrono_literals;
using fakeservice::FakeService;
using fakeservice::Reply;
namespace fs = std::filesystem;

namespace {

// Fixed values in place of the real machine, so a whole message can be compared: 8 GiB shows up as
// "8192 MB" and 256 GiB as "256GB".
MachineFacts FixedFacts() {
  MachineFacts facts;
  facts.loginName = "teacher";
  facts.ethernetMacs = {"00-1A-2B-3C-4D-5E"};
  facts.totalMemoryBytes = 8ull << 30;
  facts.fixedDiskBytes = 256ull << 30;
  facts.cpuName = "Test CPU";
  facts.machine = "x86_64";
  facts.osName = "Debian GNU/Linux 12 (bookworm)";
  return facts;
}

// A file that does not exist gives an empty list, and a last line without a newline still counts.
std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Json::Value ParseJson(const std::string& text) {
  Json::Value root;
  std::istringstream in(text);
  // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so do not
  // compile in a function that returns one.
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr)) << text;
  return root;
}

// The message a request carried: the raw query value decoded, its final zero byte checked.
std::string MessageOf(const fakeservice::RecordedRequest& request) {
  // The ending is checked on the raw text, because after decoding it would no longer show how the
  // zero byte travelled.
  const std::string raw = request.RawParam("info");
  EXPECT_GE(raw.size(), 3u);
  EXPECT_EQ(raw.substr(raw.size() - 3), "%00") << "the encoded zero byte ends the message";
  std::string decoded = fakeservice::PercentDecode(raw);
  if (!decoded.empty() && decoded.back() == '\0') decoded.pop_back();
  return decoded;
}

// Gives each test its own folder, event file, lock name and fake service. Since the service
// outlives the reporters within a test, its request lists grow over all passes and reporters, and
// the expected counts are running totals.
class Reporter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The online flag is global and some tests leave it at 0, so every test starts from 1.
    g_bOnline = 1;
    SetCloudUserName(L"李老师");
    folder_ = fs::temp_directory_path() /
              ("cloud-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    service_.PlayStatistics();
    service_.PlayIpLookup("203.0.113.7");
  }
  void TearDown() override { fs::remove_all(folder_); }

  CLogCollect::Options OptionsFor(const std::string& base) const {
    CLogCollect::Options options;
    options.statisticsBase = CLogCollect::StatisticsBaseFor(base);
    options.ipLookupBase = service_.baseUrl();
    options.eventFilePath = eventFile();
    // Derived from the folder, which carries the test name and process id, so tests running at the
    // same time do not block each other's passes.
    options.lockName = "logcol-" + folder_.filename().string() + ".lock";
    options.period = 1h;  // passes are run by hand unless a test wants the thread
    options.connectTimeout = 1000ms;
    options.totalTimeout = 2000ms;
    options.appVersion = "1.0.0.1";
    options.readMachine = FixedFacts;
    return options;
  }
  CLogCollect::Options Options() const { return OptionsFor(service_.baseUrl()); }

  // An address where nothing listens.
  static std::string DeadAddress() {
    // The server is destroyed on return, after its address has been copied out, so the port is
    // closed when the caller uses it.
    FakeService gone;
    return gone.baseUrl();
  }

  std::string eventFile() const { return (folder_ / "logcol").string(); }

  fs::path folder_;
  FakeService service_;
};

TEST_F(Reporter, EventReachesTheServiceWithTheSpecifiedMessage) {
  const std::wstring hostile = L"课程 \"A\" \\ b\n\x01";
  CLogCollect reporter(Options());
  reporter.SetScreenSize(1920, 1080);
  reporter.AddEvent(L"videoWatch", L"观看", hostile);
  EXPECT_TRUE(service_.Requests().empty()) << "nothing is sent, nor the address looked up, before the first pass";
  reporter.SendThread();

  ASSERT_EQ(service_.RequestsTo("/IPShare/info").size(), 1u);
  const auto sent = service_.RequestsTo("/1.was");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  // Chinese travels as percent-encoded UTF-8, a blank as "+", in the raw target.
  EXPECT_NE(sent[0].target.find("%E8%A7%82%E7%9C%8B"), std::string::npos);  // 观看
  // Two layers of escaping show here: a quote first becomes backslash and quote for JSON, then
  // %5C%22 for the address. The newline arrives as %5Cu000A, not as %0A.
  EXPECT_NE(sent[0].target.find("+%5C%22A%5C%22+%5C%5C+b%5Cu000A%5Cu0001"), std::string::npos);

  const std::string message = MessageOf(sent[0]);
  const Json::Value root = ParseJson(message);
  const Json::Value& event = root["event"];
  // Id and time differ on every run, so they are taken from the message and put into the expected
  // text; everything else is compared literally.
  const std::string id = event["eventid"].asString();
  const std::string time = event["beginTime"].asString();
  const std::string expected =
      "{\"user\":{\"loginId\":\"teacher\",\"ip\":\"203.0.113.7\",\"uid\":\"00-1A-2B-3C-4D-5E\"},"
      "\"event\":{\"eventid\":\"" + id + "\",\"eventCode\":\"videoWatch\",\"eventDesc\":\"观看\","
      "\"beginTime\":\"" + time + "\",\"duration\":\"\",\"errorCode\":\"\",\"errorMsg\":\"\"},"
      "\"detail\":{\"screen\":{\"height\":\"1080\",\"width\":\"1920\"},"
      "\"terminal\":{\"os\":\"Debian GNU/Linux 12 (bookworm)\",\"deviceMac\":\"00-1A-2B-3C-4D-5E\","
      "\"totalPhy\":\"8192 MB\",\"Disk\":\"256GB\",\"cupName\":\"Test CPU\","
      "\"processType\":\"AMD X8664 Processor\"},"
      "\"app\":{\"code\":\"VOREK_PC\",\"name\":\"tavixvorek\",\"version\":\"1.0.0.1\"},"
      "\"extend\":{\"userName\":\"李老师\",\"courseName\":\"课程 \\\"A\\\" \\\\ b\\u000A\\u0001\"}}}";
  EXPECT_EQ(message, expected);
  // The hostile name stays inside its member.
  EXPECT_EQ(root["detail"]["extend"]["courseName"].asString(), "课程 \"A\" \\ b\n\x01");
  // The counts show that the hostile course name added no member at any of the three levels.
  EXPECT_EQ(root.getMemberNames().size(), 3u);
  EXPECT_EQ(root["detail"].getMemberNames().size(), 4u);
  EXPECT_EQ(root["event"].getMemberNames().size(), 7u);
  EXPECT_FALSE(fs::exists(eventFile()));

  // Takes the course, the error code and the error text; the event code and its description are
  // filled in by the method.
  reporter.AddUploadEvent(L"数学", L"3", L"网络连接超时");
  reporter.SendThread();
  EXPECT_EQ(service_.RequestsTo("/IPShare/info").size(), 1u) << "the system information is collected once";
  const auto upload = service_.RequestsTo("/1.was");
  // The list still holds the first pass's request, so the new one is at index 1.
  ASSERT_EQ(upload.size(), 2u);
  const Json::Value second = ParseJson(MessageOf(upload[1]));
  EXPECT_EQ(second["event"]["eventCode"].asString(), "upload");
  EXPECT_EQ(second["event"]["eventDesc"].asString(), "上传");
  EXPECT_EQ(second["event"]["errorCode"].asString(), "3");
  EXPECT_EQ(second["event"]["errorMsg"].asString(), "网络连接超时");
  EXPECT_EQ(second["detail"]["extend"]["courseName"].asString(), "数学");
  EXPECT_NE(second["event"]["eventid"].asString(), id);
  EXPECT_EQ(g_bOnline, 1);
}

TEST_F(Reporter, EmptyCodeQueuesNothing) {
  CLogCollect reporter(Options());
  reporter.AddEvent(L"", L"x", L"y");
  EXPECT_EQ(reporter.queuedCount(), 0u);
}

TEST_F(Reporter, OfflineEventsAreKeptAndSentOnTheNextPass) {
  {
    // Only the statistics address is dead here; the address lookup still works.
    CLogCollect reporter(OptionsFor(DeadAddress()));
    reporter.AddEvent(L"appStart", L"start", L"");
    reporter.AddEvent(L"Rename", L"重命名", L"新 课");
    reporter.SendThread();
    EXPECT_EQ(g_bOnline, 1) << "only a failed transfer marks the console offline";
    EXPECT_EQ(reporter.queuedCount(), 0u);
    const auto lines = FileLines(eventFile());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("{\"event\":{\"eventid\":", 0), 0u);
    // courseName ahead of userName is the offline form, used when the service could not be reached
    // at all. An event that was tried and failed is stored in the write-back form instead.
    EXPECT_NE(lines[1].find("\"courseName\":\"新 课\",\"userName\":\"李老师\""), std::string::npos);
  }
  EXPECT_TRUE(service_.RequestsTo("/1.was").empty());

  CLogCollect reporter(Options());
  reporter.SendThread();
  const auto sent = service_.RequestsTo("/1.was");
  // Both come out of the file in the order they were queued, and the new reporter had no event of
  // its own.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(ParseJson(MessageOf(sent[0]))["event"]["eventCode"].asString(), "appStart");
  EXPECT_EQ(ParseJson(MessageOf(sent[1]))["detail"]["extend"]["courseName"].asString(), "新 课");
  EXPECT_NE(sent[1].target.find("%E6%96%B0+%E8%AF%BE"), std::string::npos);  // "新 课"
  EXPECT_FALSE(fs::exists(eventFile())) << "removed once everything in it was sent";
}

// Offline for long: the file holds user and course names, so only its owner reads it, and it
// keeps the newest events, the dropped ones counted in the log.
TEST_F(Reporter, TheEventFileIsPrivateAndKeepsTheNewest) {
  // The file exists before the reporter starts, so the private mode has to be set on an existing
  // file too, not just on a newly created one.
  std::ofstream(eventFile(), std::ios::binary) << "";
  fs::permissions(eventFile(), fs::perms(0644));  // as an older console left it
  LogLines log;
  auto options = OptionsFor(DeadAddress());
  options.maxEventsInFile = 5;
  {
    CLogCollect offline(options);
    // The first pass writes courses 0 to 3. The second adds 4 to 7, which makes eight for a limit
    // of five, so 0 to 2 are dropped. The exit appends course 8 as a sixth and drops course 3,
    // leaving 4 to 8. That gives the two log lines checked below, one for 3 and one for 1.
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < 4; ++i) {
        offline.AddEvent(L"Rename", L"重命名", L"课 " + std::to_wstring(pass * 4 + i));
      }
      offline.SendThread();
      EXPECT_EQ(fs::status(eventFile()).permissions(), fs::perms(0600)) << pass;
    }
    offline.AddEvent(L"appEnd", L"end", L"课 8");
  }  // the exit appends the last one
  const auto lines = FileLines(eventFile());
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(lines[i].find("\"courseName\":\"课 " + std::to_string(i + 4) + "\""), std::string::npos)
        << lines[i];
  }
  EXPECT_EQ(fs::status(eventFile()).permissions(), fs::perms(0600));
  EXPECT_EQ(log.Count("the 3 oldest were dropped"), 1u);
  EXPECT_EQ(log.Count("the 1 oldest were dropped"), 1u);
}

TEST_F(Reporter, ErrorStatusWritesTheEventBack) {
  service_.SetReply("/1.was", Reply{500, "", "text/plain", {}, {}});
  CLogCollect reporter(Options());
  reporter.AddEvent(L"delete", L"删除", L"物理");
  reporter.SendThread();
  ASSERT_EQ(service_.RequestsTo("/1.was").size(), 1u);
  auto lines = FileLines(eventFile());
  ASSERT_EQ(lines.size(), 1u);
  // userName ahead of courseName at the very end tells this form from the offline one.
  EXPECT_NE(lines[0].find("\"errorMsg\":\"\",\"userName\":\"李老师\",\"courseName\":\"物理\"}}"),
            std::string::npos)
      << "write-back form";
  EXPECT_EQ(g_bOnline, 1) << "the service answered";

  service_.PlayStatistics(200);
  reporter.SendThread();
  const auto sent = service_.RequestsTo("/1.was");
  ASSERT_EQ(sent.size(), 2u);
  // Id and begin time are read back from the file and not made anew, so the service can recognise
  // the repeated event.
  EXPECT_EQ(sent[1].target, sent[0].target) << "the same event, byte for byte";
  EXPECT_FALSE(fs::exists(eventFile()));
}

TEST_F(Reporter, TransferFailureMarksOfflineAndKeepsTheEvents) {
  // The reply comes after 5 seconds and the client gives up after half a second, so the request
  // arrives but the transfer fails. That, unlike an error status, sets the online flag to 0.
  service_.SetReply("/1.was", Reply{200, "", "text/plain", {}, 5000ms});
  auto options = Options();
  options.totalTimeout = 500ms;  // the service is slower than that
  CLogCollect reporter(options);
  reporter.AddEvent(L"share", L"分享", L"a");
  reporter.AddEvent(L"share", L"分享", L"b");
  reporter.SendThread();
  EXPECT_EQ(g_bOnline, 0);
  EXPECT_EQ(service_.RequestsTo("/1.was").size(), 2u) << "every event gets its own try";
  const auto lines = FileLines(eventFile());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"courseName\":\"a\"}}"), std::string::npos) << "write-back form";
  EXPECT_NE(lines[1].find("\"courseName\":\"b\"}}"), std::string::npos);
}

TEST_F(Reporter, BrokenLinesAreSkippedAndTheRestIsSent) {
  LogEvent first;
  first.eventid = L"FIRST";
  first.eventCode = L"login";
  first.eventDesc = L"登录";
  LogEvent second = first;
  second.eventid = L"SECOND";
  {
    std::ofstream out(eventFile(), std::ios::binary);
    // Four lines: a good one with a CRLF ending, one cut off inside a string, one that is whole
    // JSON but lacks members, and a good one in the write-back form. The two good ones must be
    // sent in file order.
    out << OfflineLine(first) << "\r\n"
        << "{\"event\":{\"eventid\":\"half-writ\n"
        << "{\"event\":{\"eventid\":\"X\",\"eventCode\":\"login\"}}\n"
        << WriteBackLine(second) << "\n";
  }
  CLogCollect reporter(Options());
  reporter.SendThread();
  const auto sent = service_.RequestsTo("/1.was");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(ParseJson(MessageOf(sent[0]))["event"]["eventid"].asString(), "FIRST");
  EXPECT_EQ(ParseJson(MessageOf(sent[1]))["event"]["eventid"].asString(), "SECOND");
  EXPECT_FALSE(fs::exists(eventFile()));
  bool keptAside = false;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    // Only the start of the name is compared; the rest is left open.
    keptAside |= entry.path().filename().string().rfind("logcol.broken-", 0) == 0;
  }
  EXPECT_TRUE(keptAside) << "the file with the bad lines is copied aside first";
}

TEST_F(Reporter, AnEventAppendedAfterAHalfWrittenLineIsKept) {
  LogEvent first;
  first.eventid = L"FIRST";
  first.eventCode = L"login";
  {
    std::ofstream out(eventFile(), std::ios::binary);
    // The torn line has no newline. Text appended straight after it would become part of the
    // broken line and be lost with it, so a line break has to come in between.
    out << OfflineLine(first) << "\n{\"event\":{\"eventid\":\"torn";  // the disk filled up
  }
  {
    CLogCollect offline(OptionsFor(DeadAddress()));
    offline.AddEvent(L"share", L"分享", L"after");
    offline.SendThread();
  }
  CLogCollect reporter(Options());
  reporter.SendThread();
  const auto sent = service_.RequestsTo("/1.was");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(ParseJson(MessageOf(sent[0]))["event"]["eventid"].asString(), "FIRST");
  EXPECT_EQ(ParseJson(MessageOf(sent[1]))["detail"]["extend"]["courseName"].asString(), "after");
}

TEST_F(Reporter, EventsThatCannotBeWrittenWaitInMemory) {
  // A folder in the file's place makes both reading and writing fail, even for a user whom file
  // permissions would not stop.
  fs::create_directories(eventFile());  // neither readable nor writable as a file
  {
    CLogCollect offline(OptionsFor(DeadAddress()));
    offline.AddEvent(L"login", L"登录", L"");
    offline.SendThread();
    // The event stays queued, but only in this reporter's memory: the one created below does not
    // get it.
    EXPECT_EQ(offline.queuedCount(), 1u);
  }
  service_.SetReply("/1.was", Reply{500, "", "text/plain", {}, {}});
  CLogCollect reporter(Options());
  reporter.AddEvent(L"login", L"登录", L"");
  reporter.SendThread();
  EXPECT_EQ(reporter.queuedCount(), 1u) << "not sent and not written: queued again";
  service_.PlayStatistics();
  reporter.SendThread();
  EXPECT_EQ(reporter.queuedCount(), 0u);
  // One event, tried twice: first answered with 500, then accepted.
  EXPECT_EQ(service_.RequestsTo("/1.was").size(), 2u);
  EXPECT_TRUE(fs::is_directory(eventFile())) << "an unreadable file is never replaced";
}

TEST_F(Reporter, EventsBeyondOnePassStayInTheFile) {
  {
    std::ofstream out(eventFile(), std::ios::binary);
    for (int i = 0; i < 5; ++i) {
      LogEvent event;
      event.eventid = L"E" + std::to_wstring(i);
      event.eventCode = L"hotKey";
      out << OfflineLine(event) << "\n";
    }
  }
  auto options = Options();
  // Another line is read while 0, 1 or 2 events are held, so the first pass takes three, E0 to E2,
  // and leaves E3 and E4 in the file. The second pass takes those two, five requests in total.
  options.maxEventsPerRun = 2;
  CLogCollect reporter(options);
  reporter.SendThread();
  EXPECT_EQ(service_.RequestsTo("/1.was").size(), 3u);  // read while no more than two are held
  const auto lines = FileLines(eventFile());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"E3\""), std::string::npos);
  reporter.SendThread();
  EXPECT_EQ(service_.RequestsTo("/1.was").size(), 5u);
  EXPECT_FALSE(fs::exists(eventFile()));
}

TEST_F(Reporter, ExitAbortsAStalledSenderAndKeepsEveryEvent) {
  service_.SetReply("/1.was", Reply{200, "", "text/plain", {}, 20000ms});
  auto options = Options();
  // This test uses the reporter's own thread, so the period is short enough for a pass to begin at
  // once.
  options.period = 20ms;
  options.totalTimeout = 30000ms;  // only the abort can end the transfer in time
  {
    CLogCollect reporter(options);
    reporter.Start();
    reporter.AddEvent(L"hotKey", L"快捷键", L"F9");
    // Makes sure the first event is in flight before the next is queued and the shutdown begins.
    // Otherwise there might be no transfer to abort.
    ASSERT_TRUE(service_.WaitForRequests(1, 5000ms, "/1.was")) << "the sender runs on its own thread";
    reporter.AddEvent(L"appEnd", L"end", L"");
    const auto start = std::chrono::steady_clock::now();
    reporter.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
    // After the exit: straight to the file.
    reporter.AddEvent(L"loginOut", L"注销", L"李老师");
    reporter.AddUploadEvent(L"数学", L"", L"");
  }
  const auto lines = FileLines(eventFile());
  // The aborted event comes first, then the one still queued, then the two added after the
  // shutdown, so the order of the calls is kept.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("\"F9\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"appEnd\""), std::string::npos);
  EXPECT_NE(lines[2].find("\"loginOut\""), std::string::npos);
  EXPECT_NE(lines[3].find("\"upload\""), std::string::npos);
  EXPECT_EQ(g_bOnline, 1) << "an abort is not a failure of the service";

  // The next start sends them.
  service_.PlayStatistics();
  CLogCollect next(Options());
  next.SendThread();
  // The aborted request was already recorded by the service, and the four from the file follow it.
  EXPECT_EQ(service_.RequestsTo("/1.was").size(), 5u);
  EXPECT_FALSE(fs::exists(eventFile()));
}

TEST_F(Reporter, OneSenderAtATime) {
  const auto options = Options();
  CLogCollect reporter(options);
  reporter.AddEvent(L"login", L"登录", L"");
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread other([&] {
    // A second lock object with the same name, held by another thread, plays another console. The
    // same thread that took the lock also releases it.
    platform::NamedLock lock(options.lockName);
    held = lock.TryLock();
    while (!release) std::this_thread::sleep_for(5ms);
    if (held) lock.Unlock();
  });
  while (!held) std::this_thread::sleep_for(5ms);
  // Has to return without waiting for the lock: the other thread gives it up only after `release`
  // is set below, so a waiting pass would hang the test.
  reporter.SendThread();
  EXPECT_EQ(reporter.queuedCount(), 1u) << "the queue waits for the next pass";
  EXPECT_TRUE(service_.Requests().empty());
  // Must come before the join, which would otherwise wait for a thread that never ends.
  release = true;
  other.join();
  reporter.SendThread();
  EXPECT_EQ(service_.RequestsTo("/1.was").size(), 1u);
}

TEST_F(Reporter, EmptyEndpointSwitchesReportingOff) {
  // With an empty base every call is still allowed but has no effect: nothing is queued, sent or
  // written.
  CLogCollect reporter(OptionsFor(""));
  EXPECT_FALSE(reporter.reportingOn());
  reporter.AddEvent(L"appStart", L"start", L"");
  reporter.Start();
  reporter.SendThread();
  reporter.Shutdown();
  EXPECT_EQ(reporter.queuedCount(), 0u);
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_FALSE(fs::exists(eventFile()));

  auto& settings = platform::Settings::Instance();
  // The default has to be read before the first Set. After that, a trailing slash in the setting
  // is not doubled in the address, and a setting that is present but empty switches reporting off
  // instead of bringing the default back.
  EXPECT_EQ(CLogCollect::Options::FromSettings().statisticsBase,
            "https://stats.tavix.example/1.was?info=");
  settings.Set("statistics.endpoint", "http://127.0.0.1:9/");
  EXPECT_EQ(CLogCollect::Options::FromSettings().statisticsBase, "http://127.0.0.1:9/1.was?info=");
  settings.Set("statistics.endpoint", "");
  EXPECT_EQ(CLogCollect::Options::FromSettings().statisticsBase, "");
}

TEST_F(Reporter, UnknownPublicAddressFallsBack) {
  service_.SetReply("/IPShare/info", Reply{404, "", "text/plain", {}, {}});
  {
    CLogCollect reporter(Options());
    reporter.AddEvent(L"appStart", L"start", L"");
    reporter.SendThread();
    const auto sent = service_.RequestsTo("/1.was");
    ASSERT_EQ(sent.size(), 1u);
    // The failed lookup does not hold the event back; it goes out with the loopback address.
    EXPECT_EQ(ParseJson(MessageOf(sent[0]))["user"]["ip"].asString(), "127.0.0.1");
    EXPECT_EQ(g_bOnline, 1) << "the lookup service answered";
  }
  auto options = Options();
  options.ipLookupBase = DeadAddress();
  // A new reporter is needed, because the system information, the address included, is collected
  // once and kept.
  CLogCollect reporter(options);
  reporter.AddEvent(L"appStart", L"start", L"");
  reporter.SendThread();
  const auto sent = service_.RequestsTo("/1.was");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(ParseJson(MessageOf(sent[1]))["user"]["ip"].asString(), "127.0.0.1");
  EXPECT_EQ(g_bOnline, 0) << "the lookup could not reach its server";
}

}  // namespace
