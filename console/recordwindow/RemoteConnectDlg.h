// RemoteConnectDlg: the stations the discovery heard, one row each ("设备N", the address and its
// "连接" button), refreshed every five seconds; the teacher may always type an address instead
// (InputIPDlg): the rows heard may all be a hostile peer's. Ends with 1 once a command link is up, 2 when closed or left.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "InputIPDlg.h"
#include "StationConnector.h"
#include "platform/ui/host.h"
#include "platform/ui/listview.h"

class RemoteConnectDlg;

// The rows of the station list: addresses in the order added, each once. Rows are only added
// while the dialog is open, so a station that goes quiet keeps its row.
class CTestAdapterFix : public platform::ui::ListAdapter {
 public:
  void SetOwner(RemoteConnectDlg* owner) { owner_ = owner; }
  // Appends the address unless it is listed already; true when it was appended.
  bool AddItem(const std::wstring& address);
  const std::vector<std::wstring>& Items() const { return items_; }
  int GetCount() override { return static_cast<int>(items_.size()); }
  void GetView(int position, platform::ui::ItemPanel* item, pugi::xml_node xmlTemplate) override;

 private:
  void OnLinkClick(int position, const QString& text);

  std::vector<std::wstring> items_;
  RemoteConnectDlg* owner_ = nullptr;
};

class RemoteConnectDlg : public platform::ui::HostDialog {
 public:
  explicit RemoteConnectDlg(recordwindow::StationConnector& owner,
                            InputIPDlg::AdapterSource adapters = recordwindow::LoadLocalAdapters);

  void RefreshStations();
  void ConnectStation(std::wstring address);
  CTestAdapterFix* Adapter() const { return adapter_.get(); }

 protected:
  void OnInit() override;
  void OnTimer(int id) override;

 private:
  void OnBtnInputIP();
  void OnBtnClose();

  recordwindow::StationConnector& owner_;
  InputIPDlg::AdapterSource adapters_;
  std::shared_ptr<CTestAdapterFix> adapter_;
};
