// CMsgDlg, DeckComposer's message box, and ShowMsgDlg, through which the program asks every
// question and gives every warning. Only the GUI thread shows one; workers post to their window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls/msg_box_base.h"

class QWidget;

class CMsgDlg : public MsgBoxDialog {
 public:
  // `mode` 0: "确定"; 1: the left and right texts ("确定" / "取消" when empty); 4: "是" / "否".
  CMsgDlg(std::wstring iconSkin, std::wstring content, std::wstring caption, int mode,
          std::wstring leftText, std::wstring rightText);

 protected:
  void OnInit() override;
  void OnKeyEscape() override { EndDialog(platform::ui::IDCANCEL); }
  void OnKeyEnter() override { EndDialog(platform::ui::IDOK); }
};

struct MsgDlgRequest {
  std::wstring content, caption, iconSkin;
  int mode = 0;
  std::wstring leftText, rightText;
};

// Runs a CMsgDlg modally over `parent`: 1 for the left or single button, 2 for the right
// button or a closed box.
int ShowMsgDlg(QWidget* parent, const std::wstring& content, const std::wstring& caption,
               const std::wstring& iconSkin, int mode, const std::wstring& leftText = {},
               const std::wstring& rightText = {});

// A box shown without a modal run, so the window under it and the playback go on; a button or
// the close box hides it. `box` holds the one box of its kind: while it is shown, another
// request is dropped. Tests with a hook get the request through the hook instead.
void ShowModelessMsgDlg(std::unique_ptr<CMsgDlg>& box, const MsgDlgRequest& request);

// Tests answer the boxes through this instead of a window; an empty hook shows windows.
using MsgDlgHook = std::function<int(const MsgDlgRequest&)>;
void SetMsgDlgHook(MsgDlgHook hook);
