#include "StartUp.h"

#include "CLogCollect.h"
#include "ListViewCourse.h"
#include "MainDlg.h"
#include "MainGlobals.h"
#include "ChapterRecovery.h"
#include "CountDownDlg.h"
#include "IPAddressCtrl.h"
#include "RecordDlg.h"
#include "RecordSession.h"
#include "SessionEnd.h"

#include "controls/link_open.h"
#include "crash/CrashReport.h"
#include "crash/CrashRestart.h"
#include "foundation/Config.h"
#include "course/CourseList.h"
#include "course/QZUtils.h"
#include "http/online.h"
#include "msg_dlg.h"
#include "platform/bus/single_instance.h"
#include "platform/folders.h"
#include "platform/logging.h"
#include "platform/memory.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/ui/application.h"
#include "platform/ui/realwnd.h"
#include "platform/ui/termination.h"
#include "platform/ui/theme.h"
#include "platform/thread.h"
#include "platform/x11/display_loss.h"
#include "register_controls.h"
#include "splash_tip_wnd.h"
#include "updatecheck/CheckUpdate.h"
#include "updatecheck/Leftovers.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <glog/logging.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace {

using namespace std::chrono_literals;

constexpr auto kCrashedProcessWait = 10s;

// The end a logout or a shutdown asks for, while the main window runs.
SessionEnd* g_sessionEnd = nullptr;

// What the close saves on the way out; false when the configuration or the list was not saved.
bool SaveOnTheWayOut() {
  std::lock_guard lock(ConfigMutex());
  const bool saved = SaveConfig();
  return SaveCourseList() && saved;
}

void Refuse(const wchar_t* text) {
  LOG(WARNING) << "start refused: " << platform::ToUtf8(text);
  ShowMessageBox(nullptr, text, L"提示", 0, L"确定", L"取消", L"skin_popup_warning");
}

// The per-user folders the console cannot do without; empty when both are safe to use.
std::string RefusedUserFolder() {
  if (platform::UserFolder().empty()) return platform::UserFolderPath();
  if (platform::UserDataFolder().empty()) return platform::UserDataFolderPath();
  return {};
}

}  // namespace

