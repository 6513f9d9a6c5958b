// CMsgDlg, the console's only message box, and ShowMessageBox, through which every window
// asks it. Callers test the result against 1; anything else counts as a no.
#pragma once

#include "platform/ui/host.h"

#include <QRect>
#include <QString>

#include <functional>
#include <string>
#include <vector>

// A button the box shows: its element name, text and place in the root's client area.
struct MsgBoxButton {
  QString name;
  QString text;
  QRect rect;
};

// The buttons of a box of `type` (0: "确定"; 1: the caller's two texts; 4: "是" / "否"; other:
// none), each `button` in size, in the bottom-right corner of `client`.
std::vector<MsgBoxButton> PlanMsgBoxButtons(int type, const QString& leftText,
                                            const QString& rightText, QSize button,
                                            const QRect& client);

class CMsgDlg : public platform::ui::HostDialog {
 public:
  CMsgDlg(std::wstring content, std::wstring caption, int type, std::wstring leftText,
          std::wstring rightText, std::wstring iconSkin);

 protected:
  void OnInit() override;
  void OnKeyEscape() override { EndDialog(platform::ui::IDCANCEL); }
  void OnKeyEnter() override { EndDialog(platform::ui::IDOK); }

 private:
  std::wstring iconSkin_;
  std::wstring content_;
  std::wstring caption_;
  int type_;
  std::wstring leftText_;
  std::wstring rightText_;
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
