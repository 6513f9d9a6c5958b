/*
 * Takes one update from its address to the swapped-in program as a chain of messages on the GUI
 * thread. OnInit starts the transfer, its finish message starts the unpacking worker, and the
 * staged message joins that one and starts the installing worker, whose own message brings up the
 * run button. state_ goes from kDownloading to kInstalling to kInstalled, or to kFailed through
 * Fail. staging_ and refusal_ pass between threads without a lock: a worker writes them, and the
 * GUI thread reads them only after JoinWorker.
 */
#include "DownloadDlg.h"

#include "MsgDlg.h"
#include "Texts.h"
#include "updater_names.h"

#include "updatecheck/FailedUpdate.h"

#include "platform/process.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/ui/controls.h"

#include <glog/logging.h>

#include <utility>

using namespace platform::ui;
namespace bus = platform::bus;

CDownloadDlg::CDownloadDlg(std::string url, std::string program, UpdateVersions versions)
    : CDownloadDlg(std::move(url), std::move(program), std::move(versions), DownloadLimitsFromSettings(),
                   InstallLimitsFromSettings()) {}

CDownloadDlg::CDownloadDlg(std::string url, std::string program, UpdateVersions versions,
                           DownloadLimits download, InstallLimits install)
    : HostDialog(L"LAYOUT:XML_DOWNLOADWND"),
      url_(std::move(url)),
      program_(std::move(program)),
      versions_(std::move(versions)),
      installLimits_(install),
      download_(Hwnd(), download) {
  OnCommand(R::name::btn_close1, [this] { OnBtnClose(); });
  OnCommand(R::name::btn_run, [this] { OnBtnRun(); });
  SetMessageHandler(WM_DOWNLOAD_PROGRESS,
                    [this](bus::WParam w, bus::LParam l) { return OnDownloadProgress(w, static_cast<DownloadFailure>(l)); });
  SetMessageHandler(WM_DOWNLOAD_FINISH, [this](bus::WParam, bus::LParam) { return OnDownloadFinish(); });
  SetMessageHandler(WM_PACKAGE_STAGED, [this](bus::WParam w, bus::LParam) { return OnPackageStaged(w != 0); });
  SetMessageHandler(WM_PACKAGE_INSTALLED,
                    [this](bus::WParam w, bus::LParam) { return OnPackageInstalled(w != 0); });
}

CDownloadDlg* CDownloadDlg::active_ = nullptr;

// Both joins come first because the threads use this object's fields, and destroying a std::thread
// that is still joinable would terminate the program. Only then does staging_ hold its final
// value.
CDownloadDlg::~CDownloadDlg() {
  if (active_ == this) active_ = nullptr;
  download_.Quit();
  JoinWorker();
  RemoveStaging(staging_);
}

void CDownloadDlg::AbandonActive() {
  // Taking the pointer out first makes a second call find nothing to do.
  CDownloadDlg* dlg = std::exchange(active_, nullptr);
  if (!dlg) return;
  dlg->quitting_ = true;
  dlg->download_.Quit();
  dlg->JoinWorker();
  // An unpacking worker that has just been joined may have left a folder here that no handler has
  // taken over yet. After an installing worker the path is already empty.
  RemoveStaging(dlg->staging_);
  dlg->staging_.clear();
  dlg->download_.RemoveFolder();
}

void CDownloadDlg::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

void CDownloadDlg::OnInit() {
  active_ = this;
  CenterOnPrimaryScreen();
  Root()->setFocus();
  switch (download_.StartDownload(url_)) {
    case PackageDownload::Start::kStarted:
      return;
    case PackageDownload::Start::kNoAddress:
      Fail(texts::kCannotStart);
      return;
    case PackageDownload::Start::kRefused:
      Fail(texts::kAddressRefused);
      return;
    case PackageDownload::Start::kCannotWrite:
      Fail(texts::kWriteFailed);
      return;
  }
}

void CDownloadDlg::SetProgress(int percent) {
  if (auto* bar = FindChildByName2<Progress>(R::name::progress_bar)) bar->SetValue(percent);
  if (Element* text = FindChildByName(R::name::percent_text))
    text->SetWindowText(QString::fromStdWString(texts::ProgressText(percent)));
}

void CDownloadDlg::SetInputEnabled(bool enabled) { Root()->setEnabled(enabled); }

void CDownloadDlg::Fail(const std::wstring& text) {
  // The window says why under the box, whatever it was doing: neither a percentage nor
  // "installing" stays.
  if (auto* bar = FindChildByName2<Progress>(R::name::progress_bar)) bar->SetValue(0);
  if (Element* status = FindChildByName(R::name::percent_text))
    status->SetWindowText(QString::fromStdWString(text));
  // Set before the message box opens, so that a progress or finish message handled while the box
  // is up falls out at the state check.
  state_ = State::kFailed;
  // Written before the box as well, so the reason is kept even if the program ends while the box
  // waits. EarlierFailure looks it up by the same program name and announced version at the next
  // notice.
  RecordFailedUpdate(NameOf(program_), {versions_.announced, platform::ToUtf8(text)});
  download_.RemoveFolder();
  SetInputEnabled(true);
  ShowMsgDlg(text, texts::kCaptionError, 0, L"skin_popup_failed");
}

