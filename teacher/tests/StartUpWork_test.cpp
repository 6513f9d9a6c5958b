// The station's start-up work: the update check against the fake service's update page with a
// PatchFetch stand-in that writes down the one argument it was given, and the add-in's
// registration with a regsvr stand-in that writes down its arguments.
#include "StartUpWork.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FakeService.h"
#include "TestFolder.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace tutorstation {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakeservice::FakeService;
using fakeservice::Reply;

// The desc field packs three parts split by "$$": date, version text and description. Inside the
// raw string \n stays a backslash and an n, which the JSON parser turns into a line break. The
// angle brackets and ampersands are there to check that the XML handed on is escaped properly.
std::string Page(const std::string& version, const std::string& force) {
  return R"({"curAppVersion":")" + version + R"(","desc":"2026-12-01$$1.0.10 <beta> & more$$Faster start\nFixes",)" +
         R"("enforeUpdate":")" + force + R"(","isImportant":"","apkUrl":"https://dl.example/s.zip?a=1&b=2","appSize":"12 MB"})";
}

Reply R(int status, std::string body, std::string type = "application/json") {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(type);
  return r;
}

// The temporary stream closes at the end of its statement, so the text is complete before the
// script is made executable and run.
void PutScript(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms::owner_all);
}

// What a stand-in wrote, once it has written it.
std::string WaitForFile(const fs::path& path) {
  // Polls for up to 100 × 20 ms, about 2 s. A file that never comes reads as an empty string, so
  // the caller's comparison or XML load fails instead of hanging.
  for (int i = 0; i < 100 && !fs::exists(path); ++i) std::this_thread::sleep_for(20ms);
  return platform::ReadFile(path.string()).value_or("");
}

class StartUpWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = FreshTestFolder("startup_");
    program_ = folder_ / "prog";
    appData_ = folder_ / "appdata";
    fs::create_directories(program_);
    fs::create_directories(appData_);
    ASSERT_TRUE(service_.WriteCertificate((folder_ / "ca.pem").string()));
    // The service's certificate is self-signed, so it has to be named as the CA file before the
    // client accepts it. The setting is shared by the whole process, hence the reset in
    // TearDown().
    platform::Settings::Instance().Set("http.ca_file", (folder_ / "ca.pem").string());
    // Written aside and moved, so the test never reads a file the shell has only created.
    const std::string to = handOff().string();
    // The script writes nothing unless it got exactly one argument, so a hand-over split into
    // several words shows up as a missing file.
    PutScript(program_ / "PatchFetch", "#!/bin/sh\n[ $# = 1 ] && printf '%s' \"$1\" > \"" + to +
                                           ".part\" && mv \"" + to + ".part\" \"" + to + "\"\n");
  }
  void TearDown() override { platform::Settings::Instance().Set("http.ca_file", ""); }
  fs::path handOff() const { return folder_ / "handoff"; }
  // Queues one reply and runs one check as version 1.0.9; the result tells whether an update was
  // handed over. Offering 1.0.10 also proves that versions compare by number: as plain text
  // "1.0.10" sorts before "1.0.9".
  bool Check(const Reply& reply) {
    service_.QueueReply(kUpdatePagePath, reply);
    return RunUpdateCheck(service_.baseUrl() + kUpdatePagePath, "1.0.9",
                          (program_ / "PatchFetch").string(), "/opt/tavix/TutorStation");
  }
  FakeService service_{FakeService::Scheme::HttpsSelfSigned};
  fs::path folder_, program_, appData_;
};

TEST_F(StartUpWorkTest, AnUpdateIsHandedToPatchFetch) {
  struct Case {
    const char* version;
    const char* force;
    const char* isForce;
  } cases[] = {
      {"1.0.10", "", "false"},
      {"1.0.10", "true", "true"},
      // Any text at all makes it compulsory, as for the console; the station stays either way.
      {"1.0.10", "false", "true"},
      {"1.1", "0", "true"},
  };
  for (const Case& c : cases) {
    // Without this, WaitForFile() would return at once with the text of the case before.
    fs::remove(handOff());
    ASSERT_TRUE(Check(R(200, Page(c.version, c.force)))) << c.version << " " << c.force;
    const std::string text = WaitForFile(handOff());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str())) << text;
    const pugi::xml_node info = doc.child("upd_info");
    EXPECT_STREQ(info.child_value("title"), "Vorek专业版教师端");
    // The version shown comes from the middle part of desc, not from curAppVersion: the last case
    // offers 1.1 and still expects this text. curAppVersion only decides whether there is an
    // update.
    EXPECT_STREQ(info.child_value("version"), "1.0.10 <beta> & more");
    EXPECT_STREQ(info.child_value("time"), "2026-12-01");
    EXPECT_STREQ(info.child_value("desc"), "Faster start\nFixes");
    EXPECT_STREQ(info.child_value("is_force"), c.isForce) << c.force;
    EXPECT_STREQ(info.child_value("url"), "https://dl.example/s.zip?a=1&b=2");
    EXPECT_STREQ(info.child_value("exepath"), "/opt/tavix/TutorStation");
  }
}

