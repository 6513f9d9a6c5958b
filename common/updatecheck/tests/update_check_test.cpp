// The update check against the fake update page: the version compare, the reply's members, the
// hand-off as PatchFetch reads it, PatchFetch's start and the failures that mark us offline.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "updatecheck/CheckUpdate.h"
#include "updatecheck/FailedUpdate.h"
#include "FakeService.h"
#include "HandOff.h"
#include "PackageInstall.h"
#include "ZipFixture.h"
#include "program_fixture.h"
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

// Runs the check against a local HTTPS service with a self-signed certificate. The certificate is
// written to a fresh folder and named in the http.ca_file setting, so the client accepts the
// service.
class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // _CheckUpdate clears this global and never sets it, so each test has to begin with 1.
    g_bOnline = 1;
    const std::string ca = FreshTestFolder("update_ca_").string() + "/ca.pem";
    ASSERT_TRUE(service_.WriteCertificate(ca));
    platform::Settings::Instance().Set("http.ca_file", ca);
  }
  void TearDown() override {
    g_bOnline = 1;
    // The settings are one object for the whole process; the path must not reach the tests that
    // follow.
    platform::Settings::Instance().Set("http.ca_file", "");
  }
  int Check(CCheckUpdate& check, const std::string& body) {
    // Replaces the page's earlier reply, so one service serves a whole table of cases.
    service_.SetReply(kPage, Reply{200, body, "application/json", {}, {}});
    return check._CheckUpdate(service_.baseUrl() + kPage);
  }
  // A launcher that only records what it was asked to start.
  CCheckUpdate::Launcher Recorder(bool starts = true) {
    // The launcher holds `this` and must not outlive the fixture. It appends to started_, where a
    // test reads the program and its arguments.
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

// With a third "$$" the change log keeps it: "a$$b" stays whole. "$$$$" is two marks side by side
// and gives three empty parts.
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

// `enforce` is checked apart from the result: a reply with just enforeUpdate sets it to 1 although
// no update is needed. "0" and "false" also count as compulsory, since any text does, while an
// object reads as empty.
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
    // A new object for each case: a reply that is no JSON object leaves the fields alone, so a
    // shared one would show the values of the case before.
    CCheckUpdate check(c.own);
    EXPECT_EQ(Check(check, c.body), c.needed) << c.body;
    EXPECT_EQ(check.enforce, c.enforce) << c.body;
  }
  CCheckUpdate check("1.0.0.0");
  // appSize comes as the number 12 here and still reads as text.
  Check(check, R"({"curAppVersion":"2.0","apkUrl":"https://x.example/p.zip","appSize":12,)"
               R"("desc":"d$$v$$l","isImportant":"y"})");
  EXPECT_EQ(check.apkUrl, L"https://x.example/p.zip");
  EXPECT_EQ(check.appSize, L"12");
  EXPECT_EQ(check.desc, L"d$$v$$l");
  EXPECT_EQ(check.important, 1);
  // Replies that were not JSON went through above as well; with status 200 they do not mark us
  // offline.
  EXPECT_EQ(g_bOnline, 1);
}

// Runs the whole way from the page's reply through the hand-off to PatchFetch's own parser, with
// values that would break the XML if they were not escaped: a closing tag, an opening one, quotes
// and an '&' in the address.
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
  EXPECT_EQ(info->app_version, L"2.0");
  EXPECT_EQ(info->time, L"2016-01-05");
  EXPECT_EQ(info->size, L"5 MB");
  // The entities are texts again, and the reader has turned "||" into a line break.
  EXPECT_EQ(info->desc, L"Fixed </desc><url>x\n\"B\" & 'C'");
  EXPECT_EQ(info->url, L"https://x.example/a?b=1&c=2");
  EXPECT_EQ(info->exepath, L"/opt/tavix/StudioConsole");
  EXPECT_TRUE(info->is_force);
}

