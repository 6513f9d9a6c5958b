/*
 * Shows the update notice and, once the user agrees, passes the address, program and version to
 * runner_. The constructor sets a runner that opens the download window, which SetDownloadRunner
 * can replace before the button is pressed. OnInit fills the view, adding the reason of an earlier
 * failure if there is one.
 */
#include "MainDlg.h"

#include "ChatEdit.h"
#include "DownloadDlg.h"
#include "updater_names.h"

#include "platform/text.h"
#include "platform/ui/theme.h"

#include <glog/logging.h>

using namespace platform::ui;

namespace {
constexpr int kForcedButtonWidth = 530;  // the whole window
}  // namespace

CMainDlg::CMainDlg(UpdInfo info, std::string program)
    : HostDialog(L"LAYOUT:XML_MAINWND"), info_(std::move(info)), program_(std::move(program)) {
  runner_ = [](const std::string& url, const std::string& program, const std::string& version) {
    // The running updater is the installed suite's own.
    CDownloadDlg download(url, program, {version, TAVIX_VERSION_TEXT});
    download.DoModal();
  };
  OnCommand(R::name::btn_close, [this] { EndDialog(IDCANCEL); });
  OnCommand(R::name::btn_cancel, [this] { EndDialog(IDCANCEL); });
  OnCommand(R::name::btn_ok, [this] { OnBtnOk(); });
}

void CMainDlg::OnInit() {
  CenterOnPrimaryScreen();
  Element* ok = FindChildByName(R::name::btn_ok);
  Element* cancel = FindChildByName(R::name::btn_cancel);
  // A forced update loses its cancel button and the other one takes over the width, but btn_close
  // still ends the dialog.
  if (info_.is_force && ok && cancel) {
    cancel->hide();
    ok->Move(QRect(ok->pos(), QSize(kForcedButtonWidth, ok->height())));
  }
  auto* view = FindChildByName2<SChatEdit>(R::name::re_content);
  // The buttons are set up by now, so without the view the notice still works, only without its
  // text.
  if (!view) {
    LOG(ERROR) << "CMainDlg: child re_content not found";
    return;
  }
  // Whether this version failed before is only told: the console's start never hangs on it.
  for (const NoticeRun& run : FormatNotice(info_, EarlierFailure(program_, info_))) {
    const QFont font = Theme::Instance().MakeFont(
        QStringLiteral("face:微软雅黑,size:%1").arg(run.pixelSize));
    view->AppendText(QString::fromStdWString(run.text), font);
  }
  view->ScrollToTop();
}

void CMainDlg::OnBtnOk() {
  hide();
  // The default runner returns when the download window has closed, and IDOK follows whether or
  // not the update succeeded.
  runner_(platform::ToUtf8(info_.url), program_, platform::ToUtf8(info_.app_version));
  EndDialog(IDOK);
}
