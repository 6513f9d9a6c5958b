/*
 * Takes either a text or a picture, gets a rectangle in the parent's coordinates from the
 * placement helpers, then moves, shows and raises the tip there. Each setter drops the other's
 * content, and painting looks at the picture first. The anchor is read only while content is being
 * set, so SetAnchor has to come before SetTipText or SetTipPicture.
 */
#include "ToolTip.h"

#include <QFontMetrics>
#include <QPainter>

#include "TipPlacement.h"

namespace {
constexpr int kPadding = 6;  // on each side of the text
}  // namespace

CToolTip::CToolTip() {
  SetClassName("ToolTip");
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void CToolTip::SetTipText(const QString& text) {
  picture_ = QImage();
  tipText_ = text.left(260);
  if (tipText_.isEmpty() || !parentWidget()) {
    hide();
    return;
  }
  const QSize textSize = QFontMetrics(font()).size(Qt::TextSingleLine, tipText_);
  const QWidget* parent = parentWidget();
  // The width gets the padding on both sides, the height only one padding in total, which vertical
  // centring splits above and below.
  const clipeditor::TipPlacement p =
      clipeditor::PlaceTextTip(anchor_.x(), anchor_.y(), textSize.width() + 2 * kPadding, textSize.height() + kPadding,
                               parent->width(), parent->height());
  // The placement's right and bottom are exclusive, but QRect's corner points are inclusive: left
  // 140 and right 300 must give a width of 160.
  Place(QRect(QPoint(p.rect.left, p.rect.top), QPoint(p.rect.right - 1, p.rect.bottom - 1)), p.rightAligned);
}

void CToolTip::SetTipPicture(const QString& path) {
  tipText_.clear();
  picture_ = path.isEmpty() ? QImage() : QImage(path);
  if (picture_.isNull() || !parentWidget()) {
    hide();
    return;
  }
  const clipeditor::TipPlacement p = clipeditor::PlacePictureTip(anchor_.x(), anchor_.y(), picture_.width(),
                                                                 picture_.height(), parentWidget()->width());
  Place(QRect(QPoint(p.rect.left, p.rect.top), QPoint(p.rect.right - 1, p.rect.bottom - 1)), p.rightAligned);
}

void CToolTip::Place(const QRect& rect, bool rightAligned) {
  rightAligned_ = rightAligned;
  Move(rect);
  show();
  raise();
  update();
}

void CToolTip::OnPaint(QPainter& painter) {
  if (!picture_.isNull()) {
    painter.drawImage(QPoint(0, 0), picture_);
    return;
  }
  PaintBackground(painter);
  painter.setPen(Qt::black);
  painter.setFont(font());
  const QRect box = rect().adjusted(kPadding, 0, -kPadding, 0);
  painter.drawText(box, Qt::TextSingleLine | Qt::AlignVCenter | (rightAligned_ ? Qt::AlignRight : Qt::AlignLeft),
                   tipText_);
}
