// The server's ports: 8108 first, then the five after it; none free is a server that did not
// start. Runs alone (the ports are the machine's).
#include <glog/logging.h>
#include <gtest/gtest.h>

#include <mutex>

#include "ServerFixture.h"
#include "platform/net/loopback_listener.h"

namespace coursetest {
namespace {

// Registers itself with glog for as long as it lives, so a line logged before it is constructed or
// after it is destroyed is not collected. The mutex covers both the writer and the reader, since
// glog calls send on whichever thread logs.
class LogLines : public google::LogSink {
 public:
  LogLines() { google::AddLogSink(this); }
  ~LogLines() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&,
            const char* message, size_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(message, length);
  }
  bool Has(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Whole-line equality, so an expected message must match to the last character.
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class Ports : public ::testing::Test {
 protected:
  // Skips the test when one of the six ports is taken, since the exact port numbers expected later
  // would then be wrong.
  void SetUp() override {
    for (int port = 8108; port <= 8113; ++port) {
      platform::LoopbackListener probe;
      if (!probe.Listen(static_cast<std::uint16_t>(port), 1))
        GTEST_SKIP() << "port " << port << " is held by another program";
    }
  }
  CourseFixture course_;
};

TEST_F(Ports, TheFirstFreeOfSixPortsOrNone) {
  platform::LoopbackListener held[6];
  ASSERT_TRUE(held[0].Listen(8108, 1));
  {
    // The inner scope ends this server before the loop below claims 8109 for itself.
    webserver::CourseWebServer server;
    ASSERT_EQ(server.Start(course_.course.string(), "index.htm"), 0);
    EXPECT_EQ(server.Port(), 8109);
    EXPECT_EQ(Request(8109, "GET", "/index.htm")->body, "<html>home page</html>");
  }
  for (int i = 1; i < 6; ++i) ASSERT_TRUE(held[i].Listen(static_cast<std::uint16_t>(8108 + i), 1));
  LogLines log;
  webserver::CourseWebServer server;
  EXPECT_EQ(server.Start(course_.course.string(), "index.htm"), -1);
  EXPECT_EQ(server.Port(), -1);
  EXPECT_TRUE(log.Has("Couldn't open a socket on ports 8108 - 8113"));

  // Once a port is free again, a new start takes it.
  held[3].Close();
  // held[3] had 8108 + 3 = 8111, so that is now the only free port of the six.
  EXPECT_EQ(server.Start(course_.course.string(), "index.htm"), 0);
  EXPECT_EQ(server.Port(), 8111);
}

TEST_F(Ports, TheProgramsOneServer) {
  EXPECT_EQ(webserver::WebServerPort(), -1);
  ASSERT_EQ(webserver::StartWebServer(course_.course.string(), "001/index.html", 8108), 0);
  EXPECT_EQ(webserver::WebServerPort(), 8108);
  EXPECT_EQ(Request(8108, "GET", "/")->Field("location"), "/001/index.html");
  // Starting again without a stop must replace the first server: the port stays 8108 instead of
  // moving on to 8109, and the redirect shows the new page.
  ASSERT_EQ(webserver::StartWebServer(course_.course.string(), "002/index.htm", 8108), 0);
  EXPECT_EQ(webserver::WebServerPort(), 8108);
  EXPECT_EQ(Request(8108, "GET", "/")->Field("location"), "/002/index.htm");
  webserver::StopWebServer();
  EXPECT_EQ(webserver::WebServerPort(), -1);
  EXPECT_FALSE(RawClient(8108).Connected());
}

}  // namespace
}  // namespace coursetest
