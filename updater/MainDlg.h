// CMainDlg: the update notice. It shows what the new version brings and, on `btn_ok`, hides
// itself and runs the download window; closing it ends PatchFetch without a download.
#pragma once

#include "HandOff.h"

#include "platform/ui/host.h"

#include <functional>
#include <string>

class CMainDlg : public platform::ui::HostDialog {
 public:
  // Runs the download window modally for the package, the program it replaces and the version
  // the package must hold.
  using DownloadRunner =
      std::function<void(const std::string& url, const std::string& program, const std::string& version)>;

  // `program` is the hand-off's exepath as ReplacedProgram resolved it.
  CMainDlg(UpdInfo info, std::string program);
  void SetDownloadRunner(DownloadRunner runner) { runner_ = std::move(runner); }

 protected:
  void OnInit() override;

 private:
  void OnBtnOk();
  UpdInfo info_;
  std::string program_;
  DownloadRunner runner_;
};
