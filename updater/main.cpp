// PatchFetch: started by an update check with the hand-off as its one argument. It shows the
// notice, downloads and installs the package and offers to start the updated program.
#include "ChatEdit.h"
#include "DownloadDlg.h"
#include "HandOff.h"
#include "InstanceLock.h"
#include "updatecheck/Leftovers.h"
#include "MainDlg.h"
#include "MsgDlg.h"
#include "Texts.h"
#include "updater_names.h"

#include "http/client.h"
#include "platform/folders.h"
#include "platform/logging.h"
#include "platform/text.h"
#include "platform/ui/application.h"
#include "platform/ui/named_ids.h"
#include "platform/ui/termination.h"

#include <QApplication>
#include <glog/logging.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
  if (argc < 2) return 0;  // never started by the user
  // Started from the desktop, standard error goes nowhere: the reasons go to its own log.
  platform::InitLogging({"PatchFetch", "log/PatchFetchLog"});
  const std::string programFolder = platform::ProgramFolder();
  std::error_code ignored;
  std::filesystem::current_path(programFolder + "/..", ignored);

  const std::optional<UpdInfo> info = ParseCmdLine(platform::FromUtf8(argv[1]));
  if (!info) {
    LOG(ERROR) << "the update hand-off cannot be read";
    return 0;
  }
  const std::string program = ReplacedProgram(info->exepath, programFolder);
  if (program.empty()) {
    LOG(ERROR) << "the hand-off names no program of this folder: " << platform::ToUtf8(info->exepath);
    return 0;
  }

  QApplication app(argc, argv);
  platform::ui::SetupApplication();
  platform::ui::SetNamedIds(R::kNamedIds);
  RegisterUpdaterControls();
  if (!platform::ui::LoadProgramResources(":/PatchFetch")) return 1;
  http::GlobalInit();

  const auto lock = TakeInstanceLock(info->title);
  if (!lock) {
    ShowMsgDlg(texts::kAlreadyRunning, texts::kCaptionTip);
    return 0;
  }
  SweepLeftovers(FolderOf(program));
  // Ended by the session or by hand: nothing stays behind, as after a cancel.
  platform::ui::OnTerminationSignal([] {
    LOG(WARNING) << "ended by a signal";
    CDownloadDlg::AbandonActive();
    google::FlushLogFiles(google::GLOG_INFO);
    std::_Exit(1);
  });
  CMainDlg notice(*info, program);
  notice.DoModal();
  return 0;
}