TEST_F(UpdateCheck, ACompulsoryUpdateClosesTheConsoleOnlyWhenPatchFetchStarted) {
  const fs::path folder = FreshTestFolder("update_");
  const fs::path stub = folder / "PatchFetch";
  const fs::path record = folder / "record";
  // The stub writes its argument count and its first argument, one line each. The space in "a b"
  // would raise the count if a shell split the hand-off on its way.
  std::ofstream(stub) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" >\"" << record.string() << "\"\n";
  fs::permissions(stub, fs::perms::owner_all);
  auto launch = [](const std::string& program, const std::vector<std::string>& args) {
    platform::ChildProcess child = platform::ChildProcess::Start(program, args);
    // The record is read right after StartPatchFetch, so the stub has to be finished by then.
    if (child.started()) child.Wait(10s);
    return child.started();
  };
  for (bool compulsory : {true, false}) {
    CCheckUpdate check("1.0.0.0");
    Check(check, compulsory ? R"({"curAppVersion":"2.0","enforeUpdate":"1","desc":"d$$v$$a b"})"
                            : R"({"curAppVersion":"2.0","desc":"d$$v$$a b"})");
    // Otherwise a stub that was not run in the second round would pass with the first round's
    // record.
    fs::remove(record);
    // PatchFetch is started in both rounds; only the compulsory one returns 1 and makes the
    // console wait.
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

// The update decision over pages and packages, from the console's check to PatchFetch's check
// of the package it downloaded, start after start: the console always starts once PatchFetch
// has ended without installing, the update stays compulsory and tells why it failed before,
// and only a package whose programs are the announced newer version is taken.
TEST_F(UpdateCheck, TheConsoleStartsAndOnlyTheAnnouncedNewerProgramsAreInstalled) {
  struct Start {
    const char* page;   // the update page's reply, compulsory
    const char* built;  // the version the package's programs were built as
    const char* label;  // its tavix-version.txt
    bool installed;
  };
  // The starts of a case run in order against the same program folder and failure record, so each
  // one sees what the one before left.
  struct Case {
    const char* what;
    std::vector<Start> starts;
    bool recordUnwritable = false;  // the failure record cannot be kept (a full disk)
  };
  const char* v3 = R"({"curAppVersion":"1.0.0.3","enforeUpdate":"1","desc":"2026-12-01$$1.0.0.3$$修复"})";
  const char* v4 = R"({"curAppVersion":"1.0.0.4","enforeUpdate":"1","desc":"2026-12-02$$1.0.0.4$$修复"})";
  const Case cases[] = {
      {"no desc", {{R"({"curAppVersion":"1.0.0.3","enforeUpdate":"1"})", "1.0.0.3", "1.0.0.3", true}}},
      {"a desc without a version",
       {{R"({"curAppVersion":"1.0.0.3","enforeUpdate":"1","desc":"2026-12-01"})", "1.0.0.3", "1.0.0.3", true}}},
      {"V1.0.0.3",
       {{R"({"curAppVersion":"1.0.0.3","enforeUpdate":"1","desc":"2026-12-01$$V1.0.0.3$$修复"})", "1.0.0.3",
         "1.0.0.3", true}}},
      {"a package labelled newer holding older programs",
       {{v3, "1.0.0.2", "1.0.0.3", false}, {v3, "1.0.0.2", "1.0.0.3", false}, {v3, "1.0.0.3", "1.0.0.3", true}}},
      {"a full disk for the record", {{v3, "1.0.0.1", "1.0.0.1", false}, {v3, "1.0.0.1", "1.0.0.1", false}}, true},
      {"two alternating compulsory versions that fail",
       {{v3, "1.0.0.2", "1.0.0.2", false}, {v4, "1.0.0.2", "1.0.0.2", false}, {v3, "1.0.0.2", "1.0.0.2", false},
        {v4, "1.0.0.2", "1.0.0.2", false}}},
  };
  // Stands in for a PatchFetch that was declined or failed: it exits at once, which is all
  // WaitForPatchFetch waits for.
  const fs::path stub = FreshTestFolder("update_stub_") / "PatchFetch";
  std::ofstream(stub) << "#!/bin/sh\nexit 0\n";  // ends without installing
  fs::permissions(stub, fs::perms::owner_all);
  const std::string record = platform::UserDataFolder() + "StudioConsole.update-failed";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path base = FreshTestFolder("update_decision_");
    const std::string program = (base / "tavix/StudioConsole").string();
    program_fixture::WriteEntries((base / "tavix").string(), zipfixture::SmallProgramFolder("old", "1.0.0.2"));
    ForgetFailedUpdate("StudioConsole");
    // The case before may have left a folder in the record's place; remove_all also takes one that
    // is not empty.
    fs::remove_all(record);
    // A folder with something in it at the record's path cannot be replaced by a file, so writing
    // the record fails as on a full disk.
    if (c.recordUnwritable) fs::create_directories(record + "/full");  // nothing can be put there
    std::wstring lastRefusal;  // what the previous start's PatchFetch said, for the same version
    std::string lastVersion;
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
      const Start& start = c.starts[i];
      SCOPED_TRACE("start " + std::to_string(i + 1));
      // The console's start: the check, PatchFetch with the hand-off, the wait for its end.
      CCheckUpdate check("1.0.0.2");
      ASSERT_EQ(Check(check, start.page), 1);
      platform::ChildProcess patchFetch;
      std::string handOff;
      // The launcher keeps the child and the argument outside: the child for the wait below, the
      // argument for the part PatchFetch plays.
      ASSERT_EQ(check.StartPatchFetch(stub.string(), program,
                                      [&](const std::string& path, const std::vector<std::string>& args) {
                                        handOff = args.at(0);
                                        patchFetch = platform::ChildProcess::Start(path, args);
                                        return patchFetch.started();
                                      }),
                1);
      WaitForPatchFetch(patchFetch);
      EXPECT_FALSE(patchFetch.running()) << "the console went on while PatchFetch ran";

      // PatchFetch: the notice, then the package it downloaded.
      const std::optional<UpdInfo> info = ParseCmdLine(platform::FromUtf8(handOff));
      ASSERT_TRUE(info);
      EXPECT_TRUE(info->is_force) << "made optional";
      const std::string announced = platform::ToUtf8(info->app_version);
      EXPECT_EQ(EarlierFailure(program, *info), announced == lastVersion ? lastRefusal : L"");
      std::vector<zipfixture::Entry> entries = zipfixture::SmallProgramFolder("new", start.built);
      // Replaces just the label; the programs keep the version they were built as.
      for (zipfixture::Entry& e : entries)
        if (e.name == "tavix-version.txt") e.data = std::string(start.label) + "\n";
      const std::string package = (base / "package.zip").string();
      ASSERT_TRUE(zipfixture::WritePackage(package, entries));
      std::wstring refusal;
      // Takes the announced version and the installed one. An empty result is a refusal with its
      // reason in `refusal`; otherwise it is the staging folder, which is removed again as no swap
      // follows here.
      const std::string staging = StageUpdate(package, program, {announced, "1.0.0.2"}, {}, &refusal);
      EXPECT_EQ(!staging.empty(), start.installed) << platform::ToUtf8(refusal);
      RemoveStaging(staging);
      // A package that was taken leaves no failure to record.
      if (!staging.empty()) continue;
      RecordFailedUpdate("StudioConsole", {announced, platform::ToUtf8(refusal)});
      // When the record cannot be written, the next start must know of no earlier failure; ""
      // equals no announced version. The start itself goes on as usual.
      lastVersion = c.recordUnwritable ? "" : announced;
      lastRefusal = refusal;
    }
  }
  // The record lies in the real per-user data folder, outside the test folders, so it is removed
  // by hand.
  fs::remove_all(record);
}

