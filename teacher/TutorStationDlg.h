// The station's hidden main dialog: the findable bus window the presentation add-in sends its
// slide texts to, the tray icon with its menu and balloons, the discovery timer, and the
// session that owns the link, the stream and the record.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>

#include "Discovery.h"
#include "StationSession.h"
#include "platform/bus/window.h"
#include "slidelink/SlideShareMemory.h"

class QMenu;

namespace tutorstation {

inline constexpr char kReceiveTitle[] = "SlideHookReceiveTeacherDlg";
inline constexpr char kTrayTip[] = "Vorek课件制作系统教师端";

class CTutorStationDlg : public QObject {
 public:
  explicit CTutorStationDlg(StationSession::Options options);
  ~CTutorStationDlg() override;

  // Registers the window, shows the tray and listens; false when the command port is taken.
  bool Start();
  // "退出": asks first while a record runs; `ask` false answers yes (SIGTERM).
  void OnExit(bool ask);

 private:
  void ShowBalloon(const std::string& title, const std::string& body);
  void SetConnected(bool connected);
  std::optional<std::string> VisibleSlide();

  platform::bus::Window window_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
  Discovery discovery_;
  slidelink::CSlideShareMemory slideLink_;
  std::unique_ptr<StationSession> session_;
  bool exiting_ = false;
};

}  // namespace tutorstation
