// CDownloadDlg: downloads the package with a progress bar, installs it and offers to start the
// updated program. The transfer, the unpacking and the swap run on workers that post their
// results here; the window keeps painting with its input off while it installs.
#pragma once

#include "PackageDownload.h"
#include "PackageInstall.h"

#include "platform/ui/host.h"

#include <string>
#include <thread>
#include <vector>

// Posted by the install workers; wParam 1 on success, 0 on failure (then lParam of STAGED is
// the StageProblem).
inline constexpr platform::bus::MessageId WM_PACKAGE_STAGED = platform::bus::WM_USER + 3;
inline constexpr platform::bus::MessageId WM_PACKAGE_INSTALLED = platform::bus::WM_USER + 4;

class CDownloadDlg : public platform::ui::HostDialog {
 public:
  enum class State { kDownloading, kFailed, kInstalling, kInstalled };

  // `url` is the package address, `program` the program it replaces (ReplacedProgram); the
  // limits default to the settings.
  CDownloadDlg(std::string url, std::string program);
  CDownloadDlg(std::string url, std::string program, DownloadLimits download, InstallLimits install);
  ~CDownloadDlg() override;  // joins the workers; the download folder goes

  State state() const { return state_; }
  const std::string& PackagePath() const { return download_.FilePath(); }

 protected:
  void OnInit() override;
  void OnClose() override { OnBtnClose(); }

 private:
  platform::bus::LResult OnDownloadProgress(platform::bus::WParam percent);
  platform::bus::LResult OnDownloadFinish();
  platform::bus::LResult OnPackageStaged(bool staged, StageProblem problem);
  platform::bus::LResult OnPackageInstalled(bool installed);
  void OnBtnClose();
  void OnBtnRun();
  void Fail(const wchar_t* text);
  void SetProgress(int percent);
  void SetInputEnabled(bool enabled);
  void JoinWorker();

  const std::string url_;
  const std::string program_;
  const InstallLimits installLimits_;
  PackageDownload download_;
  State state_ = State::kDownloading;
  bool quitting_ = false;  // results still queued after a quit are dropped
  // While the quit question is open, the download's end waits for the answer.
  enum class Pending { kNone, kFinished, kFailed };
  bool asking_ = false;
  Pending pending_ = Pending::kNone;
  std::string staging_;
  std::thread worker_;  // unpacking, then closing and swapping
};
