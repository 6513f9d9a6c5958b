/*
 * Treats one picture as a strip of equal frames, one per state, and paints a chosen frame over a
 * rectangle. FrameForState picks the index, Draw cuts that frame out, and DrawNineGrid stretches
 * it while the corners keep their size.
 */
#include "platform/ui/skin.h"

#include <algorithm>

namespace platform::ui {

// At least one state, since FrameSize divides by the count.
Skin::Skin(QImage image, int states, bool vertical, QMargins margin)
    : image_(std::move(image)),
      states_(std::max(1, states)),
      vertical_(vertical),
      margin_(margin) {}

QSize Skin::FrameSize() const {
  if (vertical_) return QSize(image_.width(), image_.height() / states_);
  return QSize(image_.width() / states_, image_.height());
}

QImage Skin::Frame(int frame) const {
  frame = std::clamp(frame, 0, states_ - 1);
  QSize size = FrameSize();
  QPoint origin = vertical_ ? QPoint(0, size.height() * frame) : QPoint(size.width() * frame, 0);
  return image_.copy(QRect(origin, size));
}

void Skin::Draw(QPainter& painter, const QRect& rect, int frame) const {
  if (image_.isNull() || frame < 0 || rect.isEmpty()) return;
  DrawNineGrid(painter, rect, Frame(frame), margin_);
}

// Disabled wins over pushed, and pushed over hover. Short strips fall back: with two frames,
// pushed shares frame 1 with hover and disabled shows frame 0.
int Skin::FrameForState(bool hover, bool pushed, bool disabled) const {
  if (disabled) return states_ > 3 ? 3 : 0;
  if (pushed) return states_ > 2 ? 2 : (states_ > 1 ? 1 : 0);
  if (hover) return states_ > 1 ? 1 : 0;
  return 0;
}

void DrawNineGrid(QPainter& painter, const QRect& target, const QImage& source, const QMargins& m) {
  if (source.isNull()) return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Margins wider or higher than the target would make the outer cells overlap, so the whole
  // picture is stretched instead.
  if (m.isNull() || target.width() < m.left() + m.right() ||
      target.height() < m.top() + m.bottom()) {
    painter.drawImage(target, source);
    painter.restore();
    return;
  }
  const int sw = source.width(), sh = source.height();
  // Four cuts bound three columns: a source 30 wide with margins of 10 gives 0, 10, 20, 30. A
  // target 100 wide starting at 5 gives 5, 15, 95, 105.
  const int sx[4] = {0, m.left(), sw - m.right(), sw};
  const int sy[4] = {0, m.top(), sh - m.bottom(), sh};
  const int tx[4] = {target.left(), target.left() + m.left(), target.right() + 1 - m.right(),
                     target.right() + 1};
  const int ty[4] = {target.top(), target.top() + m.top(), target.bottom() + 1 - m.bottom(),
                     target.bottom() + 1};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      QRect s(QPoint(sx[col], sy[row]), QPoint(sx[col + 1] - 1, sy[row + 1] - 1));
      QRect t(QPoint(tx[col], ty[row]), QPoint(tx[col + 1] - 1, ty[row + 1] - 1));
      // A zero margin leaves a cell without width or height, which is skipped.
      if (s.isValid() && t.isValid()) painter.drawImage(t, source, s);
    }
  }
  painter.restore();
}

}  // namespace platform::ui
