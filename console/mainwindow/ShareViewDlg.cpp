/*
 * Connects the share dialog's buttons to their actions, fills it from the course record and runs
 * the timed "copied" tip. The constructor only registers handlers and reads the share sites; the
 * record is looked up when OnInit or a click runs, and each of those copes with there being none.
 * A copy shows the tip, resets tip_ and starts the timer, whose ticks OnTimer passes to tip_ until
 * it says the tip goes.
 */
#include "ShareViewDlg.h"

#include "console_names.h"
#include "controls/link_open.h"
#include "controls/tip_controls.h"
#include "platform/file_status.h"
#include "platform/text.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <glog/logging.h>

using platform::ui::Element;

SShareViewDlg::SShareViewDlg()
    : HostDialog(L"LAYOUT:XML_SHAREVIEWDLG"), sites_(ShareSites::FromSettings()) {
  OnCommand(R::name::btn_ok, [this] {
    KillTimer(CopyTip::kTimerId);
    EndDialog(platform::ui::IDOK);
  });
  OnCommand(R::name::btn_copy, [this] { OnBtnCopy(); });
  OnCommand(R::name::qq_imgtip, [this] {
    LOG(INFO) << "SShareViewDlg::OnBtnClick";
    if (course_) OpenSharePage(QqShareAddress(sites_, course_->Name, course_->PublishURL));
  });
  OnCommand(R::name::sina_imgtip, [this] {
    LOG(INFO) << "SShareViewDlg::OnBtnClick";
    if (course_) OpenSharePage(WeiboShareAddress(sites_, course_->Name, course_->PublishURL));
  });
  // The WeChat icon only shows the QR code on hover.
  OnCommand(R::name::wechat_imgtip, [] { LOG(INFO) << "SShareViewDlg::OnBtnClick"; });
}

// Without a record the state counts as 0, which gives the "just published" greeting, and the link
// and QR code stay as the layout has them. The QR code is taken from qrcode.bmp in the course
// folder, and only if that file exists and loads as a BMP.
void SShareViewDlg::OnInit() {
  if (Element* content = FindChildByName(R::name::content))
    content->SetWindowText(QString::fromStdWString(ShareGreeting(course_ ? course_->UploadState : 0)));
  Element* link = FindChildByName(R::name::shareLink);
  if (!link || !course_) return;
  const QString url = QString::fromStdWString(course_->PublishURL);
  link->SetWindowText(url);
  link->SetAttribute("href", url);
  const std::string picture = platform::ToUtf8(course_->Path) + "/qrcode.bmp";
  auto* wechat = FindChildByName2<SCustomTipWnd>(R::name::wechat_imgtip);
  QImage image;
  if (wechat && platform::IsFile(picture) && image.load(QString::fromStdString(picture), "BMP"))
    wechat->SetTipImage(image);
}

// Copies what the link element shows, not the record, so an empty link leaves the clipboard alone
// and brings up no tip.
void SShareViewDlg::OnBtnCopy() {
  Element* link = FindChildByName(R::name::shareLink);
  if (!link || link->GetWindowText().isEmpty()) return;
  QClipboard* clipboard = QApplication::clipboard();
  if (!clipboard) return;
  clipboard->setText(link->GetWindowText());
  if (Element* tip = FindChildByName(R::name::wnd_copySuccess)) tip->show();
  tip_.Copied();
  SetTimer(CopyTip::kTimerId, CopyTip::kPeriodMs);
}

void SShareViewDlg::OnTimer(int id) {
  if (id != CopyTip::kTimerId || !tip_.Tick()) return;
  if (Element* tip = FindChildByName(R::name::wnd_copySuccess)) tip->hide();
}

void SShareViewDlg::OpenSharePage(const std::string& address) {
  if (!OpenLink(QString::fromStdString(address)))
    LOG(WARNING) << "SShareViewDlg: the share page could not be opened";
}
