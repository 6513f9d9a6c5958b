// InputIPDlg: the teacher types the station's address when none was heard. OK checks it
// (CheckTypedAddress against this computer's adapters) and connects; ends with 1 once the
// command link is up, 2 on cancel, close or Esc.
#pragma once

#include <functional>
#include <vector>

#include "StationAddress.h"
#include "StationConnector.h"
#include "platform/ui/host.h"

class SIPAddressCtrl;

class InputIPDlg : public platform::ui::HostDialog {
 public:
  using AdapterSource = std::function<std::vector<recordwindow::LocalAdapter>()>;
  explicit InputIPDlg(recordwindow::StationConnector& owner,
                      AdapterSource adapters = recordwindow::LoadLocalAdapters);

 protected:
  void OnInit() override;

 private:
  void OnBtnOk();
  void Refuse(const wchar_t* message, bool clear);

  recordwindow::StationConnector& owner_;
  AdapterSource adapters_;
  SIPAddressCtrl* address_ = nullptr;
};
