/*
 * Runs one import behind a modal progress window. OnInit fills the job's options from the shared
 * state and starts it, a timer polls the percentage, and each callback from the job is queued to
 * the window's thread. The state receives the slides and the video path in OnFinished, when the
 * code is IDOK; a cancel writes nothing to it.
 */
#include "LoadingDlg.h"

#include <QMetaObject>

#include "MsgDlg.h"
#include "platform/ui/controls.h"

namespace {
constexpr int kProgressTimer = 1;
}  // namespace

CLoadingDlg::CLoadingDlg(composer::ComposerState& state, composer::SlideExporter& exporter)
    : HostDialog(L"LAYOUT:XML_LOADINGDLG"), state_(state), exporter_(exporter) {
  OnCommand("btn_cancel", [this] { CancelImport(); });
  OnCommand("btn_close", [this] { CancelImport(); });
}

CLoadingDlg::~CLoadingDlg() = default;  // the job stops and joins its workers

void CLoadingDlg::OnInit() {
  composer::ImportOptions options;
  options.presentation = state_.presentationPath;
  options.video = state_.videoPath;
  options.courseFolder = state_.courseFolder;
  options.exporter = &exporter_;
  // The workers only post; every answer comes from this window's thread.
  options.openFailed = [this] {
    // With the dialog as context object, Qt runs the lambda on its thread and drops a call still
    // queued when the dialog is destroyed.
    QMetaObject::invokeMethod(this, [this] { OnOpenFailed(); }, Qt::QueuedConnection);
  };
  options.copyFailed = [this] {
    QMetaObject::invokeMethod(
        this, [this] { ShowMsgDlg(this, L"复制视频文件失败。", L"警告", L"skin_popup_warning", 0); },
        Qt::QueuedConnection);
  };
  options.finished = [this](int code) {
    QMetaObject::invokeMethod(this, [this, code] { OnFinished(code); }, Qt::QueuedConnection);
  };
  job_ = std::make_unique<composer::ImportJob>(std::move(options));
  job_->Start();
  SetTimer(kProgressTimer, 100);
}

void CLoadingDlg::OnTimer(int id) {
  if (id == kProgressTimer) UpdateProgress();
}

void CLoadingDlg::UpdateProgress() {
  const int percent = job_ ? job_->Percent() : 0;
  if (auto* bar = FindChildByName2<platform::ui::Progress>("prog_loading")) bar->SetValue(percent);
  if (platform::ui::Element* text = FindChildByName("loading")) {
    // The last percent sign stays literal: 40 gives "正在导入...40%".
    text->SetWindowText(QString("正在导入...%1%").arg(percent));
  }
}

void CLoadingDlg::OnOpenFailed() {
  const int answer = ShowMsgDlg(this, L"打开ppt错误,是否强制关闭所有打开ppt(请确保ppt已保存)",
                                L"警告", L"skin_popup_warning", 4, L"是", L"否");
  // A closed box counts as "否" and gives the export up.
  if (answer == platform::ui::IDOK) job_->RetryExport();
  else job_->GiveUpExport();
}

void CLoadingDlg::OnFinished(int code) {
  // The timer can lag by 100 ms, so the final percentage is drawn before the dialog ends.
  UpdateProgress();
  if (code == platform::ui::IDOK) {
    state_.slides = job_->Slides();
    state_.videoPath = composer::ImportJob::TargetVideo(state_.courseFolder);
  }
  EndDialog(code);
}

void CLoadingDlg::CancelImport() {
  // Outside the copying phase a cancel asks nothing.
  if (job_ && job_->Copying()) {
    const int answer = ShowMsgDlg(this, L"正在导入课程，如果强制退出导致视频错误。", L"警告",
                                  L"skin_popup_warning", 0);
    if (answer != platform::ui::IDOK) return;  // the import goes on
  }
  if (job_) job_->Cancel();
  KillTimer(kProgressTimer);
  EndDialog(platform::ui::IDCANCEL);
}
