/*
 * Puts a question or notice before the user and returns the answer as an int. ShowMessageBox
 * gathers its arguments into one request and gives it to the hook if one is set; otherwise it runs
 * a CMsgDlg on the GUI thread.
 */
#include "msg_dlg.h"

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/theme.h"

#include <glog/logging.h>

#include <mutex>

using namespace platform::ui;

CMsgDlg::CMsgDlg(std::wstring content, std::wstring caption, int type, std::wstring leftText,
                 std::wstring rightText, std::wstring iconSkin)
    : MsgBoxDialog({std::move(iconSkin), std::move(content), std::move(caption), type,
                    std::move(leftText), std::move(rightText)}) {}

void CMsgDlg::OnInit() {
  MsgBoxDialog::OnInit();
  SetTopmost(true);
  CenterOnPrimaryScreen();
}

namespace {
std::mutex g_hookMutex;
MessageBoxHook g_hook;
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_hook = std::move(hook);
}

int ShowMessageBox(QWidget* parent, const wchar_t* content, const wchar_t* caption, int type,
                   std::wstring leftText, std::wstring rightText, const wchar_t* iconSkin) {
  // A null text pointer becomes an empty string here, since a std::wstring must not be built from
  // null.
  MessageBoxRequest request{
      content ? content : L"", caption ? caption : L"", type,
      std::move(leftText),     std::move(rightText),    iconSkin ? iconSkin : L""};
  LOG(INFO) << "ShowMessageBox " << QString::fromStdWString(request.content).toStdString();
  MessageBoxHook hook;
  {
    // The hook is copied under the lock and called after its release, so a hook that itself calls
    // ShowMessageBox does not deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_hook;
  }
  if (hook) return hook(request);
  return RunOnGuiThread([&] {
    CMsgDlg dlg(request.content, request.caption, request.type, request.leftText, request.rightText,
                request.iconSkin);
    return dlg.DoModal(parent);
  });
}
