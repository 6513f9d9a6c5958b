// The update check against the fake update page: the version compare, the reply's members, the
// hand-off as PatchFetch reads it, PatchFetch's start and the failures that mark us offline.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "updatecheck/CheckUpdate.h"
#include "updatecheck/FailedUpdate.h"
#include "FakeService.h"
#include "HandOff.h"
#include "TestFolder.h"
#include "http/online.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/text.h"

using fakeservice::Reply;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kPage = "/cms/qolmu/index.htm";

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    g_bOnline = 1;
    const std::string ca = FreshTestFolder("update_ca_").string() + "/ca.pem";
    ASSERT_TRUE(service_.WriteCertificate(ca));
    platform::Settings::Instance().Set("http.ca_file", ca);
  }
  void TearDown() override {
    g_bOnline = 1;
    platform::Settings::Instance().Set("http.ca_file", "");
  }
  int Check(CCheckUpdate& check, const std::string& body) {
    service_.SetReply(kPage, Reply{200, body, "application/json", {}, {}});
    return check._CheckUpdate(service_.baseUrl() + kPage);
  }
  // A launcher that only records what it was asked to start.
  CCheckUpdate::Launcher Recorder(bool starts = true) {
    return [this, starts](const std::string& program, const std::vector<std::string>& args) {
      started_.push_back({program, args});
      return starts;
    };
  }
  fakeservice::FakeService service_{fakeservice::FakeService::Scheme::HttpsSelfSigned};
  std::vector<std::pair<std::string, std::vector<std::string>>> started_;
};

TEST(UpdateVersions, AreComparedAsNumbersFieldByField) {
  const struct {
    const char* server;
    const char* own;
    bool newer;
  } cases[] = {
      {"1.2.10.0", "1.2.9.0", true},
      {"1.3.0.0", "1.2.9.9", true},
      {"1.2.9.0", "1.2.9.0", false},
      {"2.0", "2.0.0.0", false},
      {"2.0.0.1", "2.0", true},
      {"1.2.9.0", "1.2.10.0", false},
      {"", "1.0.0.0", false},
      {"1.x.0.0", "1.0.0.0", false},
      {"1..0", "1.0.0.0", false},
      {"99999999999999999999", "1.0.0.0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsNewerVersion(c.server, c.own), c.newer) << c.server << " against " << c.own;
}

TEST(UpdateDescs, SplitAtTheFirstTwoMarksWithNothingCut) {
  const struct {
    const wchar_t* desc;
    UpdateDesc parts;
  } cases[] = {
      {L"2016-01-05$$2.1.0.5$$Fixed A||Fixed B", {L"2016-01-05", L"2.1.0.5", L"Fixed A||Fixed B"}},
      {L"2016-01-05$$2.1.0.5$$a$$b", {L"2016-01-05", L"2.1.0.5", L"a$$b"}},
      {L"2016-01-05$$2.1.0.5", {L"2016-01-05", L"2.1.0.5", L""}},
      {L"only a date", {L"only a date", L"", L""}},
      {L"", {L"", L"", L""}},
      {L"$$$$", {L"", L"", L""}},
  };
  for (const auto& c : cases) {
    const UpdateDesc parts = SplitUpdateDesc(c.desc);
    EXPECT_EQ(parts.date, c.parts.date) << c.desc;
    EXPECT_EQ(parts.version, c.parts.version) << c.desc;
    EXPECT_EQ(parts.changeLog, c.parts.changeLog) << c.desc;
  }
}

TEST_F(UpdateCheck, RepliesDecideAndTheirMembersAreReadAsTexts) {
  const struct {
    const char* own;
    const char* body;
    int needed;
    int enforce;
  } cases[] = {
      {"1.2.9.0", R"({"curAppVersion":"1.2.10.0"})", 1, 0},
      {"1.2.9.9", R"({"curAppVersion":"1.3.0.0","enforeUpdate":"1"})", 1, 1},
      {"1.2.9.0", R"({"curAppVersion":"1.2.9.0"})", 0, 0},
      {"2.0.0.0", R"({"curAppVersion":"2.0"})", 0, 0},
      {"1.0.0.0", R"({"curAppVersion":"2.0","enforeUpdate":"0"})", 1, 1},
      {"1.0.0.0", R"({"curAppVersion":"2.0","enforeUpdate":"false"})", 1, 1},
      {"1.0.0.0", R"({"curAppVersion":"2.0","enforeUpdate":""})", 1, 0},
      {"1.0.0.0", R"({"curAppVersion":"2.0","enforeUpdate":{"a":1}})", 1, 0},
      {"1.0.0.0", R"({"curAppVersion":["2.0"]})", 0, 0},
      {"1.0.0.0", R"({"enforeUpdate":"1"})", 0, 1},
      {"1.0.0.0", R"(["curAppVersion","2.0"])", 0, 0},
      {"1.0.0.0", "not json", 0, 0},
  };
  for (const auto& c : cases) {
    CCheckUpdate check(c.own);
    EXPECT_EQ(Check(check, c.body), c.needed) << c.body;
    EXPECT_EQ(check.enforce, c.enforce) << c.body;
  }
  CCheckUpdate check("1.0.0.0");
  Check(check, R"({"curAppVersion":"2.0","apkUrl":"https://x.example/p.zip","appSize":12,)"
               R"("desc":"d$$v$$l","isImportant":"y"})");
  EXPECT_EQ(check.apkUrl, L"https://x.example/p.zip");
  EXPECT_EQ(check.appSize, L"12");
  EXPECT_EQ(check.desc, L"d$$v$$l");
  EXPECT_EQ(check.important, 1);
  EXPECT_EQ(g_bOnline, 1);
}

TEST_F(UpdateCheck, TheHandOffReadsBackThroughPatchFetchsReader) {
  CCheckUpdate check("1.0.0.0");
  ASSERT_EQ(Check(check, R"({"curAppVersion":"2.0","apkUrl":"https://x.example/a?b=1&c=2",)"
                         R"("appSize":"5 MB","enforeUpdate":"1",)"
                         R"("desc":"2016-01-05$$2.1.0.5$$Fixed </desc><url>x||\"B\" & 'C'"})"),
            1);
  ASSERT_EQ(check.StartPatchFetch("/opt/tavix/PatchFetch", "/opt/tavix/StudioConsole", Recorder()), 1);
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].first, "/opt/tavix/PatchFetch");
  ASSERT_EQ(started_[0].second.size(), 1u);  // one argument, no shell
  const std::string& handoff = started_[0].second[0];
  EXPECT_EQ(handoff.front(), '<');  // no enclosing quotes
  EXPECT_NE(handoff.find("&lt;/desc&gt;&lt;url&gt;x"), std::string::npos) << handoff;

  const std::optional<UpdInfo> info = ParseCmdLine(platform::FromUtf8(handoff));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, L"Vorek专业版");
  EXPECT_EQ(info->version, L"2.1.0.5");
  EXPECT_EQ(info->time, L"2016-01-05");
  EXPECT_EQ(info->size, L"5 MB");
  EXPECT_EQ(info->desc, L"Fixed </desc><url>x\n\"B\" & 'C'");
  EXPECT_EQ(info->url, L"https://x.example/a?b=1&c=2");
  EXPECT_EQ(info->exepath, L"/opt/tavix/StudioConsole");
  EXPECT_TRUE(info->is_force);
}

