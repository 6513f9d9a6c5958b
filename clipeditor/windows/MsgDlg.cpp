/*
 * Gives the editor its message boxes: each text is logged, then answered by the hook if one is
 * set, otherwise by a modal box centred on its owner.
 */
#include "MsgDlg.h"

#include <glog/logging.h>

#include "OwnerPlacement.h"
#include "platform/text.h"

namespace {
MessageHook g_hook;
}  // namespace

CMsgDlg::CMsgDlg(std::wstring iconSkin, std::wstring text, std::wstring caption, int mode)
    : MsgBoxDialog({std::move(iconSkin), std::move(text), std::move(caption), mode == 1 ? 1 : 0,
                    L"确定", L"取消"}) {}

void CMsgDlg::OnInit() {
  MsgBoxDialog::OnInit();
  CenterOnOwner(*this);
}

void SetMessageHook(MessageHook hook) { g_hook = std::move(hook); }

int ShowMessage(QWidget* owner, const std::wstring& iconSkin, const std::wstring& text,
                const std::wstring& caption, int mode) {
  LOG(INFO) << "message: " << platform::ToUtf8(text);
  if (g_hook) return g_hook({iconSkin, text, caption, mode});
  CMsgDlg box(iconSkin, text, caption, mode);
  // Every result but IDOK becomes IDCANCEL, while a hook's answer is returned as it is.
  return box.DoModal(owner) == platform::ui::IDOK ? platform::ui::IDOK : platform::ui::IDCANCEL;
}
