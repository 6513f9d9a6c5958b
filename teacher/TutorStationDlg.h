// The station's hidden main dialog: the findable bus window the presentation add-in sends its
// slide texts to, the tray icon with its menu and balloons (or, without a notification area,
// the station's own window), the messages for the teacher, the discovery timer, and the
// session that owns the link, the stream and the record.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <map>
#include <memory>
#include <optional>

#include "Discovery.h"
#include "StationSession.h"
#include "StationTexts.h"
#include "platform/bus/window.h"
#include "slidelink/SlideShareMemory.h"

class QCoreApplication;
class QMenu;
class QMessageBox;

namespace tutorstation {

inline constexpr char kReceiveTitle[] = "SlideHookReceiveTeacherDlg";
inline constexpr char kTrayTip[] = "Vorek课件制作系统教师端";

class StationWindow;

class CTutorStationDlg : public QObject {
 public:
  // `withTray`: the notification area holds the station; else its own window shows it.
  CTutorStationDlg(StationSession::Options options, bool withTray);
  ~CTutorStationDlg() override;

  // Registers the bus window, shows the tray or the window and listens; false when the command
  // port is taken.
  bool Start();
  // "退出": asks first ("是" leaves); `ask` false answers yes (SIGTERM).
  void OnExit(bool ask);
  // "关于".
  void OnAbout();

  QMenu* menu() const { return menu_.get(); }          // the tray's: "关于", "退出"
  StationWindow* window() const { return shown_.get(); }  // none with a tray

 private:
  void ShowBalloon(const std::string& title, const std::string& body);
  void SetConnected(bool connected);
  void ShowState();
  void Tell(Notice kind, const std::string& text);
  QWidget* BoxOwner() const;
  std::optional<std::string> VisibleSlide();

  platform::bus::Window window_;
  bool withTray_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<StationWindow> shown_;
  std::map<Notice, QPointer<QMessageBox>> boxes_;  // the open message of each kind
  Discovery discovery_;
  slidelink::CSlideShareMemory slideLink_;
  std::unique_ptr<StationSession> session_;
  bool exiting_ = false;
};

}  // namespace tutorstation
