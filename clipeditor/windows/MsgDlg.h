// CMsgDlg, ReelCutter's message box, and ShowMessage, through which the editor gives every
// warning and asks every question. Only the GUI thread shows one.
#pragma once

#include <functional>
#include <string>

#include "controls/msg_box_base.h"

class QWidget;

class CMsgDlg : public MsgBoxDialog {
 public:
  // `mode` 0: a notice with "确定"; 1: a question with "确定" and "取消".
  CMsgDlg(std::wstring iconSkin, std::wstring text, std::wstring caption, int mode);

 protected:
  void OnInit() override;
  // Escape cancels and Enter confirms in both modes, as a notice closed by Escape gives 2.
  void OnKeyEscape() override { EndDialog(platform::ui::IDCANCEL); }
  void OnKeyEnter() override { EndDialog(platform::ui::IDOK); }
};

struct MessageRequest {
  std::wstring iconSkin, text, caption;
  int mode = 0;
};

// Runs a CMsgDlg modally over `owner`: 1 for "确定", 2 for "取消", Escape or the close box.
int ShowMessage(QWidget* owner, const std::wstring& iconSkin, const std::wstring& text,
                const std::wstring& caption, int mode);

// Tests answer the boxes through this instead of a window; an empty hook shows windows.
using MessageHook = std::function<int(const MessageRequest&)>;
void SetMessageHook(MessageHook hook);
