// The frame's commands, the tray icon and its menu, the command window, the about box and the
// end on WM_CLOSE, offscreen, with the browser, the links, the file choice and the messages
// recorded instead of shown.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "BrowserSession.h"
#include "BrowserTexts.h"
#include "CourseFixture.h"
#include "HttpTestClient.h"
#include "browser_frame.h"
#include "browser_windows.h"
#include "controls/link_open.h"
#include "lessonbrowse_names.h"
#include "platform/bus/window.h"
#include "platform/named_lock.h"
#include "platform/net/loopback_listener.h"
#include "platform/ui/application.h"
#include "platform/ui/element.h"
#include "webserver/WebServer.h"

namespace {

using namespace coursetest;

// Clicks the middle of the element in its own coordinates. The null check returns from this helper
// alone, so a wrong child name is reported as a failure here while the calling test runs on.
void Click(platform::ui::Element* element) {
  ASSERT_NE(element, nullptr);
  QTest::mouseClick(element, Qt::LeftButton, Qt::NoModifier, element->rect().center());
}

class Windows : public ::testing::Test {
 protected:
  // QApplication keeps references to argc and argv for as long as it lives, so they are static
  // rather than locals. The instance check lets the whole process share one application, since Qt
  // allows no second one.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "lessonbrowse_windows";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
      new QApplication(argc, argv);
      platform::ui::SetupApplication();
    }
  }
  void SetUp() override {
    ASSERT_TRUE(platform::ui::LoadProgramResources(":/LessonBrowse"));
    SetLinkOpener([this](const std::string& url) {
      links_.push_back(url);
      return true;
    });
    SetBrowserMessageHook([this](const std::string& text) { messages_.push_back(text); });
  }
  // Both hooks capture this fixture, so they are emptied before it is destroyed. The server
  // belongs to the process rather than to a session object, so it is stopped here too, even when a
  // test left early on a failed assertion.
  void TearDown() override {
    SetLinkOpener({});
    SetBrowserMessageHook({});
    webserver::StopWebServer();
  }

  // Each probe lives for one round only, so a port is given up again before the server wants it.
  // One port held elsewhere is enough for false: the test that asks expects exactly 8108, not a
  // later port of the range.
  bool PortsFree() {
    for (int port = 8108; port <= 8113; ++port) {
      platform::LoopbackListener probe;
      if (!probe.Listen(static_cast<std::uint16_t>(port), 1)) return false;
    }
    return true;
  }

  // Filled by the recorders and compared in order. GoogleTest makes a new fixture for each test,
  // so the three lists start empty every time.
  std::vector<std::string> links_, messages_, opened_;
};

TEST_F(Windows, AboutBoxShowsNameAndVersionAndOpensTheLinks) {
  EXPECT_EQ(CBrowserAboutDlg::TitleLine(), QString("Tavix课件浏览器") + TAVIX_VERSION_TEXT);
  CBrowserAboutDlg about;
  QString title, site;
  // DoModal blocks until the box is closed, so the clicks are queued beforehand and run inside its
  // event loop. The texts are read while the box is still up, and the OK click comes last because
  // it is what lets DoModal return.
  QTimer::singleShot(0, [&] {
    title = about.FindChildByName(R::name::txt_title)->GetWindowText();
    site = about.FindChildByName(R::name::lnk_site)->GetWindowText();
    Click(about.FindChildByName(R::name::lnk_site));
    Click(about.FindChildByName(R::name::lnk_help));
    Click(about.FindChildByName(R::name::btn_ok));
  });
  EXPECT_EQ(about.DoModal(), platform::ui::IDOK);
  EXPECT_EQ(title, CBrowserAboutDlg::TitleLine());
  EXPECT_EQ(site, "https://www.tavix.example");
  EXPECT_EQ(links_, (std::vector<std::string>{"https://www.tavix.example",
                                              "https://www.tavix.example/help/lessonbrowse"}));
}

// Five clicks and one close give six commands. btn_exit, btn_close and window.close() each add one
// kCmdExit, so a close that was reported twice would show up as a seventh entry.
TEST_F(Windows, CommandWindowButtonsAreTheMenuCommands) {
  std::vector<int> commands;
  CCommandWnd window([&](int id) { commands.push_back(id); });
  ASSERT_TRUE(window.Create());
  window.show();
  for (const char* name : {"btn_open_course", "btn_open_other", "btn_about", "btn_exit", "btn_close"})
    Click(window.FindChildByName(name));
  window.close();  // closing it ends the program as "exit" does
  EXPECT_EQ(commands, (std::vector<int>{kCmdOpenCourse, kCmdOpenOtherCourse, kCmdAbout, kCmdExit,
                                        kCmdExit, kCmdExit}));
}

