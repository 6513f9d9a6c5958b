// LessonBrowse's frame: never shown, it is what a later start finds (bus title
// "LessonBrowse", WM_CLOSE taken from other programs) and what carries the commands — the
// tray icon with its menu, or the command window where there is no notification area.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "platform/bus/window.h"

class BrowserSession;
class CCommandWnd;
class QSystemTrayIcon;

namespace platform::ui {
class PopupMenu;
}

class CBrowserFrame : public QObject {
 public:
  using PageChooser = std::function<std::string()>;

  CBrowserFrame(BrowserSession& session, PageChooser choosePage);
  ~CBrowserFrame() override;

  // Makes this the instance a later start finds; false when another holds the title.
  bool RegisterInstance();
  // The tray icon and its menu, or the command window without a notification area.
  void ShowCommands(bool trayAvailable);

  // A command of the tray menu (its ids, BrowserCommand).
  void Command(int id);
  // Exit was asked (a command, or WM_CLOSE from a later start), maybe before the main loop ran.
  bool Ended() const { return ended_; }

  platform::bus::Window& MessageWindow() { return window_; }
  CCommandWnd* CommandWindow() const { return commands_.get(); }
  QSystemTrayIcon* TrayIcon() const { return tray_.get(); }

 private:
  void OpenOtherCourse();
  void Exit();

  BrowserSession& session_;
  PageChooser choosePage_;
  platform::bus::Window window_;
  std::unique_ptr<platform::ui::PopupMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<CCommandWnd> commands_;
  bool ended_ = false;
};
