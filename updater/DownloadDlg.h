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

// The message for a failed download.
const wchar_t* DownloadFailureText(DownloadFailure failure);

// Posted by the install workers; wParam 1 on success, 0 on failure.
inline constexpr platform::bus::MessageId WM_PACKAGE_STAGED = platform::bus::WM_USER + 3;
inline constexpr platform::bus::MessageId WM_PACKAGE_INSTALLED = platform::bus::WM_USER + 4;

class CDownloadDlg : public platform::ui::HostDialog {
 public:
  enum class State { kDownloading, kFailed, kInstalling, kInstalled };

  // `url` is the package address, `program` the program it replaces (ReplacedProgram),
  // `versions` what the package must be; the limits default to the settings. A download or
  // installation that fails is kept with RecordFailedUpdate, one that succeeds forgets it.
  CDownloadDlg(std::string url, std::string program, UpdateVersions versions);
  CDownloadDlg(std::string url, std::string program, UpdateVersions versions, DownloadLimits download,
               InstallLimits install);
  ~CDownloadDlg() override;  // joins the workers; the download folder goes

  State state() const { return state_; }

  // Ends the download window that runs, if one does, as its cancel would: the transfer is
  // stopped, a worker under way finishes, and the download and a staged folder go. For a
  // termination signal, after which the program exits.
  static void AbandonActive();
  const std::string& PackagePath() const { return download_.FilePath(); }

 protected:
  void OnInit() override;
  void OnClose() override { OnBtnClose(); }

 private:
  platform::bus::LResult OnDownloadProgress(platform::bus::WParam percent, DownloadFailure failure);
  platform::bus::LResult OnDownloadFinish();
  platform::bus::LResult OnPackageStaged(bool staged);
  platform::bus::LResult OnPackageInstalled(bool installed);
  void OnBtnClose();
  void OnBtnRun();
  void Fail(const std::wstring& text);
  void SetProgress(int percent);
  void SetInputEnabled(bool enabled);
  void JoinWorker();

  const std::string url_;
  const std::string program_;
  const UpdateVersions versions_;
  const InstallLimits installLimits_;
  PackageDownload download_;
  State state_ = State::kDownloading;
  bool quitting_ = false;  // results still queued after a quit are dropped
  // While the quit question is open, the download's end waits for the answer.
  enum class Pending { kNone, kFinished, kFailed };
  bool asking_ = false;
  Pending pending_ = Pending::kNone;
  DownloadFailure pendingFailure_ = DownloadFailure::kOther;
  std::string staging_;
  std::wstring refusal_;  // why the package was not staged, from the worker
  std::thread worker_;  // unpacking, then closing and swapping
  static CDownloadDlg* active_;  // the window that runs now, on the GUI thread
};
