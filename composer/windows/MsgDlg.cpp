/*
 * Shows the program's message boxes in two ways, modally through ShowMsgDlg and without blocking
 * through ShowModelessMsgDlg. Both log the text, then hand the request to the hook if one is set,
 * and otherwise build a window.
 */
#include "MsgDlg.h"

#include <glog/logging.h>

#include "platform/text.h"

namespace {
MsgDlgHook g_hook;
}  // namespace

CMsgDlg::CMsgDlg(std::wstring iconSkin, std::wstring content, std::wstring caption, int mode,
                 std::wstring leftText, std::wstring rightText)
    : MsgBoxDialog({std::move(iconSkin), std::move(content), std::move(caption), mode,
                    leftText.empty() ? L"确定" : std::move(leftText),
                    rightText.empty() ? L"取消" : std::move(rightText)}) {}

// The base class sets the box up before it is raised and centred.
void CMsgDlg::OnInit() {
  MsgBoxDialog::OnInit();
  SetTopmost(true);
  CenterOnPrimaryScreen();
}

void SetMsgDlgHook(MsgDlgHook hook) { g_hook = std::move(hook); }

int ShowMsgDlg(QWidget* parent, const std::wstring& content, const std::wstring& caption,
               const std::wstring& iconSkin, int mode, const std::wstring& leftText,
               const std::wstring& rightText) {
  LOG(INFO) << "message: " << platform::ToUtf8(content);
  if (g_hook) return g_hook({content, caption, iconSkin, mode, leftText, rightText});
  CMsgDlg box(iconSkin, content, caption, mode, leftText, rightText);
  // Every result other than IDOK becomes IDCANCEL, so callers need to tell just two answers apart.
  return box.DoModal(parent) == platform::ui::IDOK ? platform::ui::IDOK : platform::ui::IDCANCEL;
}

namespace {

// No modal run is there to end, so each way out hides the box; its owner keeps the object.
class ModelessMsgDlg : public CMsgDlg {
 public:
  explicit ModelessMsgDlg(const MsgDlgRequest& r)
      : CMsgDlg(r.iconSkin, r.content, r.caption, r.mode, r.leftText, r.rightText) {
    for (const char* name : {"btn_left", "btn_mid", "btn_right"}) OnCommand(name, [this] { hide(); });
  }

 protected:
  void OnClose() override { hide(); }
  void OnKeyEscape() override { hide(); }
  void OnKeyEnter() override { hide(); }
};

}  // namespace

void ShowModelessMsgDlg(std::unique_ptr<CMsgDlg>& box, const MsgDlgRequest& request) {
  LOG(INFO) << "message: " << platform::ToUtf8(request.content);
  if (g_hook) {
    g_hook(request);
    return;
  }
  if (box && box->isVisible()) return;
  // A hidden box left from before is destroyed here and replaced by one with the new request.
  box = std::make_unique<ModelessMsgDlg>(request);
  if (box->Create()) box->show();
}
