/*
 * Logs a text and blocks in a modal box until it is answered or a close message ends it; a box
 * that cannot be created leaves only the log.
 */
#include "StartUpMessage.h"

#include <glog/logging.h>

#include "MainDlg.h"
#include "MsgDlg.h"
#include "platform/bus/messages.h"
#include "platform/text.h"

namespace bus = platform::bus;

void ShowStartUpMessage(const std::wstring& text) {
  LOG(INFO) << "message: " << platform::ToUtf8(text);
  CMsgDlg box(L"skin_popup_warning", text, L"提示", 0);
  if (!box.Create()) {
    LOG(ERROR) << "the message box does not load";
    return;
  }
  box.setWindowTitle(QString::fromUtf8(kEditorTitle));
  // Set before the title is registered, so a close arriving right after finds its handler.
  box.SetMessageHandler(bus::kMsgCloseTool, [&box](bus::WParam, bus::LParam) -> bus::LResult {
    LOG(INFO) << "closed by the console";
    box.EndDialog(platform::ui::IDCANCEL);
    return 0;
  });
  // A copy that runs already holds the title: this box then ends only at her answer.
  if (!box.MessageWindow().RegisterTitle(kEditorTitle, {bus::kMsgCloseTool}))
    LOG(WARNING) << "the title " << kEditorTitle << " is held by another window";
  box.DoModal();
}
