// ReelCutter: the console starts it with the data folder of one course ("<root>/data/") as its
// only argument; it edits that course until it saves (and hands the course back), is closed, or
// the console closes it.
#include <QApplication>

#include <glog/logging.h>

#include "MainDlg.h"
#include "RegisterReelCutterControls.h"
#include "StartUpMessage.h"
#include "clipeditor_names.h"
#include "platform/bus/single_instance.h"
#include "platform/folders.h"
#include "platform/logging.h"
#include "platform/player/vlc.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/ui/application.h"
#include "platform/ui/named_ids.h"
#include "platform/x11/xlib_threads.h"

int main(int argc, char** argv) {
  platform::InitLogging({"ReelCutter", "log/ReelCutterLog"});
  // libvlc draws from its own threads into the players' X11 windows.
  platform::EnableXlibThreads();
  QApplication app(argc, argv);
  platform::ui::SetupApplication();
  platform::ui::SetNamedIds(R::kNamedIds);
  if (!platform::ui::LoadProgramResources(":/ReelCutter")) {
    LOG(ERROR) << "the program's resources do not load";
    return -1;
  }
  RegisterReelCutterControls();

  platform::bus::SingleInstance instance("ReelCutter");
  if (!instance.first()) {
    ShowStartUpMessage(L"Vorek裁剪工具已经打开！");
    return -1;
  }
  if (argc != 2) return -1;
  const std::string dataFolder = argv[1];
  LOG(INFO) << "start " << dataFolder;

  const platform::Settings& settings = platform::Settings::Instance();
  std::string vlcError;
  if (!platform::player::StartVlc(settings.Get("reelcutter.vlc_arguments", ""), &vlcError)) {
    LOG(ERROR) << vlcError;
    ShowStartUpMessage(L"视频播放组件无法启动：" + platform::FromUtf8(vlcError));
    return -1;
  }

  CMainDlg editor(clipeditor::DefaultSessionSettings(platform::ProgramFolder(), settings.Get("reelcutter.ffmpeg", "ffmpeg")));
  std::string error;
  if (!editor.Load(dataFolder, error)) {
    // An empty editor could save over the course: the teacher is told which folder it was.
    LOG(ERROR) << error;
    ShowStartUpMessage(L"无法打开课程：" + platform::FromUtf8(dataFolder));
    return -1;
  }
  if (!editor.Create()) {
    LOG(ERROR) << "the main window does not load";
    return -1;
  }
  editor.CenterOnPrimaryScreen();
  editor.show();
  editor.activateWindow();
  const int code = app.exec();
  LOG(INFO) << "end " << code;
  return code;
}
