/*
 * Fills a message box from its texts, makes it tall enough and places the buttons its type calls
 * for. The constructor ties the three button names to the dialog's results; OnInit then sets the
 * texts, measures them and lays out the buttons, in that order, because each step depends on the
 * one before.
 */
#include "controls/msg_box_base.h"

#include <algorithm>

using namespace platform::ui;

std::vector<MsgBoxButton> PlanMsgBoxButtons(int type, const QString& leftText,
                                            const QString& rightText, QSize button,
                                            const QRect& client) {
  const int w = button.width(), h = button.height();
  // QRect's right() and bottom() are the last pixels inside, hence the + 1. With a 400x200 client
  // at the origin and 80x30 buttons, the right button goes to 310,160 and the left to 220,160,
  // leaving 10 pixels between them and at the edges.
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

MsgBoxDialog::MsgBoxDialog(Texts texts, std::wstring layoutName)
    : HostDialog(std::move(layoutName)), texts_(std::move(texts)) {
  OnCommand("btn_left", [this] { EndDialog(IDOK); });
  OnCommand("btn_mid", [this] { EndDialog(IDOK); });
  OnCommand("btn_right", [this] { EndDialog(IDCANCEL); });
}

void MsgBoxDialog::FitContent(Element& content, int buttonHeight) {
  SetWindowGeometry(geometry());  // lays the elements out now, before the first show
  const QRect room = content.rect().marginsRemoved(content.Inset());
  // Measured at the content's width with a practically unlimited height, so the result is what the
  // text needs.
  const int needed =
      content.fontMetrics()
          .boundingRect(QRect(0, 0, room.width(), 1 << 20), content.TextFlags(), content.GetWindowText())
          .height();
  // The text is centred on the whole box: it must clear the caption bar and the buttons' row.
  const Element* caption = FindChildByName("caption");
  // The larger clearance counts on both sides to keep the text centred. With a 30-pixel caption
  // and buttons, clear is 40 + 10 = 50; a 120-pixel text needs 220, so a 180-pixel box grows by
  // 40.
  const int clear = std::max(caption ? caption->height() : 0, buttonHeight + 10) + 10;
  const int grow = needed + 2 * clear - height();
  if (grow > 0) SetWindowGeometry(geometry().adjusted(0, 0, 0, grow));
}

void MsgBoxDialog::OnInit() {
  if (!texts_.iconSkin.empty())
    if (Element* icon = FindChildByName("icon"))
      icon->SetAttribute("skin", QString::fromStdWString(texts_.iconSkin));
  if (Element* content = FindChildByName("content"))
    content->SetWindowText(QString::fromStdWString(texts_.content));
  if (Element* caption = FindChildByName("caption"))
    caption->SetWindowText(QString::fromStdWString(texts_.caption));

  Element* right = FindChildByName("btn_right");
  // Its size serves all buttons, even for a type that shows only btn_mid; without it the box is
  // neither grown nor given buttons.
  if (!right) return;
  const QSize size = right->geometry().size();
  // Must come before the buttons are planned, since growing the box moves the bottom edge they
  // hang from.
  if (Element* content = FindChildByName("content")) FitContent(*content, size.height());
  for (const MsgBoxButton& b :
       PlanMsgBoxButtons(texts_.type, QString::fromStdWString(texts_.leftText),
                         QString::fromStdWString(texts_.rightText), size, Root()->rect())) {
    if (Element* e = FindChildByName(b.name)) {
      e->SetWindowText(b.text);
      e->Move(b.rect);
      e->show();
    }
  }
}
