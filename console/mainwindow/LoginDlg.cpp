/*
 * Runs the login dialog: OnBtnOK reads the fields, CheckLoginInput trims the name and makes the
 * digest, and the main dialog carries out the request. busy_ is set from then until the outcome
 * comes or the teacher gives up, and it blocks a second request. Success saves the login, hands
 * the name to the main dialog and ends with IDOK; failure only opens the fields again.
 */
#include "LoginDlg.h"

#include "MainDlg.h"
#include "SavedLogins.h"

#include "console_names.h"
#include "msg_dlg.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/ui/controls.h"

#include <glog/logging.h>

using platform::ui::ComboBox;
using platform::ui::Element;

// Spaces around the user name are dropped, while the password is taken as typed: "  li  " has its
// first letter at 2 and its last at 3, so substr(2, 2) gives "li". A name of spaces alone counts
// as empty, and a refused input carries no digest.
LoginInput CheckLoginInput(const std::wstring& user, const std::wstring& password) {
  LoginInput input;
  const std::size_t first = user.find_first_not_of(L' ');
  if (first != std::wstring::npos) input.user = user.substr(first, user.find_last_not_of(L' ') - first + 1);
  if (input.user.empty() || password.empty()) {
    input.refusal = L"用户名或密码不能为空";
    return input;
  }
  input.digest = PasswordDigest(password);
  return input;
}

SLoginDlg::SLoginDlg() : HostDialog(L"LAYOUT:XML_LOGINDLG") {
  OnCommand(R::name::btn_ok, [this] { OnBtnOK(); });
  for (const char* way : {R::name::btn_cancel, R::name::btn_close}) {
    OnCommand(way, [this] {
      CancelWait();
      EndDialog(platform::ui::IDCANCEL);
    });
  }
}

void SLoginDlg::OnInit() {
  const auto& settings = platform::Settings::Instance();
  if (Element* link = FindChildByName(R::name::link_recovery))
    link->SetAttribute("href", QString::fromStdString(settings.Get(
                                   "login.recovery_page", "https://cloud.tavix.example/password")));
  if (Element* link = FindChildByName(R::name::link_register))
    link->SetAttribute("href", QString::fromStdString(settings.Get(
                                   "login.register_page", "https://cloud.tavix.example/register")));
  RefreshComboUsername();
}

void SLoginDlg::OnClose() {
  CancelWait();
  HostDialog::OnClose();
}

void SLoginDlg::CancelWait() {
  // The request ends and its outcome is dropped: the teacher gave up waiting.
  if (busy_ && main_) main_->CancelLogin();
  // Cleared here so that a second call, such as OnClose after the cancel button, does not cancel
  // again.
  busy_ = false;
}

void SLoginDlg::RefreshComboUsername() {
  LOG(INFO) << "SLoginDlg::RefreshComboUsername";
  auto* combo = FindChildByName2<ComboBox>(R::name::combobox_username);
  if (!combo) return;
  // Emptied first, so that a repeated refresh does not list the names twice.
  combo->DeleteAll();
  for (const std::wstring& name : SavedLogins::ForThisUser().ComboNames())
    combo->AddString(QString::fromStdWString(name));
  if (combo->GetCount() > 0) combo->SetCurSel(0);
}

void SLoginDlg::ShowMsgBox(const wchar_t* text, const wchar_t* title) {
  ShowMessageBox(this, text, title, 0, L"", L"", L"skin_popup_failed");
}

void SLoginDlg::OnBtnOK() {
  LOG(INFO) << "SLoginDlg::OnBtnOK";
  if (busy_) return;
  Element* combo = FindChildByName(R::name::combobox_username);
  Element* password = FindChildByName(R::name::edit_password);
  const LoginInput input =
      CheckLoginInput(combo ? combo->GetWindowText().toStdWString() : std::wstring(),
                      password ? password->GetWindowText().toStdWString() : std::wstring());
  if (input.refusal) {
    ShowMsgBox(input.refusal, L"错误");
    return;
  }
  if (!main_) {
    ShowMsgBox(L"父窗口没有指定", L"错误");
    return;
  }
  // Set before DoLogin, so that even an outcome delivered within that call leaves the dialog no
  // longer busy.
  SetBusy(true);
  // Expires when the dialog releases alive_, so a late outcome returns before it touches `this`.
  std::weak_ptr<char> alive = alive_;
  // The callback holds its own copies of the name and digest, because `input` is gone once OnBtnOK
  // returns.
  main_->DoLogin(platform::ToUtf8(input.user), input.digest,
                 [this, alive, user = input.user, digest = input.digest](bool ok) {
                   if (alive.expired()) return;
                   SetBusy(false);
                   if (ok) OnLoggedIn(user, digest);
                 });
}

void SLoginDlg::OnLoggedIn(const std::wstring& user, const std::string& digest) {
  // A failed save is only logged: the login itself is valid, so the dialog still ends with IDOK.
  if (!SavedLogins::ForThisUser().Save({platform::ToUtf8(user), digest}, LoginDateText()))
    LOG(WARNING) << "SLoginDlg: the login is valid but was not saved";
  // main_ is used unchecked here, as OnBtnOK starts no login without it.
  main_->SetUserName(user, true);
  EndDialog(platform::ui::IDOK);
}

// While the login waits only the way out stays open, and the dialog says that it waits.
void SLoginDlg::SetBusy(bool busy) {
  busy_ = busy;
  // The cancel and close buttons are left out, so they stay usable; a name the layout lacks is
  // skipped.
  for (const char* name : {R::name::btn_ok, R::name::combobox_username, R::name::edit_password})
    if (Element* element = FindChildByName(name)) element->setEnabled(!busy);
  if (Element* waiting = FindChildByName(R::name::login_waiting)) waiting->setVisible(busy);
}