TEST_F(StartUpWorkTest, NoUpdateStartsNothing) {
  struct Case {
    const char* name;
    Reply reply;
  } cases[] = {
      {"same version", R(200, Page("1.0.9", "1"))},
      {"older version", R(200, Page("1.0.8", ""))},
      {"not JSON", R(200, "<html>maintenance</html>", "text/html")},
      {"a JSON array", R(200, "[1,2]")},
      {"status 500", R(500, Page("1.0.10", ""))},
      {"version an object", R(200, R"({"curAppVersion":{"v":"2.0"}})")},
  };
  // The status 500 case carries a page that would otherwise count as an update, so the status
  // alone must be enough to reject it.
  for (const Case& c : cases) EXPECT_FALSE(Check(c.reply)) << c.name;
  // A stalled page: given up within the console's time limits.
  Reply stalled = R(200, Page("1.0.10", ""));
  // The delay is far beyond the 4 s allowed below, so a check that waited for the reply would fail
  // on time as well.
  stalled.delay = 10s;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Check(stalled));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  // No service at all.
  EXPECT_FALSE(RunUpdateCheck("https://127.0.0.1:1" + std::string(kUpdatePagePath), "1.0.9",
                              (program_ / "PatchFetch").string(), "/opt/tavix/TutorStation"));
  // A page over plain http, which would pick the package: never fetched.
  FakeService plain;
  plain.SetReply(kUpdatePagePath, R(200, Page("1.0.10", "true")));
  EXPECT_FALSE(RunUpdateCheck(plain.baseUrl() + kUpdatePagePath, "1.0.9",
                              (program_ / "PatchFetch").string(), "/opt/tavix/TutorStation"));
  // An empty request list shows that the address was refused before anything was sent, not that a
  // fetched page was thrown away.
  EXPECT_TRUE(plain.Requests().empty());
  EXPECT_FALSE(fs::exists(handOff()));
}

TEST_F(StartUpWorkTest, TheStartRegistersACopyOfTheAddinAndChecksForUpdates) {
  platform::Settings::Instance().Set("update.base", service_.baseUrl());
  // The version is set so high that it is newer than whatever the station under test reports as
  // its own.
  service_.QueueReply(kUpdatePagePath, R(200, Page("999.0.0", "")));
  std::ofstream(program_ / kAddinLibrary) << "library";
  PutScript(program_ / "regsvr",
            "#!/bin/sh\necho \"$@\" >\"" + (folder_ / "regsvr.args").string() + "\"\nexit 3\n");
  // The registration must name this copy in the data folder, not the library in the program
  // folder.
  const fs::path copy = appData_ / kAddinLibrary;
  {
    StartUpWork work(program_.string(), appData_.string() + "/");
    // The exit ends a registration under way: looked at while the station runs.
    EXPECT_EQ(WaitForFile(folder_ / "regsvr.args"), "/s " + copy.string() + "\n");
  }
  EXPECT_EQ(platform::ReadFile(copy.string()), "library");
  pugi::xml_document doc;
  // Read after work is destroyed, so the station's exit must not lose the hand-over to PatchFetch.
  ASSERT_TRUE(doc.load_string(WaitForFile(handOff()).c_str()));
  EXPECT_EQ(doc.child("upd_info").child_value("exepath"), (program_ / "TutorStation").string());
}

TEST_F(StartUpWorkTest, AnExitDoesNotWaitForARegistrationUnderWay) {
  platform::Settings::Instance().Set("update.base", "http://127.0.0.1:1");
  std::ofstream(program_ / kAddinLibrary) << "library";
  // With exec the sleep takes over the shell's process, so ending the registration ends the
  // sleeper itself and leaves no child behind.
  PutScript(program_ / "regsvr", "#!/bin/sh\nexec sleep 3\n");
  const auto start = std::chrono::steady_clock::now();
  {
    StartUpWork work(program_.string(), appData_.string() + "/");
    // Gives the registration time to get under way; an exit straight after the start might find
    // nothing to end.
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(StartUpWorkTest, AMissingAddinIsNeitherCopiedNorRegistered) {
  platform::Settings::Instance().Set("update.base", "http://127.0.0.1:1");
  // The registration tool is present and would leave its arguments behind, so their absence below
  // is due to the missing library alone.
  PutScript(program_ / "regsvr",
            "#!/bin/sh\necho \"$@\" >\"" + (folder_ / "regsvr.args").string() + "\"\n");
  { StartUpWork work(program_.string(), appData_.string() + "/"); }
  EXPECT_FALSE(fs::exists(appData_ / kAddinLibrary));
  EXPECT_FALSE(fs::exists(folder_ / "regsvr.args"));
}

}  // namespace
}  // namespace tutorstation
