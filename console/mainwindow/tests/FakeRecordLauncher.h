// Stands in for the recording window the main window launches: it remembers what the main
// window had set when it was launched, may change the course list, sets the reload flag as
// told and leaves with 0x1412 (back to the main window) or 0x1413 (quit).
#pragma once

#include "MainDlg.h"
#include "MainGlobals.h"

#include "foundation/Config.h"
#include "platform/bus/window.h"

#include <functional>
#include <vector>

struct FakeRecordLauncher {
  struct Launch {
    int recordModel, remoteRecord, remoteMode;
    bool mainVisible;
  };

  CMainDlg::RecordDlgLauncher Launcher() {
    return [this](CMainDlg& main) {
      launches.push_back({g_nRecordModel, g_bRemoteRecord, g_bRemoteMode, main.isVisible()});
      if (changeCourses) changeCourses();
      main.SetReloadFlag(reloadFlag);
      platform::bus::PostMessage(main.Hwnd(), leaveWith, 0, 0);
    };
  }

  std::vector<Launch> launches;
  std::function<void()> changeCourses;
  int reloadFlag = 0;
  platform::bus::MessageId leaveWith = platform::bus::kMsgRecordBack;
};
