// PatchFetch: started by an update check with the hand-off as its one argument. It shows the
// notice, downloads and installs the package and offers to start the updated program.
#include "ChatEdit.h"
#include "HandOff.h"
#include "InstanceLock.h"
#include "MainDlg.h"
#include "MsgDlg.h"
#include "Texts.h"
#include "updater_names.h"

#include "http/client.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/ui/application.h"
#include "platform/ui/named_ids.h"

#include <QApplication>
#include <glog/logging.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
  if (argc < 2) return 0;  // never started by the user
  // No log of its own: what goes wrong goes to standard error.
  FLAGS_logtostderr = true;
  FLAGS_minloglevel = google::GLOG_WARNING;
  google::InitGoogleLogging(argv[0]);
  const std::string programFolder = platform::ProgramFolder();
  std::error_code ignored;
  std::filesystem::current_path(programFolder + "/..", ignored);

  const std::optional<UpdInfo> info = ParseCmdLine(platform::FromUtf8(argv[1]));
  if (!info) {
    std::fprintf(stderr, "PatchFetch: the update hand-off cannot be read\n");
    return 0;
  }
  const std::string program = ReplacedProgram(info->exepath, programFolder);
  if (program.empty()) {
    std::fprintf(stderr, "PatchFetch: the hand-off names no program of this folder: %s\n",
                 platform::ToUtf8(info->exepath).c_str());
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
  CMainDlg notice(*info, program);
  notice.DoModal();
  return 0;
}
