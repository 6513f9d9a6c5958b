// SLoginDlg: the teacher's login to the cloud service. The combo box offers the saved logins
// (SavedLogins.h); OK checks the input, lets the main window log in off the GUI thread (the
// dialog shows that it waits, and 取消 or the close ends the wait) and, on success, saves the
// login.
#pragma once

#include "platform/ui/host.h"

#include <memory>
#include <string>

class CMainDlg;

// The dialog's input as the login takes it: the name trimmed of blanks, the password's digest;
// or the message that refuses it.
struct LoginInput {
  std::wstring user;
  std::string digest;
  const wchar_t* refusal = nullptr;
};
LoginInput CheckLoginInput(const std::wstring& user, const std::wstring& password);

class SLoginDlg : public platform::ui::HostDialog {
 public:
  SLoginDlg();
  void SetMainDlg(CMainDlg* main) { main_ = main; }
  // The combo box from the saved logins: the first name selected.
  void RefreshComboUsername();

 protected:
  void OnInit() override;
  void OnClose() override;

 private:
  void OnBtnOK();
  void OnLoggedIn(const std::wstring& user, const std::string& digest);
  void SetBusy(bool busy);
  void CancelWait();  // a login under way is stopped and forgotten
  void ShowMsgBox(const wchar_t* text, const wchar_t* title);

  CMainDlg* main_ = nullptr;
  bool busy_ = false;
  // The login's result arrives later on the GUI thread; it finds the dialog only while this lives.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};
