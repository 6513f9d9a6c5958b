// TutorStation: the teacher's second computer. Announces itself on the LAN, takes one console's
// commands, streams its screen to it and hands over the slides shown meanwhile.
#include <QApplication>
#include <QMessageBox>
#include <glog/logging.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "TutorStationDlg.h"
#include "UpdateCheck.h"
#include "http/client.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/thread.h"
#include "platform/bus/single_instance.h"
#include "platform/file_status.h"
#include "platform/folders.h"
#include "platform/logging.h"
#include "platform/named_lock.h"
#include "platform/x11/screen.h"
#include "platform/ui/termination.h"
#include "teacherlink/LinkSettings.h"

namespace {

void Refuse(const char* text) {
  LOG(WARNING) << "start refused: " << text;
  QMessageBox::information(nullptr, QString::fromUtf8("提示"), QString::fromUtf8(text));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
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
  LOG(INFO) << "CTutorStationApp::GetVersion " << TAVIX_VERSION_MAJOR << "." << TAVIX_VERSION_MINOR
            << "." << TAVIX_VERSION_BUILD;

  // On a worker: a slow or broken update page must not hold up the station.
  http::GlobalInit();
  tutorstation::UpdateCheckOptions update;
  update.baseUrl = platform::Settings::Instance().Get("update.base", "https://update.tavix.example");
  update.ownVersion = std::to_string(TAVIX_VERSION_MAJOR) + "." + std::to_string(TAVIX_VERSION_MINOR) +
                      "." + std::to_string(TAVIX_VERSION_BUILD);
  std::thread updateCheck = platform::StartThread("update-check", [update] {
    tutorstation::RunUpdateCheck(update, platform::ProgramPath("PatchFetch"),
                                 platform::ProgramPath("TutorStation"));
  });

  // Registering the add-in waits on the shared registration helper taking the library's name.
  const std::string addin = platform::ProgramFolder() + "/SlideHookTutor.so";
  if (!platform::IsFile(addin)) LOG(WARNING) << addin << " is missing: slide changes will not arrive";

  tutorstation::StationSession::Options options;
  options.appData = appData;
  options.tempFolder = platform::TempFolder();
  options.ports = teacherlink::PortsFromSettings();
  const char* display = std::getenv("DISPLAY");
  options.screen = {"x11grab", display && *display ? display : ":0", {{"framerate", "5"}}};
  if (!platform::ScreenSize(&options.screenWidth, &options.screenHeight)) {
    LOG(WARNING) << "no screen size: the stream takes the capture's";
  }

  tutorstation::CTutorStationDlg dialog(std::move(options));
  int code = 1;
  if (dialog.Start()) {
    platform::ui::OnTerminationSignal([&dialog] { dialog.OnExit(false); });
    code = app.exec();
  } else {
    LOG(ERROR) << "the command port is taken";
  }
  updateCheck.join();  // bounded by the check's own time limits
  return code;
}
