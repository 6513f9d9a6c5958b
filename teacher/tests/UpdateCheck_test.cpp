// The update check against the fake service's update page, with a PatchFetch stand-in that
// writes down the one argument it was given.
#include "UpdateCheck.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FakeService.h"
#include "platform/file_status.h"

namespace tutorstation {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakeservice::FakeService;
using fakeservice::Reply;

// The replies are queued under this path, so it has to equal the path the check requests;
// otherwise the offer tests get no page.
constexpr char kPath[] = "/cms/qolmujsd/index.htm";

// Both arguments are pasted into the JSON unescaped, so they must hold no quote or backslash.
// "desc" packs date, version text and change log, split at "$$". In the raw string \n stays two
// characters, which JSON parsing turns into a line break. The "<", ">" and "&" are there to test
// the escaping of the hand-off.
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

TEST(UpdateCheck, VersionsCompareByTheirNumbers) {
  struct Case {
    const char* page;
    const char* own;
    bool newer;
  } cases[] = {{"1.0.10", "1.0.9", true}, {"1.0.9", "1.0.10", false}, {"1.0.9", "1.0.9", false},
               {"2.0", "1.9.9", true},    {"1.0.9.1", "1.0.9", true}, {"", "1.0.9", false},
               {"1.x.0", "1.0.0", false}, {"1..2", "1.0.0", false},  {"99999999999", "1", false}};
  for (const Case& c : cases) EXPECT_EQ(IsNewerVersion(c.page, c.own), c.newer) << c.page << " " << c.own;
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  // With 1.0.9 as own version, a page with 1.0.10 is an offer and one with 1.0.9 is not.
  UpdateCheckOptions Options() {
    UpdateCheckOptions o;
    o.baseUrl = service_.baseUrl();
    o.ownVersion = "1.0.9";
    return o;
  }
  FakeService service_;
};

TEST_F(UpdateCheckTest, AnOfferFromTheUpdatePage) {
  struct Case {
    const char* force;
    bool forced;
  } cases[] = {{"", false}, {"false", false}, {"0", false}, {"true", true}, {"1", true}};
  for (const Case& c : cases) {
    service_.QueueReply(kPath, R(200, Page("1.0.10", c.force)));
    const auto offer = FetchUpdateOffer(Options());
    // Stops the test on an empty result, since the next lines dereference it.
    ASSERT_TRUE(offer) << c.force;
    EXPECT_EQ(offer->force, c.forced) << c.force;
    EXPECT_EQ(offer->releaseDate, "2026-12-01");
    // This text comes from the middle field of "desc", not from "curAppVersion", which is plain
    // 1.0.10.
    EXPECT_EQ(offer->versionText, "1.0.10 <beta> & more");
    EXPECT_EQ(offer->changeLog, "Faster start\nFixes");
  }
}

// The status 500 case carries a page that would be an offer with status 200, so only the status
// can turn it down.
TEST_F(UpdateCheckTest, NoOfferForWhatIsNotOne) {
  struct Case {
    const char* name;
    Reply reply;
  } cases[] = {
      {"same version", R(200, Page("1.0.9", ""))},
      {"not JSON", R(200, "<html>maintenance</html>", "text/html")},
      {"a JSON array", R(200, "[1,2]")},
      {"status 500", R(500, Page("1.0.10", ""))},
      {"version not a string", R(200, R"({"curAppVersion":10})")},
  };
  for (const Case& c : cases) {
    service_.QueueReply(kPath, c.reply);
    EXPECT_FALSE(FetchUpdateOffer(Options())) << c.name;
  }
  // A stalled page: given up within the time limits.
  Reply stalled = R(200, Page("1.0.10", ""));
  // Well beyond the 4 s bound below, so a fetch that sat out the delay would fail the test.
  stalled.delay = 10s;
  service_.QueueReply(kPath, stalled);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FetchUpdateOffer(Options()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  // No service at all.
  UpdateCheckOptions nowhere = Options();
  nowhere.baseUrl = "http://127.0.0.1:1";
  EXPECT_FALSE(FetchUpdateOffer(nowhere));
}

TEST_F(UpdateCheckTest, StartsPatchFetchWithTheEscapedHandOff) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/update-check";
  fs::create_directories(folder);
  const std::string stub = folder + "/PatchFetch", got = folder + "/argument";
  // An argument file left by an earlier run would end the wait below at once and be read as this
  // run's result.
  fs::remove(got);
  // The stub writes nothing unless it gets exactly one argument, and printf '%s' copies it without
  // adding a newline. The temporary stream closes at the end of the statement, so the script is
  // complete before it is run.
  std::ofstream(stub) << "#!/bin/sh\n[ $# = 1 ] && printf '%s' \"$1\" > \"" << got << "\"\n";
  fs::permissions(stub, fs::perms::owner_all);

  service_.QueueReply(kPath, R(200, Page("1.0.10", "false")));
  ASSERT_TRUE(RunUpdateCheck(Options(), stub, "/opt/tavix/TutorStation"));
  for (int i = 0; i < 100 && !fs::exists(got); ++i) std::this_thread::sleep_for(20ms);
  std::ifstream in(got);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  pugi::xml_document doc;
  // An unescaped "<beta>" would open an element that is never closed, and parsing would fail here.
  ASSERT_TRUE(doc.load_string(text.c_str())) << text;
  // If the node is missing, child_value gives an empty string, so the comparisons fail without a
  // crash.
  const pugi::xml_node info = doc.child("upd_info");
  EXPECT_STREQ(info.child_value("title"), "Vorek专业版教师端");
  EXPECT_STREQ(info.child_value("version"), "1.0.10 <beta> & more");
  EXPECT_STREQ(info.child_value("is_force"), "false");
  EXPECT_STREQ(info.child_value("url"), "https://dl.example/s.zip?a=1&b=2");
  EXPECT_STREQ(info.child_value("exepath"), "/opt/tavix/TutorStation");

  // The stub is still in place, so the false result comes from the equal version, not from a
  // missing program.
  service_.QueueReply(kPath, R(200, Page("1.0.9", "")));
  EXPECT_FALSE(RunUpdateCheck(Options(), stub, "/opt/tavix/TutorStation"));
}

}  // namespace
}  // namespace tutorstation
