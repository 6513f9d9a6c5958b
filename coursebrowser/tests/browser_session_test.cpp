// The session on the program's ports: the server, the course's lock and the browser, through
// a first course, a switch, a course that cannot be served and the end.
#include <gtest/gtest.h>

#include "BrowserSession.h"
#include "CourseFixture.h"
#include "HttpTestClient.h"
#include "platform/named_lock.h"
#include "platform/net/loopback_listener.h"
#include "webserver/WebServer.h"

namespace {

using namespace coursetest;

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int port = 8108; port <= 8113; ++port) {
      platform::LoopbackListener probe;
      if (!probe.Listen(static_cast<std::uint16_t>(port), 1))
        GTEST_SKIP() << "port " << port << " is held by another program";
    }
    other_ = course_.base / "other";
    CourseFixture::Write(other_ / "start.html", "<html>other</html>");
  }

  BrowserSession::UrlOpener Recorder() {
    return [this](const std::string& url) {
      opened_.push_back(url);
      return true;
    };
  }

  CourseFixture course_;
  fs::path other_;
  std::vector<std::string> opened_;
};

TEST_F(Session, ServesHoldsTheLockAndOpensTheBrowser) {
  BrowserSession session(Recorder());
  const CoursePage first{course_.course.string(), "001/index.html"};
  const std::string firstLock = BrowserSession::LockName(first.root);
  EXPECT_EQ(firstLock, "LessonBrowse:" + course_.course.string());
  ASSERT_TRUE(session.Open(first));
  EXPECT_EQ(opened_, std::vector<std::string>{"http://127.0.0.1:8108/"});
  EXPECT_TRUE(platform::IsNamedLockHeld(firstLock));
  EXPECT_EQ(Request(8108, "GET", "/")->Field("location"), "/001/index.html");

  // Another course: the same server and port, the lock moves with the course.
  const CoursePage second{other_.string(), "start.html"};
  ASSERT_TRUE(session.Open(second));
  EXPECT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_.back(), "http://127.0.0.1:8108/");
  EXPECT_FALSE(platform::IsNamedLockHeld(firstLock));
  EXPECT_TRUE(platform::IsNamedLockHeld(BrowserSession::LockName(second.root)));
  EXPECT_EQ(Request(8108, "GET", "/start.html")->body, "<html>other</html>");

  // A course that cannot be served: no browser, and the one shown stays, lock and all.
  EXPECT_FALSE(session.Open({(course_.base / "gone").string(), "index.html"}));
  EXPECT_EQ(opened_.size(), 2u);
  EXPECT_EQ(session.Current()->root, second.root);
  EXPECT_TRUE(platform::IsNamedLockHeld(BrowserSession::LockName(second.root)));

  EXPECT_TRUE(session.LaunchBrowser());
  EXPECT_EQ(opened_.size(), 3u);
  session.Close();
  EXPECT_FALSE(platform::IsNamedLockHeld(BrowserSession::LockName(second.root)));
  EXPECT_FALSE(RawClient(8108).Connected());
  EXPECT_FALSE(session.LaunchBrowser());
  EXPECT_EQ(opened_.size(), 3u);
}

TEST_F(Session, NoFreePortMeansNoBrowserAndNoLock) {
  platform::LoopbackListener held[6];
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(held[i].Listen(static_cast<std::uint16_t>(8108 + i), 1));
  BrowserSession session(Recorder());
  const CoursePage course{course_.course.string(), "001/index.html"};
  EXPECT_FALSE(session.Open(course));
  EXPECT_TRUE(opened_.empty());  // never a browser on port -1
  EXPECT_FALSE(platform::IsNamedLockHeld(BrowserSession::LockName(course.root)));
  EXPECT_EQ(webserver::WebServerPort(), -1);
}

}  // namespace