TEST_F(Windows, TrayIconTipAndMenu) {
  BrowserSession session([](const std::string&) { return true; });
  CBrowserFrame frame(session, [] { return std::string(); });
  // Whether there is a tray is passed in, not asked of the desktop, so both forms can be tested
  // offscreen. The frame makes either the tray icon or the command window, never both: the other
  // accessor stays null.
  frame.ShowCommands(/*trayAvailable=*/true);
  ASSERT_NE(frame.TrayIcon(), nullptr);
  EXPECT_EQ(frame.CommandWindow(), nullptr);
  EXPECT_EQ(frame.TrayIcon()->toolTip(), "LessonBrowse\nTavix课件浏览器");
  QMenu* menu = frame.TrayIcon()->contextMenu();
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  // Separators are written as "-", so a single comparison checks the order, the texts and the
  // grouping of the menu.
  for (QAction* action : menu->actions()) texts << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(texts, (QStringList{"打开课件", "打开其它课件...", "-", "关于(&A)...", "-", "退出课件浏览(&S)"}));
  ASSERT_NE(menu->defaultAction(), nullptr);
  EXPECT_EQ(menu->defaultAction()->text(), "打开课件");

  BrowserSession plain([](const std::string&) { return true; });
  CBrowserFrame withoutTray(plain, [] { return std::string(); });
  withoutTray.ShowCommands(false);
  EXPECT_EQ(withoutTray.TrayIcon(), nullptr);
  ASSERT_NE(withoutTray.CommandWindow(), nullptr);
  EXPECT_TRUE(withoutTray.CommandWindow()->isVisible());
}

TEST_F(Windows, OpenOtherCourseSwitchesInPlaceAndWmCloseEnds) {
  if (!PortsFree()) GTEST_SKIP() << "the ports 8108 - 8113 are held by another program";
  CourseFixture course;
  const fs::path other = course.base / "other course";
  CourseFixture::Write(other / "config.xml", "<c/>");
  CourseFixture::Write(other / "001/index.html", "<html>other</html>");

  BrowserSession session([this](const std::string& url) {
    opened_.push_back(url);
    return true;
  });
  // One answer for each kCmdOpenOtherCourse below, in this order: cancelled, a missing page, a
  // page of the other course. The chooser takes the front without looking whether one is left, so
  // a further command needs a further answer here.
  std::vector<std::string> choices = {"", (course.base / "missing.html").string(),
                                      (other / "001/index.html").string()};
  CBrowserFrame frame(session, [&choices] {
    const std::string next = choices.front();
    choices.erase(choices.begin());
    return next;
  });
  // This first opening goes straight to the session and is the first of the recorded addresses.
  // kCmdOpenCourse makes it two by showing the same course again, the cancelled and the missing
  // choice add none, and the switch makes it three.
  ASSERT_TRUE(session.Open({course.course.string(), "001/index.html"}));

  frame.Command(kCmdOpenCourse);
  EXPECT_EQ(opened_.size(), 2u);
  frame.Command(kCmdOpenOtherCourse);  // cancelled: nothing changes
  EXPECT_EQ(session.Current()->root, course.course.string());
  EXPECT_TRUE(messages_.empty());
  frame.Command(kCmdOpenOtherCourse);  // a page that is not there
  EXPECT_EQ(messages_, std::vector<std::string>{browsertext::kPageMissing + (course.base / "missing.html").string()});
  EXPECT_EQ(session.Current()->root, course.course.string());
  frame.Command(kCmdOpenOtherCourse);
  // The chosen page lies in "001", but the root is the folder above it, where config.xml is. That
  // is why the page is then requested as "/001/" and the lock is named after the course folder.
  EXPECT_EQ(session.Current()->root, other.string());
  EXPECT_EQ(opened_.size(), 3u);
  EXPECT_EQ(opened_.back(), "http://127.0.0.1:8108/");
  EXPECT_EQ(Request(8108, "GET", "/001/")->body, "<html>other</html>");
  EXPECT_TRUE(platform::IsNamedLockHeld(BrowserSession::LockName(other.string())));
  EXPECT_FALSE(platform::IsNamedLockHeld(BrowserSession::LockName(course.course.string())));

  // WM_CLOSE (what a later start posts): the server and the lock go, the event loop ends.
  platform::bus::PostMessage(frame.MessageWindow().id(), platform::bus::WM_CLOSE, 0, 0);
  // If WM_CLOSE did not end the loop, exec() would never return. After 10 seconds the guard ends
  // it with 99, so the comparison with 0 fails instead of the test hanging.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(10000);
  // Posting only queues the message: the frame has not ended until exec() delivers it.
  EXPECT_FALSE(frame.Ended());
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(frame.Ended());
  EXPECT_EQ(webserver::WebServerPort(), -1);
  EXPECT_FALSE(platform::IsNamedLockHeld(BrowserSession::LockName(other.string())));
}

}  // namespace
