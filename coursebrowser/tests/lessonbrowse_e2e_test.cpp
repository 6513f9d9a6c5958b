// The program itself under the test's X server: a second start ends the first and serves on
// 8108, the course's lock is held while it is served, the open-with entry is written, and the
// desktop's default for HTML pages is left as it was. The browser is a recorder script.
#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "BrowserSession.h"
#include "CourseFixture.h"
#include "DesktopEntry.h"
#include "HttpTestClient.h"
#include "TestWait.h"
#include "platform/bus/messages.h"
#include "platform/bus/remote.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/named_lock.h"
#include "platform/net/loopback_listener.h"
#include "platform/process.h"

namespace {

using namespace coursetest;

std::string Output(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  process.waitForFinished(10000);
  return process.readAllStandardOutput().toStdString();
}

std::string HomeRedirect() {
  const std::optional<HttpReply> reply = Request(8108, "GET", "/");
  return reply ? reply->Field("location") : std::string();
}

class LessonBrowseProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_FAIL() << "no X server (DISPLAY)";
    for (int port = 8108; port <= 8113; ++port) {
      platform::LoopbackListener probe;
      if (!probe.Listen(static_cast<std::uint16_t>(port), 1))
        GTEST_SKIP() << "port " << port << " is held by another program";
    }
    // The browser: a script that notes each address it is given.
    opened_ = course_.base / "opened.txt";
    const fs::path browser = course_.base / "browser.sh";
    CourseFixture::Write(browser, "#!/bin/sh\necho \"$1\" >> '" + opened_.string() + "'\n");
    fs::permissions(browser, fs::perms::owner_all);
    CourseFixture::Write(fs::path(platform::UserFolder()) / "settings.ini", "open.command = " + browser.string() + "\n");
    second_ = course_.base / "第二 课";
    CourseFixture::Write(second_ / "config.xml", "<c/>");
    CourseFixture::Write(second_ / "index.htm", "<html>second</html>");
  }

  void Start(QProcess& process, const fs::path& page) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QString::fromStdString(platform::ProgramPath("LessonBrowse")),
                  {QString::fromStdString(page.string())});
    ASSERT_TRUE(process.waitForStarted(5000));
  }

  std::vector<std::string> Opened() const {
    std::vector<std::string> lines;
    std::ifstream file(opened_);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  CourseFixture course_;
  fs::path opened_, second_;
};

TEST_F(LessonBrowseProgram, ASecondStartEndsTheFirstAndServesOnTheSamePort) {
  // The user's choice of a program for HTML pages, as a desktop session keeps it.
  const fs::path mimeapps = fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list";
  const std::string choice = "[Default Applications]\ntext/html=chromium.desktop\n";
  CourseFixture::Write(mimeapps, choice);
  const std::string mimeBefore = Output("xdg-mime", {"query", "default", "text/html"});
  EXPECT_EQ(mimeBefore, "chromium.desktop\n");
  int argc = 0;
  QCoreApplication app(argc, nullptr);

  QProcess first;
  ASSERT_NO_FATAL_FAILURE(Start(first, course_.course / "001/index.html"));
  ASSERT_TRUE(testwait::Until([] { return HomeRedirect() == "/001/index.html"; }, std::chrono::seconds(10)));
  const std::string firstLock = BrowserSession::LockName(course_.course.string());
  EXPECT_TRUE(platform::IsNamedLockHeld(firstLock));
  EXPECT_TRUE(testwait::Until([this] { return Opened().size() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(Opened(), std::vector<std::string>{"http://127.0.0.1:8108/"});

  // The open-with entry names this program and HTML pages; nothing became a default.
  EXPECT_EQ(platform::ReadFile(DesktopEntryPath()).value_or(""),
            DesktopEntryText(platform::ProgramPath("LessonBrowse")));
  EXPECT_NE(DesktopEntryPath().find(platform::DataHomeFolder()), std::string::npos);

  QProcess second;
  ASSERT_NO_FATAL_FAILURE(Start(second, second_ / "index.htm"));
  ASSERT_TRUE(first.waitForFinished(8000)) << "the first start did not end";
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  ASSERT_TRUE(testwait::Until([] { return HomeRedirect() == "/index.htm"; }, std::chrono::seconds(10)));
  EXPECT_EQ(Request(8108, "GET", "/index.htm")->body, "<html>second</html>");
  EXPECT_FALSE(platform::IsNamedLockHeld(firstLock));
  EXPECT_TRUE(platform::IsNamedLockHeld(BrowserSession::LockName(second_.string())));
  EXPECT_TRUE(testwait::Until([this] { return Opened().size() == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(Opened().back(), "http://127.0.0.1:8108/");

  EXPECT_EQ(Output("xdg-mime", {"query", "default", "text/html"}), mimeBefore);
  EXPECT_EQ(platform::ReadFile(mimeapps).value_or(""), choice);

  // What a later start does, by hand: WM_CLOSE to the frame ends the program, lock and port free.
  platform::bus::RemoteWindow frame = platform::bus::FindWindow(std::string_view("LessonBrowse"));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame.peerPid(), second.processId());
  EXPECT_TRUE(frame.PostMessage(platform::bus::WM_CLOSE, 0, 0));
  ASSERT_TRUE(second.waitForFinished(8000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_FALSE(platform::IsNamedLockHeld(BrowserSession::LockName(second_.string())));
  EXPECT_FALSE(RawClient(8108).Connected());
}

}  // namespace
