// CMsgDlg, the console's only message box, and ShowMessageBox, through which every window
// asks it. Callers test the result against 1; anything else counts as a no.
#pragma once

#include "controls/msg_box_base.h"

#include <functional>
#include <string>
#include <vector>

class CMsgDlg : public MsgBoxDialog {
 public:
  CMsgDlg(std::wstring content, std::wstring caption, int type, std::wstring leftText,
          std::wstring rightText, std::wstring iconSkin);

 protected:
  void OnInit() override;  // the box's texts and buttons, then topmost and centred
  void OnKeyEscape() override { EndDialog(platform::ui::IDCANCEL); }
  void OnKeyEnter() override { EndDialog(platform::ui::IDOK); }
};

// What a message box was asked to show.
struct MessageBoxRequest {
  std::wstring content, caption;
  int type = 0;
  std::wstring leftText, rightText, iconSkin;
};

// Runs a CMsgDlg modally and returns its result (1 or 2). Callable from any thread: the box
// runs on the GUI thread and the caller waits.
int ShowMessageBox(QWidget* parent, const wchar_t* content, const wchar_t* caption, int type,
                   std::wstring leftText = L"确定", std::wstring rightText = L"取消",
                   const wchar_t* iconSkin = L"skin_popup_warning");

// Tests answer message boxes through this instead of a window; an empty hook shows windows.
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
void SetMessageBoxHook(MessageBoxHook hook);