TEST_F(UpdateCheck, AFailedFetchMarksUsOfflineAndStartsNothing) {
  CCheckUpdate check("1.0.0.0");
  // The body announces 9.0, but with status 500 it is not read.
  service_.SetReply(kPage, Reply{500, R"({"curAppVersion":"9.0"})", "application/json", {}, {}});
  EXPECT_EQ(check._CheckUpdate(service_.baseUrl() + kPage), 0);
  EXPECT_EQ(g_bOnline, 0);

  // Set again before each failure, or the 0 of the one before would hide that the next did not
  // clear it.
  g_bOnline = 1;
  // The reply is held back for 3 s against a bound of 300 ms. Ending within 2 s shows that the
  // shorter bound was used and that the check did not wait for the reply.
  check.totalTimeout = 300ms;
  service_.SetReply(kPage, Reply{200, R"({"curAppVersion":"9.0"})", "application/json", {}, 3s});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(check._CheckUpdate(service_.baseUrl() + kPage), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(g_bOnline, 0);
  EXPECT_TRUE(check.curAppVersion.empty());

  g_bOnline = 1;
  // Starting and stopping a second service yields an address with nothing behind it, so the
  // connection itself fails.
  fakeservice::FakeService gone{fakeservice::FakeService::Scheme::HttpsSelfSigned};
  const std::string dead = gone.baseUrl() + kPage;
  gone.Stop();
  EXPECT_EQ(check._CheckUpdate(dead), 0);
  EXPECT_EQ(g_bOnline, 0);
}

TEST_F(UpdateCheck, RedirectsAreFollowed) {
  // The Location is a bare path, so the redirect stays on the same https service.
  service_.SetReply("/moved", Reply{200, R"({"curAppVersion":"2.0"})", "application/json", {}, {}});
  service_.SetReply(kPage, Reply{302, "", "text/plain", {{"Location", "/moved"}}, {}});
  CCheckUpdate check("1.0.0.0");
  EXPECT_EQ(check._CheckUpdate(service_.baseUrl() + kPage), 1);
}

// Whoever answers a plain page would pick the package and close the console for it.
TEST_F(UpdateCheck, APageOverPlainHttpIsNeverTakenEvenThroughARedirect) {
  // Without a scheme argument the service speaks plain http; it offers a compulsory update that
  // would be taken if it were ever read.
  fakeservice::FakeService plain;
  const std::string compulsory =
      R"({"curAppVersion":"9.0","enforeUpdate":"1","apkUrl":"https://evil.example/p.zip"})";
  plain.SetReply(kPage, Reply{200, compulsory, "application/json", {}, {}});
  service_.SetReply(kPage, Reply{302, "", "text/plain", {{"Location", plain.baseUrl() + kPage}}, {}});
  // The two addresses meet different barriers: the plain one is refused by the scheme test before
  // any request, the https one leads to it by a redirect, which httpsOnly stops.
  for (const std::string& address : {plain.baseUrl() + kPage, service_.baseUrl() + kPage}) {
    CCheckUpdate check("1.0.0.0");
    EXPECT_EQ(check._CheckUpdate(address), 0) << address;
    EXPECT_EQ(check.enforce, 0) << address;
    EXPECT_TRUE(check.apkUrl.empty()) << address;
  }
  // Not even a request went out over plain http, so the page was not fetched and then thrown away.
  EXPECT_TRUE(plain.Requests().empty());
}

// Holds while update.base is not set: the default address is then joined to the default path with
// a single slash.
TEST(UpdatePage, IsTheSettingWithTheFixedPath) {
  EXPECT_EQ(CCheckUpdate::PageAddress(), "https://update.tavix.example/cms/qolmu/index.htm");
}

}  // namespace
