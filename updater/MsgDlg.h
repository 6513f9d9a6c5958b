// CMsgDlg, PatchFetch's message box, and ShowMsgDlg, through which its windows ask it. Only
// the GUI thread asks: the workers post to their window, which decides what the user sees.
#pragma once

#include "controls/msg_box_base.h"

#include <functional>
#include <string>

class CMsgDlg : public MsgBoxDialog {
 public:
  // `type` 0: "确定"; 1: "确定" and "取消".
  CMsgDlg(std::wstring content, std::wstring caption, int type, std::wstring iconSkin);

 protected:
  void OnInit() override;  // texts and buttons, then topmost and centred
  void OnKeyEscape() override { EndDialog(platform::ui::IDCANCEL); }
  void OnKeyEnter() override { EndDialog(platform::ui::IDOK); }
};

struct MsgDlgRequest {
  std::wstring content;
  std::wstring caption;
  int type = 0;
};

// Runs a CMsgDlg modally: 1 for OK, 2 for cancel or a closed box.
int ShowMsgDlg(const std::wstring& content, const std::wstring& caption, int type = 0,
               const std::wstring& iconSkin = L"skin_popup_warning");

// Tests answer the boxes through this instead of a window; an empty hook shows windows.
using MsgDlgHook = std::function<int(const MsgDlgRequest&)>;
void SetMsgDlgHook(MsgDlgHook hook);
