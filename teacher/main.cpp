// TutorStation: the teacher's second computer. Announces itself on the LAN, takes one console's
// commands, streams its screen to it and hands over the slides shown meanwhile.
#include <QApplication>
#include <QMessageBox>
#include <glog/logging.h>

#include <cstdlib>
#include <string>

#include "StartUpWork.h"
#include "StationTexts.h"
#include "TutorStationDlg.h"
#include "platform/bus/single_instance.h"
#include "platform/folders.h"
#include "platform/logging.h"
#include "platform/named_lock.h"
#include "platform/x11/screen.h"
#include "platform/ui/application.h"
#include "platform/ui/termination.h"
#include "teacherlink/LinkSettings.h"

namespace {

void Refuse(const std::string& text) {
  LOG(WARNING) << "start refused: " << text;
  QMessageBox::information(nullptr, QString::fromUtf8(tutorstation::kMessageCaption),
                           QString::fromStdString(text));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  platform::ui::SetupApplication();
  platform::bus::SingleInstance instance("TutorStation");
  if (!instance.first()) {
    Refuse("检测到Vorek教师端已在运行");
    return 0;
  }
  if (platform::IsNamedLockHeld("StudioConsole")) {
    Refuse("教师端和控制端不能安装在同一台电脑。请关闭（或卸载）教师端或控制端后重试～");
    return 0;
  }
  platform::InitLogging({"TutorStation", "log/TutorStationLog", "log_"});
  const std::string appData = platform::UserFolder();
  LOG(INFO) << "App data path: " << appData;
  LOG(INFO) << "CTutorStationApp::GetVersion " << tutorstation::StationVersion();

  // On workers: a slow update page or add-in registration must not hold up the station, nor
  // loading libcurl for them.
  tutorstation::StartUpWork startUpWork(platform::ProgramFolder(), appData);

  tutorstation::StationSession::Options options;
  options.appData = appData;
  options.tempFolder = platform::TempFolder();
  options.ports = teacherlink::PortsFromSettings();
  const char* display = std::getenv("DISPLAY");
  options.screen = {"x11grab", display && *display ? display : ":0", {{"framerate", "5"}}};
  if (!platform::ScreenSize(&options.screenWidth, &options.screenHeight)) {
    LOG(WARNING) << "no screen size: the stream takes the capture's";
  }

  const int commandPort = options.ports.command;
  tutorstation::CTutorStationDlg dialog(std::move(options), QSystemTrayIcon::isSystemTrayAvailable());
  // Before the start: once it has told the teacher, a SIGTERM must find its handler.
  platform::ui::OnTerminationSignal([&dialog] { dialog.OnExit(false); });
  if (!dialog.Start()) {
    LOG(ERROR) << "the command port is taken";
    Refuse(tutorstation::PortTakenText(commandPort));
    return 1;
  }
  return app.exec();
}
