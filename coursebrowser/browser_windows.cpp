/*
 * Holds the program's visible windows: the warning box, the about dialog, the command window and
 * the page chooser. They carry little logic of their own; the command window passes command ids to
 * a callback, and the chooser returns a path. Warnings go through one function, which a hook can
 * redirect so that no box opens.
 */
#include "browser_windows.h"

#include <QFileDialog>
#include <glog/logging.h>

#include <mutex>

#include "BrowserTexts.h"
#include "controls/link_open.h"
#include "lessonbrowse_names.h"
#include "platform/settings.h"
#include "platform/ui/application.h"
#include "platform/ui/element.h"

using namespace platform::ui;

namespace {
// Guards g_hook, since messages may be shown from threads other than the one that sets the hook.
std::mutex g_hookMutex;
std::function<void(const std::string&)> g_hook;
}  // namespace

void SetBrowserMessageHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_hook = std::move(hook);
}

void ShowBrowserMessage(const std::string& text) {
  LOG(WARNING) << "Message: " << text;
  std::function<void(const std::string&)> hook;
  {
    // The hook is copied under the lock and called after it is released, so a hook may itself call
    // SetBrowserMessageHook without a deadlock.
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_hook;
  }
  if (hook) return hook(text);
  // Widgets may only be used on the GUI thread. The lambda refers to the caller's text, so it has
  // to finish before this function returns.
  RunOnGuiThread([&] {
    CBrowserMsgBox box(text);
    box.DoModal();
  });
}

CBrowserMsgBox::CBrowserMsgBox(const std::string& text)
    : MsgBoxDialog({L"skin_popup_warning", QString::fromStdString(text).toStdWString(),
                    QString::fromUtf8(browsertext::kProductName).toStdWString(), 0, {}, {}}) {}

void CBrowserMsgBox::OnInit() {
  // The base class sets up the box first; position and stacking are adjusted afterwards.
  MsgBoxDialog::OnInit();
  // The program's frame is never shown, so the box has no visible window to stand in front of and
  // could otherwise open behind others.
  SetTopmost(true);
  CenterOnPrimaryScreen();
}

CBrowserAboutDlg::CBrowserAboutDlg() : HostDialog(L"LAYOUT:XML_ABOUTDLG") {
  OnCommand(R::name::btn_ok, [this] { EndDialog(IDOK); });
  OnCommand(R::name::lnk_site, [] { OpenLink(SiteLink()); });
  OnCommand(R::name::lnk_help, [] { OpenLink(HelpLink()); });
}

QString CBrowserAboutDlg::TitleLine() {
  return QString::fromUtf8(browsertext::kProductName) + QStringLiteral(TAVIX_VERSION_TEXT);
}

QString CBrowserAboutDlg::SiteLink() {
  return QString::fromStdString(
      platform::Settings::Instance().Get("lessonbrowse.site_url", "https://www.tavix.example"));
}

// Adds the slash only when it is missing, so a site set as S or as S/ gives S/help/lessonbrowse in
// both cases.
QString CBrowserAboutDlg::HelpLink() {
  QString site = SiteLink();
  if (!site.endsWith('/')) site += '/';
  return site + "help/lessonbrowse";
}

void CBrowserAboutDlg::OnInit() {
  // Each element is looked up by name and skipped when the layout does not have it, so a changed
  // skin loses a text but does not crash.
  if (Element* title = FindChildByName(R::name::txt_title)) title->SetWindowText(TitleLine());
  // Shows the same address that a click on the link opens, as both come from SiteLink.
  if (Element* site = FindChildByName(R::name::lnk_site)) site->SetWindowText(SiteLink());
  CenterOnPrimaryScreen();
}

// Knows nothing of the session: each button only reports its command id, so the window and the
// tray menu share one implementation of the commands.
CCommandWnd::CCommandWnd(std::function<void(int)> onCommand)
    : HostWindow(L"LAYOUT:XML_COMMANDWND"), onCommand_(std::move(onCommand)) {
  OnCommand(R::name::btn_open_course, [this] { onCommand_(kCmdOpenCourse); });
  OnCommand(R::name::btn_open_other, [this] { onCommand_(kCmdOpenOtherCourse); });
  OnCommand(R::name::btn_about, [this] { onCommand_(kCmdAbout); });
  OnCommand(R::name::btn_exit, [this] { onCommand_(kCmdExit); });
  // Closing the window ends the program. It stands in for the tray icon, so merely hiding it would
  // leave the server running with no way to reach it.
  OnCommand(R::name::btn_close, [this] { onCommand_(kCmdExit); });
}

// Lets the user pick one existing page and returns its path, or an empty string when the dialog is
// cancelled, which callers treat as no choice made.
std::string ChooseCoursePage(QWidget* owner) {
  QFileDialog dialog(owner, QString::fromUtf8(browsertext::kPageChooserTitle));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QString::fromUtf8(browsertext::kPageFilter));
  // Completes a name typed without an ending, so index is looked for as index.htm.
  dialog.setDefaultSuffix(QString::fromUtf8(browsertext::kPageDefaultSuffix));
  dialog.selectFile(QString::fromUtf8(browsertext::kPageDefaultName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first().toStdString();
}
