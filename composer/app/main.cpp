// DeckComposer: started by the console with "<folder>###LOADMAKE" or "<course>###LOADREMAKE".
// Every way out shows the console again, which hid itself while the composer runs.
#include <QApplication>

#include <glog/logging.h>

#include <optional>

#include "ComposerState.h"
#include "ConsoleLink.h"
#include "CourseXml.h"
#include "LaunchArguments.h"
#include "MainDlg.h"
#include "MsgDlg.h"
#include "ProgramDialogs.h"
#include "RegisterComposerControls.h"
#include "StartupFlow.h"
#include "crash/CrashReport.h"
#include "crash/CrashRestart.h"
#include "platform/bus/single_instance.h"
#include "platform/folders.h"
#include "platform/logging.h"
#include "platform/player/film_core.h"
#include "platform/player/vlc.h"
#include "platform/x11/xlib_threads.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "composer_names.h"
#include "platform/ui/application.h"
#include "platform/ui/named_ids.h"

namespace {

// This text is shown as the body of the error message after a crash of an earlier run.
constexpr wchar_t kCrashText[] = L"程序运行异常，请联系tavix技术人员，然后重新启动程序";

// The result of the console call is dropped, so a missing or silent console leaves the exit code
// as given.
int ExitShowingConsole(int code) {
  composer::ShowConsoleWindow(1);
  return code;
}

// A crash of an earlier run: its message; after an early (repeated) crash also the end.
bool TellAboutEarlierCrash(const std::string& markerPath) {
  const std::optional<CrashMarker> crashed = ReadCrashMarker(markerPath);
  if (!crashed) return true;
  // The crashed process may still be ending, so the new run waits for it, ten seconds at most,
  // before it touches the marker.
  WaitForCrashedProcess(crashed->pid, std::chrono::seconds(10));
  // The marker goes before the message opens, so the crash is not told again if this run ends
  // while the message still stands.
  std::remove(markerPath.c_str());
  LOG(ERROR) << "程序崩溃 (pid " << crashed->pid << ", report " << crashed->report << ")";
  ShowMsgDlg(nullptr, kCrashText, L"错误", L"skin_popup_warning", 0);
  // True lets the start go on; false makes main show the console and end with -1.
  return crashed->restarted;
}

void InstallCrashRestart(int argc, char** argv, const std::string& markerPath, int lockFd) {
  CrashRestartPlan plan;
  plan.markerPath = markerPath;
  // The program's own name is left out: from "composer a b" the plan keeps "a" and "b".
  plan.arguments.assign(argv + 1, argv + argc);
  plan.minUptimeSeconds = platform::Settings::Instance().GetInt("crash.min_uptime_seconds", 60);
  plan.startAfterEarlyCrash = true;
  if (!PrepareCrashRestart(plan)) LOG(WARNING) << "a crash will not start DeckComposer again";
  if (lockFd >= 0) AddCrashCloseDescriptor(lockFd);  // the new start must get the lock
  // The handler is installed even when the plan could not be prepared.
  InstallCrashHandler(CrashReportFolder("DeckComposerLog"), CrashRestartFilter);
}

}  // namespace

int main(int argc, char** argv) {
  const std::wstring commandLine = composer::JoinArguments(argc, argv);
  if (commandLine.empty()) return ExitShowingConsole(-1);
  platform::InitLogging({"DeckComposer", "log/DeckComposerLog"});
  LOG(INFO) << "start";

  // libvlc draws from its own threads into the player's X11 window.
  platform::EnableXlibThreads();
  // Xlib must be switched to threaded use before its other calls, and this constructor opens the
  // display, so the two steps cannot be swapped.
  QApplication app(argc, argv);
  platform::ui::SetupApplication();
  platform::ui::SetNamedIds(R::kNamedIds);
  if (!platform::ui::LoadProgramResources(":/DeckComposer")) {
    LOG(ERROR) << "the program's resources do not load";
    return ExitShowingConsole(-1);
  }

  // Lives until main returns. It is checked before the crash marker is read, so a second start
  // ends here and leaves the marker alone.
  platform::bus::SingleInstance instance("DeckComposer");
  if (!instance.first()) {
    ShowMsgDlg(nullptr, L"PPT做课已经打开！", L"提示", L"skin_popup_warning", 0);
    return ExitShowingConsole(-1);
  }

  std::string vlcError;
  if (!platform::player::StartVlc(
          platform::Settings::Instance().Get("composer.player_options", "--no-video-title-show"),
          &vlcError)) {
    LOG(ERROR) << vlcError;
    ShowMsgDlg(nullptr, L"视频播放组件无法启动：" + platform::FromUtf8(vlcError), L"错误",
               L"skin_popup_failed", 0);
    return ExitShowingConsole(-1);
  }
  std::unique_ptr<platform::player::FilmCore> filmCore = platform::player::MakeVlcFilmCore();
  // The controls are handed a reference, so filmCore stays a local of main and lasts past the
  // event loop.
  RegisterComposerControls(*filmCore);

  // Declared before courseXml and editor, which are given references to it: locals are destroyed
  // in reverse order, so the state outlives both.
  composer::ComposerState state;
  state.programFolder = platform::FromUtf8(platform::ProgramFolder());
  state.configFolder = platform::FromUtf8(platform::UserFolder());
  if (!composer::ParseLaunchArguments(commandLine, state)) return ExitShowingConsole(-1);

  const std::string crashMarker = platform::UserDataFolder() + "DeckComposer.crashed";
  // Must precede InstallCrashRestart: both use the same marker path, and the old marker has to be
  // read and removed first.
  if (!TellAboutEarlierCrash(crashMarker)) return ExitShowingConsole(-1);
  InstallCrashRestart(argc, argv, crashMarker, instance.descriptor());

  std::unique_ptr<composer::SlideExporter> exporter = composer::MakeSlideExporter();
  composer::CCourseXml courseXml(state);
  ProgramDialogs dialogs(*exporter);
  // Made before the first dialog, so the console's close reaches the program from the start.
  CMainDlg editor(state, courseXml);
  if (!editor.CreateHidden()) {
    LOG(ERROR) << "the timing window does not load";
    return ExitShowingConsole(-1);
  }
  // The flow is a temporary, destroyed at the end of this statement and before the event loop
  // starts, so later callbacks must not refer to it.
  composer::StartupFlow(state, courseXml, dialogs, editor).Run();
  const int code = app.exec();
  LOG(INFO) << "end " << code;
  return ExitShowingConsole(code);
}