TEST_F(UpdateCheck, ACompulsoryUpdateClosesTheConsoleOnlyWhenPatchFetchStarted) {
  const fs::path folder = FreshTestFolder("update_");
  const fs::path stub = folder / "PatchFetch";
  const fs::path record = folder / "record";
  std::ofstream(stub) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" >\"" << record.string() << "\"\n";
  fs::permissions(stub, fs::perms::owner_all);
  auto launch = [](const std::string& program, const std::vector<std::string>& args) {
    platform::ChildProcess child = platform::ChildProcess::Start(program, args);
    if (child.started()) child.Wait(10s);
    return child.started();
  };
  for (bool compulsory : {true, false}) {
    CCheckUpdate check("1.0.0.0");
    Check(check, compulsory ? R"({"curAppVersion":"2.0","enforeUpdate":"1","desc":"d$$v$$a b"})"
                            : R"({"curAppVersion":"2.0","desc":"d$$v$$a b"})");
    fs::remove(record);
    EXPECT_EQ(check.StartPatchFetch(stub.string(), "/x/StudioConsole", launch), compulsory ? 1 : 0);
    std::ifstream in(record);
    std::string count, argument;
    std::getline(in, count);
    std::getline(in, argument);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, platform::ToUtf8(check.HandOffText("/x/StudioConsole", compulsory)));
    // Missing: the console stays.
    EXPECT_EQ(check.StartPatchFetch((folder / "missing").string(), "/x/StudioConsole", launch), 0);
  }
}

