/*
 * Lists the stations heard on the network and turns a click on one into a connection attempt.
 * RefreshStations feeds the discovered addresses to the adapter, GetView puts them into row
 * panels, and a click on a row's link comes back through OnLinkClick to ConnectStation. A
 * cancelled or failed attempt shows the dialog again with its timer still running. The paths that
 * end the dialog stop the timer first.
 */
#include "RemoteConnectDlg.h"

#include <glog/logging.h>

#include "StationList.h"
#include "console_names.h"
#include "msg_dlg.h"
#include "platform/ui/element.h"

using namespace platform::ui;

namespace {

constexpr int kTimerRefresh = 2;
constexpr const wchar_t* kConnectNotice =
    L"远程连接可能需要15秒左右,                   单击确定后请勿进行其它操作！";

}  // namespace

bool CTestAdapterFix::AddItem(const std::wstring& address) {
  for (const std::wstring& item : items_)
    if (item == address) return false;
  items_.push_back(address);
  return true;
}

void CTestAdapterFix::GetView(int position, ItemPanel* item, pugi::xml_node xmlTemplate) {
  if (item->IsEmpty()) {
    // The template is loaded and the click handler subscribed only while the panel is empty. A
    // panel that comes back for another row is just refilled; subscribing again would make one
    // click connect twice.
    item->InitFromXml(xmlTemplate);
    if (Element* link = item->FindChildByName(R::name::btn_link)) {
      // The handler reads the row from the link's property at click time, because the panel may
      // since have been filled for another position.
      link->Subscribe(EventType::kCommand, [this](EventArgs& args) {
        args.handled = true;
        OnLinkClick(args.sender->property("row").toInt(), args.sender->GetWindowText());
      });
    }
  }
  if (position < 0 || position >= GetCount()) return;
  if (Element* number = item->FindChildByName(R::name::device_number))
    number->SetWindowText(QString("设备%1").arg(position + 1));
  if (Element* ip = item->FindChildByName(R::name::ip_text))
    ip->SetWindowText(QString::fromStdWString(items_[position]));
  if (Element* link = item->FindChildByName(R::name::btn_link)) {
    // This text is also the row's state: OnLinkClick ignores a click on "已连接", so the literals in
    // both places must stay the same.
    link->SetWindowText(items_[position] == recordwindow::StationIP() ? "已连接" : "连接");
    link->setProperty("row", position);  // the row's user data
  }
}

void CTestAdapterFix::OnLinkClick(int position, const QString& text) {
  if (text == QStringLiteral("已连接") || position < 0 || position >= GetCount() || !owner_) return;
  owner_->ConnectStation(items_[position]);
}

RemoteConnectDlg::RemoteConnectDlg(recordwindow::StationConnector& owner,
                                   InputIPDlg::AdapterSource adapters)
    : HostDialog(L"LAYOUT:XML_REMOTE_CONNECTDLG"),
      owner_(owner),
      adapters_(std::move(adapters)),
      adapter_(std::make_shared<CTestAdapterFix>()) {
  OnCommand(R::name::btn_close, [this] { OnBtnClose(); });
  OnCommand(R::name::btn_inputIP, [this] { OnBtnInputIP(); });
  OnCommand(R::name::btn_search, [this] { RefreshStations(); });
}

void RemoteConnectDlg::OnInit() {
  CenterOnPrimaryScreen();
  adapter_->SetOwner(this);
  if (auto* list = dynamic_cast<ListView*>(FindChildByName(R::name::lv_test_fix))) list->SetAdapter(adapter_);
  // Fills the list at once; the first timer tick comes only after 5000 ms.
  RefreshStations();
  SetTimer(kTimerRefresh, 5000);
}

void RemoteConnectDlg::OnTimer(int id) {
  if (id == kTimerRefresh) RefreshStations();
}

void RemoteConnectDlg::RefreshStations() {
  for (const std::wstring& s : recordwindow::DiscoveredStations()) adapter_->AddItem(s);
  adapter_->NotifyDataSetChanged();
}

// The address is taken by value because OnLinkClick passes an element of the adapter's vector. The
// refresh timer still runs during the message box and the connect, and a row added then may move
// that vector's storage.
void RemoteConnectDlg::ConnectStation(std::wstring address) {
  LOG(INFO) << "RemoteConnectDlg::ConnectStation";
  owner_.ShowConnecting();
  hide();
  if (ShowMessageBox(nullptr, kConnectNotice, L"提示", 0) != 1) {
    owner_.ShowDisconnected();
    show();
    return;
  }
  if (owner_.CmdConnect(address, recordwindow::StationCommandPort())) {
    KillTimer(kTimerRefresh);
    EndDialog(IDOK);
    return;
  }
  owner_.ShowDisconnected();
  ShowMessageBox(nullptr, L"连接失败，请尝试重新连接!", L"错误", 0);
  show();
  adapter_->NotifyDataSetChanged();
}

void RemoteConnectDlg::OnBtnInputIP() {
  hide();
  InputIPDlg input(owner_, adapters_);
  const int result = input.DoModal();
  // This dialog does not come back after the typed-address dialog, whatever its result; a result
  // other than IDOK is passed on as IDCANCEL.
  KillTimer(kTimerRefresh);
  EndDialog(result == IDOK ? IDOK : IDCANCEL);
}

void RemoteConnectDlg::OnBtnClose() {
  KillTimer(kTimerRefresh);
  EndDialog(IDCANCEL);
}
