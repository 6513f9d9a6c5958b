// What the programs' message boxes share: the buttons a box type shows and where, and a dialog
// on "LAYOUT:XML_MSGDLG" that fills the icon, text, caption and buttons. Each program's own
// CMsgDlg derives from MsgBoxDialog and adds its argument order, keys and placement.
#pragma once

#include "platform/ui/host.h"

#include <QRect>
#include <QString>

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

class MsgBoxDialog : public platform::ui::HostDialog {
 public:
  struct Texts {
    std::wstring iconSkin;  // empty: no icon
    std::wstring content;
    std::wstring caption;
    int type = 0;
    std::wstring leftText;
    std::wstring rightText;
  };

 protected:
  // `btn_left` and `btn_mid` end the run with 1, `btn_right` with 2.
  explicit MsgBoxDialog(Texts texts, std::wstring layoutName = L"LAYOUT:XML_MSGDLG");
  // The icon skin, the texts, and the type's buttons sized as `btn_right` is laid out.
  void OnInit() override;

 private:
  // Grows the box downwards until the content's text shows whole.
  void FitContent(platform::ui::Element& content, int buttonHeight);

  Texts texts_;
};
