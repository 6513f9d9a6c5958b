/*
 * Reads the four address fields, has them checked against this computer's adapters, and asks the
 * connector to open the command link. A refused address or failed connect leaves the dialog open
 * for another try.
 */
#include "InputIPDlg.h"

#include <glog/logging.h>

#include "IPAddressCtrl.h"
#include "console_names.h"
#include "msg_dlg.h"
#include "platform/text.h"
#include "platform/ui/element.h"

using namespace platform::ui;

InputIPDlg::InputIPDlg(recordwindow::StationConnector& owner, AdapterSource adapters)
    : HostDialog(L"LAYOUT:XML_INPUTIPDLG"), owner_(owner), adapters_(std::move(adapters)) {
  OnCommand(R::name::btn_ok, [this] { OnBtnOk(); });
  OnCommand(R::name::btn_cancel, [this] { EndDialog(IDCANCEL); });
}

void InputIPDlg::OnInit() {
  CenterOnPrimaryScreen();
  // The cast gives null when the layout has no such control, and OnBtnOk then does nothing.
  address_ = dynamic_cast<SIPAddressCtrl*>(FindChildByName(R::name::ip_teacher));
}

// The link's station is set by the connect alone: a refused address leaves an open link as it is.
void InputIPDlg::Refuse(const wchar_t* message, bool clear) {
  ShowMessageBox(this, message, L"错误", 0);
  if (clear && address_) address_->ClearAddress();
}

void InputIPDlg::OnBtnOk() {
  if (!address_) return;
  const std::array<std::wstring, 4> fields = address_->FieldTexts();
  // The adapters are fetched anew for each OK, so a network change while the dialog is open
  // counts.
  const recordwindow::TypedAddressCheck check = recordwindow::CheckTypedAddress(fields, adapters_());
  if (!check.message.empty()) {
    LOG(INFO) << "typed station address refused: " << address_->GetAddressText().toStdString();
    if (address_->IsBlank()) {
      ShowMessageBox(this, check.message.c_str(), L"错误", 0);  // nothing changes
      return;
    }
    Refuse(check.message.c_str(), check.clearFields);
    return;
  }
  setEnabled(false);  // the connect turns the events meanwhile
  const bool connected = owner_.CmdConnect(check.address, recordwindow::StationCommandPort());
  // Enabled again before the outcome is looked at, so the dialog can be used after a failure.
  setEnabled(true);
  if (!connected) {
    Refuse(L"连接失败，请确保此IP的教师端保持开启！", true);
    return;
  }
  EndDialog(IDOK);
}