int RunConsole() {
  const auto started = std::chrono::steady_clock::now();
  const auto startedWall = std::chrono::system_clock::now();

  platform::ui::SetupApplication();
  RegisterConsoleControls();
  RegisterListViewCourse();
  RegisterCountDownControl();
  RegisterIPAddressControl();
  platform::ui::LoadProgramResources(":/StudioConsole");
  platform::ui::SetRealWndHandler(std::make_shared<CSouiRealWndHandler>());
  InstallDesktopLinkOpener();

  platform::bus::SingleInstance instance("StudioConsole");
  if (instance.state() == platform::bus::SingleInstance::State::kAlreadyRunning) {
    Refuse(L"检测到Vorek控制端已在运行");
    return 0;
  }
  if (platform::IsNamedLockHeld("TutorStation")) {
    Refuse(L"教师端和控制端不能安装在同一台电脑。请关闭（或卸载）教师端或控制端后重试～");
    return 0;
  }
  // A restarted copy must not find this one's lock.
  if (instance.first()) AddCrashCloseDescriptor(instance.descriptor());

  platform::InitLogging({"StudioConsole", "log/StudioConsoleLog", "log_"});

  if (const std::string refused = RefusedUserFolder(); !refused.empty()) {
    LOG(ERROR) << "per-user folder refused: " << refused;
    const std::wstring text = L"无法使用用户文件夹 " + platform::FromUtf8(refused) +
                              L"：它是链接、不是文件夹或属于其他用户。";
    ShowMessageBox(nullptr, text.c_str(), L"错误", 0);
    return 1;
  }
  // An update that a kill cut short is finished before anything starts PatchFetch again.
  SweepLeftovers(platform::ProgramFolder());
  g_strAppPath = platform::FromUtf8(platform::ProgramFolder());
  g_strConfigPath = platform::FromUtf8(platform::UserFolder());
  g_strTempPath = platform::FromUtf8(platform::TempFolder());
  g_strAppVersion = platform::FromUtf8(
      FormatString("%d.%d.%d", TAVIX_VERSION_MAJOR, TAVIX_VERSION_MINOR, TAVIX_VERSION_BUILD));
  LOG(INFO) << "per-user folder " << platform::ToUtf8(g_strConfigPath) << ", version "
            << platform::ToUtf8(g_strAppVersion);

  // Fonts load beside the start-up work: the main window's first text needs them.
  std::thread fonts =
      platform::StartThread("font-load", [] { platform::ui::Theme::Instance().LoadFonts(); });
  CCheckUpdate update;
  int updateNeeded = 0;
  RunSplashWhile([&update, &updateNeeded] {
    {
      std::lock_guard lock(ConfigMutex());
      LoadConfig();
      LoadCourseList();
    }
    // The page answers within about 2 s; its result is applied before the main window shows.
    LOG(INFO) << "Check Version Update";
    if (g_bOnline == 1) updateNeeded = update._CheckUpdate(CCheckUpdate::PageAddress());
  });
  fonts.join();
  if (const std::wstring problem = CourseListLoadProblem(); !problem.empty())
    ShowMessageBox(nullptr, problem.c_str(), L"提示", 0);
  platform::ChildProcess patchFetch;
  if (updateNeeded &&
      update.StartPatchFetch(platform::ProgramPath("PatchFetch"), platform::ProgramPath("StudioConsole"),
                             [&patchFetch](const std::string& program, const std::vector<std::string>& args) {
                               patchFetch = platform::ChildProcess::Start(program, args);
                               return patchFetch.started();
                             }) == 1) {
    LOG(INFO) << "a compulsory update runs; the console waits for PatchFetch";
    WaitForPatchFetch(patchFetch);
  }

  const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size()
                                                        : QSize();
  CLogCollect::OnAppStart(screen.width(), screen.height());

  // A console that crashed before this one: its titles are free once it has ended.
  const std::string markerPath = platform::UserDataFolder() + "StudioConsole.crashed";
  std::optional<CrashMarker> crashed = ReadCrashMarker(markerPath);
  if (crashed && !WaitForCrashedProcess(crashed->pid, kCrashedProcessWait))
    LOG(WARNING) << "the crashed console " << crashed->pid << " has not ended";

  CrashRestartPlan plan;
  plan.markerPath = markerPath;
  plan.minUptimeSeconds = platform::Settings::Instance().GetInt("crash.min_uptime_seconds", 60);
  plan.started = started;
  plan.startedWall = startedWall;
  if (!PrepareCrashRestart(plan)) LOG(WARNING) << "a crash will not start the console again";

  int exitCode = 1;
  {
    // Outlives the main window: its worker is joined after the window has gone.
    recordwindow::CRecordingRecovery recovery(platform::UserDataFolder());
    CMainDlg::Seams seams;
    seams.installCrashHandler = [] {
      InstallCrashHandler(CrashReportFolder("StudioConsoleLog"), CrashRestartFilter);
    };
    seams.startRecovery = [&recovery](std::function<void()> finished) {
      std::vector<std::string> listed;
      std::string saveFolder;
      {
        ConfigLock lock;
        saveFolder = platform::ToUtf8(g_strSavePath);
        for (const auto& course : g_vecCourseList) listed.push_back(platform::ToUtf8(course->Path));
      }
      recovery.Start(std::move(saveFolder), std::move(listed), recordwindow::ProgramFinishTools(), std::move(finished));
    };
    seams.completeRecovery = [&recovery] {
      ConfigLock lock;
      return recovery.Complete(g_vecCourseList, [] { return SaveCourseList(); });
    };
    seams.launchRecordDlg = [&recovery](CMainDlg& owner) {
      // A new recording's marker must not meet the recovery's search.
      recovery.WaitForFiles();
      CRecordDlg::Options options;
      options.recordModel = g_nRecordModel;
      options.remoteRecord = g_bRemoteRecord;
      options.remoteMode = g_bRemoteMode;
      options.owner = owner.Hwnd();
      options.courseListChanged = [&owner] { owner.SetReloadFlag(1); };
      options.hotKeyUsed = [](const std::wstring& key) {
        CLogCollect::GetInstance()->AddEvent(L"hotKey", L"快捷键", key);
      };
      {
        CRecordDlg dlg(std::move(options));
        dlg.DoModal();
      }
      // What the window's capture and encoder threads freed stays with the allocator otherwise:
      // tens of megabytes a visit over a teacher's day.
      platform::ReturnFreedMemory();
    };
    seams.recording = [] { return g_nRecordState != 0; };
    CMainDlg main(std::move(seams));
    main.SetCrashMarker(crashed, markerPath);
    SessionEnd sessionEnd(main);
    g_sessionEnd = &sessionEnd;
    // Later signals come during the saves below: the console ends then anyway.
    static const bool signalsTaken = platform::ui::OnTerminationSignal([] {
      if (g_sessionEnd) g_sessionEnd->Begin();
    });
    if (!signalsTaken) LOG(WARNING) << "a logout or a shutdown will end the console at once";
    // The close with no display left ends with 0 as the close does: what it keeps is saved.
    static const auto endWait =
        std::chrono::seconds(platform::Settings::Instance().GetInt("recorder.end_wait_seconds", 5));
    platform::x11::OnDisplayLost([] {
      if (g_sessionEnd) g_sessionEnd->EndWithoutDisplay(endWait);
      if (!SaveOnTheWayOut()) LOG(ERROR) << "设置或课程列表无法保存";
      CLogCollect::OnAppExit();
      return 0;
    });
    if (main.Create()) {
      main.CenterOnPrimaryScreen();
      main.show();
      exitCode = QApplication::exec();
    } else {
      LOG(ERROR) << "the main window's layout cannot be loaded";
    }
    g_sessionEnd = nullptr;
  }

  const bool saved = SaveOnTheWayOut();
  {
    std::lock_guard lock(ConfigMutex());
    FreeCourseList();
  }
  if (!saved) ShowMessageBox(nullptr, L"设置或课程列表无法保存", L"提示", 0, L"确定", L"取消", L"skin_popup_warning");
  CLogCollect::OnAppExit();
  return exitCode;
}