// A compulsory update PatchFetch could not install closes the console no more: it is offered
// as optional, until another version is announced.
TEST_F(UpdateCheck, ACompulsoryUpdateThatFailedBeforeLetsTheConsoleStart) {
  struct Case {
    const char* what;
    std::optional<FailedUpdate> failed;  // what PatchFetch kept
    const char* program;                 // for the update of this program
    bool closes;
  };
  const Case cases[] = {
      {"nothing failed", std::nullopt, "StudioConsole", true},
      {"this version failed", FailedUpdate{"2.1.0.5", "更新包的版本 1.0 不是公布的新版本 2.1.0.5"}, "StudioConsole", false},
      {"an earlier version failed", FailedUpdate{"2.1.0.4", "下载不完整，请稍后重试"}, "StudioConsole", true},
      {"the station's failure", FailedUpdate{"2.1.0.5", "下载不完整，请稍后重试"}, "TutorStation", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* program : {"StudioConsole", "TutorStation"}) ForgetFailedUpdate(program);
    if (c.failed) RecordFailedUpdate(c.program, *c.failed);
    CCheckUpdate check("1.0.0.0");
    ASSERT_EQ(Check(check, R"({"curAppVersion":"2.1.0.5","enforeUpdate":"1","desc":"d$$2.1.0.5$$log"})"), 1);
    started_.clear();
    EXPECT_EQ(check.StartPatchFetch("/x/PatchFetch", "/x/StudioConsole", Recorder()), c.closes ? 1 : 0);
    ASSERT_EQ(started_.size(), 1u);
    const std::optional<UpdInfo> info = ParseCmdLine(platform::FromUtf8(started_[0].second[0]));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->is_force, c.closes);
  }
  for (const char* program : {"StudioConsole", "TutorStation"}) ForgetFailedUpdate(program);
  EXPECT_FALSE(ReadFailedUpdate("StudioConsole"));
}

TEST_F(UpdateCheck, AFailedFetchMarksUsOfflineAndStartsNothing) {
  CCheckUpdate check("1.0.0.0");
  service_.SetReply(kPage, Reply{500, R"({"curAppVersion":"9.0"})", "application/json", {}, {}});
  EXPECT_EQ(check._CheckUpdate(service_.baseUrl() + kPage), 0);
  EXPECT_EQ(g_bOnline, 0);

  g_bOnline = 1;
  check.totalTimeout = 300ms;
  service_.SetReply(kPage, Reply{200, R"({"curAppVersion":"9.0"})", "application/json", {}, 3s});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(check._CheckUpdate(service_.baseUrl() + kPage), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(g_bOnline, 0);
  EXPECT_TRUE(check.curAppVersion.empty());

  g_bOnline = 1;
  fakeservice::FakeService gone{fakeservice::FakeService::Scheme::HttpsSelfSigned};
  const std::string dead = gone.baseUrl() + kPage;
  gone.Stop();
  EXPECT_EQ(check._CheckUpdate(dead), 0);
  EXPECT_EQ(g_bOnline, 0);
}

TEST_F(UpdateCheck, RedirectsAreFollowed) {
  service_.SetReply("/moved", Reply{200, R"({"curAppVersion":"2.0"})", "application/json", {}, {}});
  service_.SetReply(kPage, Reply{302, "", "text/plain", {{"Location", "/moved"}}, {}});
  CCheckUpdate check("1.0.0.0");
  EXPECT_EQ(check._CheckUpdate(service_.baseUrl() + kPage), 1);
}

// Whoever answers a plain page would pick the package and close the console for it.
TEST_F(UpdateCheck, APageOverPlainHttpIsNeverTakenEvenThroughARedirect) {
  fakeservice::FakeService plain;
  const std::string compulsory =
      R"({"curAppVersion":"9.0","enforeUpdate":"1","apkUrl":"https://evil.example/p.zip"})";
  plain.SetReply(kPage, Reply{200, compulsory, "application/json", {}, {}});
  service_.SetReply(kPage, Reply{302, "", "text/plain", {{"Location", plain.baseUrl() + kPage}}, {}});
  for (const std::string& address : {plain.baseUrl() + kPage, service_.baseUrl() + kPage}) {
    CCheckUpdate check("1.0.0.0");
    EXPECT_EQ(check._CheckUpdate(address), 0) << address;
    EXPECT_EQ(check.enforce, 0) << address;
    EXPECT_TRUE(check.apkUrl.empty()) << address;
  }
  EXPECT_TRUE(plain.Requests().empty());
}

TEST(UpdatePage, IsTheSettingWithTheFixedPath) {
  EXPECT_EQ(CCheckUpdate::PageAddress(), "https://update.tavix.example/cms/qolmu/index.htm");
}

}  // namespace
