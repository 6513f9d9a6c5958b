/*
 * Shows a message box, or lets a hook answer in its place; the text is logged first in both cases.
 */
#include "MsgDlg.h"

#include <glog/logging.h>

#include "platform/text.h"

namespace {
MsgDlgHook g_hook;
}  // namespace

CMsgDlg::CMsgDlg(std::wstring content, std::wstring caption, int type, std::wstring iconSkin)
    : MsgBoxDialog({std::move(iconSkin), std::move(content), std::move(caption), type, L"确定",
                    L"取消"}) {}

void CMsgDlg::OnInit() {
  MsgBoxDialog::OnInit();
  SetTopmost(true);
  CenterOnPrimaryScreen();
}

void SetMsgDlgHook(MsgDlgHook hook) { g_hook = std::move(hook); }

int ShowMsgDlg(const std::wstring& content, const std::wstring& caption, int type,
               const std::wstring& iconSkin) {
  LOG(INFO) << "message: " << platform::ToUtf8(content);
  // The hook's answer is returned unchanged, so it must be IDOK or IDCANCEL itself. g_hook has no
  // lock: set it on the thread that asks.
  if (g_hook) return g_hook({content, caption, type});
  CMsgDlg box(content, caption, type, iconSkin);
  return box.DoModal() == platform::ui::IDOK ? platform::ui::IDOK : platform::ui::IDCANCEL;
}
