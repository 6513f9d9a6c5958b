#include "small_dialogs.h"

#include "console_names.h"
#include "controls/image_controls.h"
#include "controls/link_open.h"

#include "foundation/Config.h"
#include "platform/settings.h"
#include "platform/ui/controls.h"
#include "platform/ui/theme.h"

#include <glog/logging.h>

using namespace platform::ui;

// ---- about ----

CAboutDlg::CAboutDlg() : HostDialog(L"LAYOUT:XML_ABOUTDLG") {
  OnCommand(R::name::btn_ok, [this] { EndDialog(IDOK); });
  OnCommand(R::name::btn_QQ, [] { OpenLink(FeedbackGroupLink()); });
}

QString CAboutDlg::FeedbackGroupLink() {
  const auto& settings = platform::Settings::Instance();
  std::string endpoint = settings.Get("feedback.group_endpoint", "https://feedback.tavix.example");
  std::string key = settings.Get("feedback.group_key", std::string(64, '0'));
  // The path starts with its own slash, so the endpoint setting is expected without one at its
  // end.
  return QString::fromStdString(endpoint + "/wpa/qunwpa?idkey=" + key);
}

void CAboutDlg::OnInit() {
  // The program's own version, first three fields.
  if (Element* ver = FindChildByName(R::name::txt_ver))
    ver->SetWindowText(QString("%1.%2.%3")
                           .arg(TAVIX_VERSION_MAJOR)
                           .arg(TAVIX_VERSION_MINOR)
                           .arg(TAVIX_VERSION_BUILD));
}

// ---- copyright ----

std::wstring TrimAsciiSpaces(const std::wstring& text) {
  // For "  a b " first is 2 and last is 4, so three characters, "a b", remain. Inner spaces, tabs
  // and full-width spaces are kept.
  size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return {};
  size_t last = text.find_last_not_of(L' ');
  return text.substr(first, last - first + 1);
}

CCopytightDlg::CCopytightDlg() : CCopytightDlg(g_strCopyRight) {}

CCopytightDlg::CCopytightDlg(std::wstring& copyright)
    : HostDialog(L"LAYOUT:XML_COPYRIGHTDLG"), copyright_(copyright) {
  OnCommand(R::name::btn_ok, [this] {
    if (Element* edit = FindChildByName(R::name::edit_course_copyright)) {
      // The text is read and trimmed before the lock, which then covers only the assignment.
      const std::wstring text = TrimAsciiSpaces(edit->GetWindowText().toStdWString());
      ConfigLock lock;  // the target is g_strCopyRight, which workers read under the lock
      copyright_ = text;
    }
    EndDialog(IDOK);
  });
  OnCommand(R::name::btn_cancel, [this] { EndDialog(IDCANCEL); });
}

void CCopytightDlg::OnInit() {
  if (Element* edit = FindChildByName(R::name::edit_course_copyright))
    edit->SetWindowText(QString::fromStdWString(copyright_));
}

// ---- guide ----

bool GuidePager::GoTo(int page) {
  // Pages count from 0, so with four pages 0 to 3 are valid. As current_ starts at 0, GoTo(0) on a
  // new pager returns false.
  if (page == current_ || page < 0 || page >= count_) return false;
  current_ = page;
  return true;
}

CGuidePageDlg::CGuidePageDlg() : HostDialog(L"LAYOUT:XML_GUIDPAGEDLG") {
  // Button names count from 1 and pages from 0: btn_nav_1 leads to page 0. `i` is captured by
  // value because the loop variable is gone when a click arrives.
  for (int i = 0; i < 4; ++i)
    OnCommand(QString("btn_nav_%1").arg(i + 1), [this, i] { GoToPage(i); });
  OnCommand(R::name::btn_nav_enter, [this] { EndDialog(IDCANCEL); });
}

void CGuidePageDlg::OnInit() {
  enter_ = FindChildByName(R::name::btn_nav_enter);
  current_ = FindChildByName(R::name::btn_nav_current);
  slider_ = FindChildByName2<SImageSlider>(R::name::guide_image);
  if (!slider_) return;
  int pages = 0;
  for (int i = 1; i <= 4; ++i) {
    const Skin* skin = Theme::Instance().FindSkin(QString::asprintf("skin_nav_%d", i));
    // Stopping at the first missing picture keeps the slider's indexes equal to the pager's page
    // numbers.
    if (!skin || !slider_->AddImage(skin->Image())) break;
    ++pages;
  }
  pager_.SetPageCount(pages);
  if (pages < 4) return;
  // The first picture is set directly, since GoToPage(0) would return early with page 0 already
  // current.
  slider_->SwitchTo(0, 0);
  SetTimer(GuidePager::kTimerId, periodMs_);
}

void CGuidePageDlg::GoToPage(int page) {
  if (!slider_ || !pager_.GoTo(page)) return;
  slider_->SwitchTo(page, 0);
  // The marker moves 126 to the right per page, so page 2 puts it at 199 + 252 = 451.
  if (current_ && current_->ParentElement())
    current_->Move(GuidePager::MarkerX(page), current_->ParentElement()->height() - 68);
  SetTimer(GuidePager::kTimerId, periodMs_);
  // Evaluated on every page change, so the enter button is hidden again when the user goes back
  // from the last page.
  if (enter_) enter_->setVisible(pager_.OnLastPage());
}

void CGuidePageDlg::OnTimer(int id) {
  if (id != GuidePager::kTimerId) return;
  // With four pages, page 2 gives 3 and page 3 gives -1, so the guide stays on its last page
  // instead of wrapping round.
  int next = pager_.NextForTimer();
  if (next >= 0) GoToPage(next);
}

// ---- busy tip ----

CAnimationTipDlg::CAnimationTipDlg()
    : BusyTaskDialog(L"LAYOUT:XML_ANIMATION_TIP", "busy-tip-work", IDOK) {}

void CAnimationTipDlg::OnInit() {
  if (Element* caption = FindChildByName(R::name::captionText))
    caption->SetWindowText(QString::fromStdWString(caption_));
  CenterOnPrimaryScreen();
  // Started last, so the caption and position are set before the work begins.
  StartWork();
}
