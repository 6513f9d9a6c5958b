/*
 * Connects the user's commands to the browser session. Tray menu, tray double-click and command
 * window all lead into Command, which calls the session, opens a dialog or ends the program. A
 * close message from another start takes the same exit path as the user's own command.
 * RegisterInstance makes the frame findable, and ShowCommands then decides which of the two
 * surfaces exists.
 */
#include "browser_frame.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <glog/logging.h>

#include "BrowserSession.h"
#include "BrowserTexts.h"
#include "InstanceHandover.h"
#include "browser_windows.h"
#include "platform/bus/messages.h"
#include "platform/ui/menu.h"

CBrowserFrame::CBrowserFrame(BrowserSession& session, PageChooser choosePage)
    : session_(session), choosePage_(std::move(choosePage)) {
  // Set in the constructor, so the handler is in place before RegisterInstance lets other programs
  // send the message.
  window_.SetHandler(platform::bus::WM_CLOSE, [this](platform::bus::WParam, platform::bus::LParam) {
    Exit();
    return platform::bus::LResult{0};
  });
}

// Defined here because the header only declares the classes behind the unique_ptr members, and
// deleting them needs their full types.
CBrowserFrame::~CBrowserFrame() = default;

bool CBrowserFrame::RegisterInstance() {
  if (window_.RegisterTitle(kInstanceTitle, {platform::bus::WM_CLOSE})) return true;
  LOG(WARNING) << "Another LessonBrowse holds the title " << kInstanceTitle;
  return false;
}

void CBrowserFrame::ShowCommands(bool trayAvailable) {
  if (trayAvailable) {
    menu_ = std::make_unique<platform::ui::PopupMenu>();
    menu_->LoadMenu(L"LAYOUT:XML_TRAYMENU");
    for (int id : {kCmdOpenCourse, kCmdOpenOtherCourse, kCmdAbout, kCmdExit}) {
      // The ids are attached one by one, and an id the menu layout does not contain is skipped.
      if (QAction* action = menu_->Action(id))
        QObject::connect(action, &QAction::triggered, this, [this, id] { Command(id); });
    }
    // Marks the command that a double-click on the icon also runs.
    menu_->Menu()->setDefaultAction(menu_->Action(kCmdOpenCourse));
    tray_ = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
    tray_->setToolTip(QString::fromUtf8(browsertext::kTrayTip));
    // The icon does not take ownership of the menu. menu_ is declared before tray_, so the icon is
    // destroyed first and never points to a deleted menu.
    tray_->setContextMenu(menu_->Menu());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                       if (reason == QSystemTrayIcon::DoubleClick) Command(kCmdOpenCourse);
                     });
    tray_->show();
    return;
  }
  // Reached only without a notification area; this window is then the user's way to the commands.
  commands_ = std::make_unique<CCommandWnd>([this](int id) { Command(id); });
  if (commands_->Create()) {
    commands_->CenterOnPrimaryScreen();
    commands_->show();
  }
}

void CBrowserFrame::Command(int id) {
  switch (id) {
    case kCmdOpenCourse:
      session_.LaunchBrowser();
      break;
    case kCmdOpenOtherCourse:
      OpenOtherCourse();
      break;
    case kCmdAbout: {
      CBrowserAboutDlg about;
      about.DoModal();
      break;
    }
    case kCmdExit:
      Exit();
      break;
    default:
      break;
  }
}

void CBrowserFrame::OpenOtherCourse() {
  const std::string path = choosePage_();
  if (path.empty()) return;  // cancelled: the course shown stays
  std::string missing;
  const std::optional<CoursePage> course = CoursePageFor(path, &missing);
  // Nothing has been changed yet at this point, so after the message the course shown before is
  // still being served.
  if (!course) return ShowBrowserMessage(browsertext::kPageMissing + missing);
  session_.Open(*course);
}

void CBrowserFrame::Exit() {
  // The server goes before the title, so a later start that waits for the title finds the
  // port free.
  ended_ = true;
  session_.Close();
  // ShowCommands creates either the icon or the window, so each is tested before it is hidden.
  if (tray_) tray_->hide();
  if (commands_) commands_->hide();
  // Has no effect while the main loop is not yet running; ended_ lets the starting code notice an
  // exit that was asked for that early.
  QCoreApplication::exit(0);
}
