/*
 * Draws a track with a proportional thumb and turns mouse input into a value from 0 to max_. A
 * press records its point, value and part: on the thumb, later moves drag from that record; beside
 * it, the bar pages at once and then by timer until the thumb reaches the mouse or the button is
 * released. Each of these ends in SetValue, which clamps, repaints and calls onChange_.
 */
#include "platform/ui/scrollbar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

namespace platform::ui {

namespace {
const QColor kTrack(0xEE, 0xEE, 0xEE);
const QColor kThumb(0xC1, 0xC1, 0xC1);
const QColor kThumbActive(0xA0, 0xA0, 0xA0);
}  // namespace

ScrollBar::ScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), orientation_(orientation) {
  setMouseTracking(true);
}

// max is the highest value, not the content length: 1000 pixels seen through a page of 200 give
// 800. A smaller max can cut the current value and so call onChange_.
void ScrollBar::SetRange(int max, int page) {
  max_ = std::max(0, max);
  page_ = std::max(0, page);
  SetValue(value_);
  update();
}

void ScrollBar::SetValue(int value) {
  value = std::clamp(value, 0, max_);
  // This also ends the recursion when the listener sets the same value back.
  if (value == value_) return;
  value_ = value;
  update();
  if (onChange_) onChange_(value_);
}

void ScrollBar::SetRepeatTimes(int delayMs, int intervalMs) {
  repeatDelayMs_ = std::max(1, delayMs);
  repeatIntervalMs_ = std::max(1, intervalMs);
}

int ScrollBar::TrackLength() const { return orientation_ == Qt::Horizontal ? width() : height(); }

int ScrollBar::ThumbLength() const {
  const int track = TrackLength();
  const int thickness = orientation_ == Qt::Horizontal ? height() : width();
  // Without range or page the thumb fills the track, and the division below never sees zero.
  if (max_ + page_ <= 0) return track;
  // Long views keep a thumb that can still be caught.
  const long long share = static_cast<long long>(track) * page_ / (max_ + page_);
  // With a track of 200, thickness 10 and page 200, max 800 gives 40 pixels; max 9800 gives 4,
  // which is raised to 20. The inner min keeps the lower bound within a track shorter than that
  // minimum, as std::clamp requires.
  return std::clamp(static_cast<int>(share), std::min(track, 2 * thickness), track);
}

QRect ScrollBar::ThumbRect() const {
  const int length = ThumbLength();
  const int free = TrackLength() - length;
  const int start = max_ > 0 ? static_cast<int>(static_cast<long long>(free) * value_ / max_) : 0;
  return orientation_ == Qt::Horizontal ? QRect(start, 0, length, height())
                                        : QRect(0, start, width(), length);
}

ScrollBar::Part ScrollBar::PartAt(const QPoint& point) const {
  if (!rect().contains(point) || max_ == 0) return Part::kNone;
  const QRect thumb = ThumbRect();
  if (thumb.contains(point)) return Part::kThumb;
  const int thumbStart = orientation_ == Qt::Horizontal ? thumb.left() : thumb.top();
  return Along(point) < thumbStart ? Part::kPageBack : Part::kPageForward;
}

// Moves one page if the thumb has not yet reached the press point, and returns whether it did. The
// direction stays the one chosen at the press, so a thumb that jumps past the point stops instead
// of swinging back.
bool ScrollBar::PageTowardsPress() {
  const QRect thumb = ThumbRect();
  const int at = Along(pressPoint_);
  const int thumbStart = orientation_ == Qt::Horizontal ? thumb.left() : thumb.top();
  const int thumbEnd = thumbStart + ThumbLength();
  if (pressed_ == Part::kPageBack && at < thumbStart) {
    SetValue(value_ - page_);
    return true;
  }
  if (pressed_ == Part::kPageForward && at >= thumbEnd) {
    SetValue(value_ + page_);
    return true;
  }
  return false;
}

void ScrollBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kTrack);
  if (max_ == 0) return;
  const bool active = hover_ || pressed_ == Part::kThumb;
  painter.fillRect(ThumbRect(), active ? kThumbActive : kThumb);
}

void ScrollBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressPoint_ = event->position().toPoint();
  pressValue_ = value_;
  pressed_ = PartAt(pressPoint_);
  if (pressed_ == Part::kPageBack || pressed_ == Part::kPageForward) {
    PageTowardsPress();
    repeat_.start(repeatDelayMs_, this);
  }
  update();
}

void ScrollBar::mouseMoveEvent(QMouseEvent* event) {
  if (pressed_ == Part::kThumb) {
    const int free = TrackLength() - ThumbLength();
    if (free > 0) {
      // Measured from the press, not from the last move, so rounding does not add up. With 160
      // pixels free and max 800, 16 pixels move the value by 80.
      const int moved = Along(event->position().toPoint()) - Along(pressPoint_);
      SetValue(pressValue_ + static_cast<int>(static_cast<long long>(moved) * max_ / free));
    }
  } else if (pressed_ != Part::kNone) {
    // The repeat follows the mouse along the track.
    pressPoint_ = event->position().toPoint();
  }
}

void ScrollBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = Part::kNone;
  repeat_.stop();
  update();
}

void ScrollBar::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}

void ScrollBar::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}

void ScrollBar::timerEvent(QTimerEvent* event) {
  if (event->timerId() != repeat_.timerId()) return QWidget::timerEvent(event);
  // Restarting replaces the longer first delay with the repeat interval.
  if (PageTowardsPress())
    repeat_.start(repeatIntervalMs_, this);
  else
    repeat_.stop();
}

}  // namespace platform::ui
