/*
 * Scrolls content larger than the widget by keeping a view origin, with a bar on each axis that
 * needs one. Both bars and the wheel go through SetViewOrigin, which clamps the origin, moves the
 * bars and reports the change. A new view size, bar size or layout goes through UpdateBars, which
 * settles the bars and then clamps the origin again.
 */
#include "platform/ui/scrollview.h"

#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace platform::ui {

ScrollView::ScrollView()
    : hbar_(new ScrollBar(Qt::Horizontal, this)), vbar_(new ScrollBar(Qt::Vertical, this)) {
  SetClassName("scrollview");
  hbar_->hide();
  vbar_->hide();
  hbar_->OnValueChanged([this](int x) { SetViewOrigin(QPoint(x, origin_.y())); });
  vbar_->OnValueChanged([this](int y) { SetViewOrigin(QPoint(origin_.x(), y)); });
}

bool ScrollView::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("sbSize")) {
    auto n = ParseInt(value);
    if (!n || *n <= 0) return false;
    barSize_ = *n;
    UpdateBars();
    return true;
  }
  if (name == QLatin1String("viewSize")) {
    auto size = ParsePoint(value);
    if (!size || size->x() < 0 || size->y() < 0) return false;
    SetViewSize(QSize(size->x(), size->y()));
    return true;
  }
  return Element::SetAttribute(name, value);
}

void ScrollView::SetViewSize(const QSize& size) {
  viewSize_ = size.expandedTo(QSize(0, 0));
  UpdateBars();
}

void ScrollView::SetViewOrigin(const QPoint& origin) {
  const QRect client = ClientRect();
  // Content smaller than the client has an upper bound of 0, which pins that axis to its start.
  const QPoint limited(
      std::clamp(origin.x(), 0, std::max(0, viewSize_.width() - client.width())),
      std::clamp(origin.y(), 0, std::max(0, viewSize_.height() - client.height())));
  if (limited == origin_) return;
  const QPoint old = origin_;
  // Stored before the bars move: their callbacks come back here with the same point and return at
  // the check above.
  origin_ = limited;
  hbar_->SetValue(origin_.x());
  vbar_->SetValue(origin_.y());
  OnViewOriginChanged(old, origin_);
  update();
}

QRect ScrollView::ClientRect() const {
  return QRect(0, 0, width() - (IsVerticalBarShown() ? barSize_ : 0),
               height() - (IsHorizontalBarShown() ? barSize_ : 0));
}

void ScrollView::UpdateBars() {
  // One bar narrows the other's client: a second pass settles it.
  bool horizontal = false, vertical = false;
  // With bars of 10 in a 100x100 widget, a 95x150 view first needs only the vertical bar; that
  // leaves 90 pixels of width, so the second pass adds the horizontal one.
  for (int pass = 0; pass < 2; ++pass) {
    horizontal = viewSize_.width() > width() - (vertical ? barSize_ : 0);
    vertical = viewSize_.height() > height() - (horizontal ? barSize_ : 0);
  }
  // ClientRect depends on which bars are shown, so visibility is set before it is read.
  hbar_->setVisible(horizontal && width() > 0);
  vbar_->setVisible(vertical && height() > 0);
  const QRect client = ClientRect();
  hbar_->setGeometry(0, client.height(), client.width(), barSize_);
  vbar_->setGeometry(client.width(), 0, barSize_, client.height());
  // The range is what does not fit: a view 500 wide in a client of 200 gives 300, the origin that
  // shows its right edge.
  hbar_->SetRange(IsHorizontalBarShown() ? viewSize_.width() - client.width() : 0, client.width());
  vbar_->SetRange(IsVerticalBarShown() ? viewSize_.height() - client.height() : 0, client.height());
  hbar_->raise();
  vbar_->raise();
  SetViewOrigin(origin_);
  update();
}

void ScrollView::RelayoutChildren() {
  Element::RelayoutChildren();
  UpdateBars();
}

void ScrollView::OnPaint(QPainter& painter) {
  PaintBackground(painter);
  painter.save();
  painter.setClipRect(ClientRect());
  PaintContent(painter);
  painter.restore();
}

void ScrollView::wheelEvent(QWheelEvent* event) {
  // A notch scrolls a tenth of the client; the vertical bar takes the wheel when it shows.
  const QRect client = ClientRect();
  // Qt reports 120 per notch, positive when turned away from the user, so subtracting scrolls up.
  // A client 300 high moves 30 pixels per notch.
  const int notches = event->angleDelta().y() / 120;
  if (IsVerticalBarShown())
    SetViewOrigin(origin_ - QPoint(0, notches * std::max(1, client.height() / 10)));
  else if (IsHorizontalBarShown())
    SetViewOrigin(origin_ - QPoint(notches * std::max(1, client.width() / 10), 0));
  else
    event->ignore();
}

}  // namespace platform::ui
