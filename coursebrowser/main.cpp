// LessonBrowse [page]: serves the course that holds the page on 127.0.0.1 and opens it in the
// browser; waits in the notification area until told to end (or a later start ends it).
#include <QApplication>
#include <QSystemTrayIcon>
#include <glog/logging.h>

#include <chrono>

#include "BrowserSession.h"
#include "BrowserTexts.h"
#include "CoursePage.h"
#include "DesktopEntry.h"
#include "InstanceHandover.h"
#include "browser_frame.h"
#include "browser_windows.h"
#include "controls/link_open.h"
#include "platform/folders.h"
#include "platform/logging.h"
#include "platform/process.h"
#include "platform/ui/application.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  platform::InitLogging({"LessonBrowse", "log/LessonBrowseLog"});
  platform::ui::SetupApplication();
  if (!platform::ui::LoadProgramResources(":/LessonBrowse")) {
    LOG(ERROR) << "LessonBrowse: the resources are missing";
    return 1;
  }
  InstallDesktopLinkOpener();

  CloseEarlierInstance(std::chrono::seconds(3));
  BrowserSession session([](const std::string& url) { return platform::OpenWithDesktop(url); });
  CBrowserFrame frame(session, [] { return ChooseCoursePage(); });
  frame.RegisterInstance();

  if (EnsureDesktopEntry(platform::ProgramPath("LessonBrowse"), DesktopEntryPath()) ==
      DesktopEntryResult::kFailed) {
    ShowBrowserMessage(browsertext::kEntryWriteFailed);
  }

  const std::string pagePath =
      StartPagePath(argc > 1 ? argv[1] : "", platform::ProgramFolder(), [] { return ChooseCoursePage(); });
  if (pagePath.empty() || frame.Ended()) return 0;  // the choice was cancelled, or ended
  std::string missing;
  const std::optional<CoursePage> course = CoursePageFor(pagePath, &missing);
  if (!course) {
    ShowBrowserMessage(browsertext::kPageMissing + missing);
    return 1;
  }
  // A later start may have ended this one while a message box was up.
  if (frame.Ended()) return 0;
  session.Open(*course);  // a server that does not start leaves the commands without a browser
  frame.ShowCommands(QSystemTrayIcon::isSystemTrayAvailable());
  const int code = app.exec();
  session.Close();
  return code;
}
