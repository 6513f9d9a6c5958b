#include "msg_dlg.h"

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/theme.h"

#include <glog/logging.h>

#include <mutex>

using namespace platform::ui;

std::vector<MsgBoxButton> PlanMsgBoxButtons(int type, const QString& leftText,
                                            const QString& rightText, QSize button,
                                            const QRect& client) {
  const int w = button.width(), h = button.height();
  const int right = client.right() + 1, bottom = client.bottom() + 1;
  const QRect rightPlace(right - w - 10, bottom - h - 10, w, h);
  const QRect leftPlace(right - 2 * w - 20, bottom - h - 10, w, h);
  switch (type) {
    case 0:
      return {{"btn_mid", QStringLiteral("确定"), rightPlace}};
    case 1:
      return {{"btn_left", leftText, leftPlace}, {"btn_right", rightText, rightPlace}};
    case 4:
      return {{"btn_left", QStringLiteral("是"), leftPlace},
              {"btn_right", QStringLiteral("否"), rightPlace}};
    default:
      return {};
  }
}

CMsgDlg::CMsgDlg(std::wstring content, std::wstring caption, int type, std::wstring leftText,
                 std::wstring rightText, std::wstring iconSkin)
    : HostDialog(L"LAYOUT:XML_MSGDLG"),
      iconSkin_(std::move(iconSkin)),
      content_(std::move(content)),
      caption_(std::move(caption)),
      type_(type),
      leftText_(std::move(leftText)),
      rightText_(std::move(rightText)) {
  OnCommand("btn_left", [this] { EndDialog(IDOK); });
  OnCommand("btn_mid", [this] { EndDialog(IDOK); });
  OnCommand("btn_right", [this] { EndDialog(IDCANCEL); });
}

void CMsgDlg::OnInit() {
  if (!iconSkin_.empty())
    if (Element* icon = FindChildByName("icon"))
      icon->SetAttribute("skin", QString::fromStdWString(iconSkin_));
  if (Element* content = FindChildByName("content"))
    content->SetWindowText(QString::fromStdWString(content_));
  if (Element* caption = FindChildByName("caption"))
    caption->SetWindowText(QString::fromStdWString(caption_));

  Element* right = FindChildByName("btn_right");
  if (right) {
    const QSize size = right->geometry().size();
    for (const MsgBoxButton& b :
         PlanMsgBoxButtons(type_, QString::fromStdWString(leftText_),
                           QString::fromStdWString(rightText_), size, Root()->rect())) {
      if (Element* e = FindChildByName(b.name)) {
        e->SetWindowText(b.text);
        e->Move(b.rect);
        e->show();
      }
    }
  }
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
  MessageBoxRequest request{
      content ? content : L"", caption ? caption : L"", type,
      std::move(leftText),     std::move(rightText),    iconSkin ? iconSkin : L""};
  LOG(INFO) << "ShowMessageBox " << QString::fromStdWString(request.content).toStdString();
  MessageBoxHook hook;
  {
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