const wchar_t* DownloadFailureText(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::kNoSpace:
      return texts::kNoSpace;
    case DownloadFailure::kTls:
      return texts::kCertificateFailed;
    case DownloadFailure::kRefused:
      return texts::kAddressRefused;
    case DownloadFailure::kCutShort:
      return texts::kCutShort;
    case DownloadFailure::kTooSlow:
      return texts::kTooSlow;
    case DownloadFailure::kOther:
      break;
  }
  return texts::kCannotStart;
}

bus::LResult CDownloadDlg::OnDownloadProgress(bus::WParam percent, DownloadFailure failure) {
  if (quitting_ || state_ != State::kDownloading) return 0;
  if (percent <= 100) {
    SetProgress(static_cast<int>(percent));
  } else if (percent == kDownloadFailed) {
    if (asking_) {
      pending_ = Pending::kFailed;
      pendingFailure_ = failure;
    } else {
      Fail(DownloadFailureText(failure));
    }
  }
  return 0;
}

bus::LResult CDownloadDlg::OnDownloadFinish() {
  if (quitting_ || state_ != State::kDownloading) return 0;
  // Installing must not begin behind the open quit question. The result is parked in pending_, and
  // OnBtnClose calls this method again if the user decides to stay.
  if (asking_) {
    pending_ = Pending::kFinished;
    return 0;
  }
  state_ = State::kInstalling;
  if (Element* text = FindChildByName(R::name::percent_text))
    text->SetWindowText(QString::fromStdWString(texts::kInstalling));
  SetInputEnabled(false);
  // The path and the window id are copied on the GUI thread and captured by value; what the worker
  // reads through `this` besides them is const, and staging_ and refusal_ are left alone here
  // until the join.
  const std::string package = download_.FilePath();
  const bus::WindowId window = Hwnd();
  worker_ = platform::StartThread("pkg-unpack", [this, package, window] {
    staging_ = StageUpdate(package, program_, versions_, installLimits_.archive, &refusal_);
    bus::PostMessage(window, WM_PACKAGE_STAGED, staging_.empty() ? 0 : 1, 0);
  });
  return 0;
}

bus::LResult CDownloadDlg::OnPackageStaged(bool staged) {
  // The join is needed before the next StartThread as well: assigning to a std::thread that is
  // still joinable terminates the program.
  JoinWorker();
  if (!staged) {
    Fail(refusal_);
    return 0;
  }
  const std::vector<pid_t> running = platform::ProcessesRunning(program_);
  // The box only informs; its answer is not looked at, and the worker then closes the processes
  // listed before it opened.
  if (!running.empty()) ShowMsgDlg(texts::kProgramRunning, texts::kCaptionTip);
  const bus::WindowId window = Hwnd();
  worker_ = platform::StartThread("pkg-install", [this, running, window] {
    // The swap is tried only once CloseProgram reports success. Otherwise the staged folder is
    // removed and the installed program stays as it was.
    bool installed = CloseProgram(running, program_, installLimits_.closeWait);
    if (installed) {
      installed = SwapInStaging(staging_, program_);
    } else {
      RemoveStaging(staging_);
    }
    staging_.clear();  // swapped in or removed
    bus::PostMessage(window, WM_PACKAGE_INSTALLED, installed ? 1 : 0, 0);
  });
  return 0;
}

bus::LResult CDownloadDlg::OnPackageInstalled(bool installed) {
  JoinWorker();
  if (!installed) {
    Fail(texts::kWriteFailed);
    return 0;
  }
  state_ = State::kInstalled;
  ForgetFailedUpdate(NameOf(program_));
  download_.RemoveFolder();
  for (const QString& name : {QString(R::name::percent_text), QString(R::name::progress_bar)})
    if (Element* e = FindChildByName(name)) e->hide();
  if (Element* run = FindChildByName(R::name::btn_run)) run->show();
  SetInputEnabled(true);
  return 0;
}

void CDownloadDlg::OnBtnClose() {
  if (state_ == State::kInstalling) return;  // input is off; a close from outside waits too
  if (download_.Busy()) {
    asking_ = true;
    const int answer =
        ShowMsgDlg(texts::kQuitWhileBusy, texts::kCaptionQuit, 1, L"skin_popup_question");
    // Must be reset before the replay below, or OnDownloadFinish would park the result a second
    // time.
    asking_ = false;
    if (answer != IDOK) {
      // Exchanging leaves kNone behind, so one result is replayed once, even if the close button
      // is pressed again later.
      const Pending pending = std::exchange(pending_, Pending::kNone);
      if (pending == Pending::kFinished) OnDownloadFinish();
      if (pending == Pending::kFailed) Fail(DownloadFailureText(pendingFailure_));
      return;
    }
    // Joins the transfer thread, so nothing writes into the folder when it is removed below.
    download_.Quit();
  }
  download_.RemoveFolder();
  quitting_ = true;
  EndDialog(IDCANCEL);
}

void CDownloadDlg::OnBtnRun() {
  if (state_ != State::kInstalled) return;
  // Not waited for: the reaper collects it once it ends.
  if (!platform::ChildProcess::Start(program_, {}).started()) LOG(ERROR) << "cannot start " << program_;
  quitting_ = true;
  EndDialog(IDOK);
}
