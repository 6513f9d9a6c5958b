// Skins: named pictures drawn in a control's rectangle. A picture may hold several state frames
// side by side (or stacked, "vertical") and may be drawn as a nine-grid ("margin": the corners
// keep their size, edges and middle stretch).
#pragma once

#include <QImage>
#include <QMargins>
#include <QPainter>
#include <QRect>

#include <map>
#include <memory>
#include <string>

namespace platform::ui {

class Skin {
 public:
  Skin(QImage image, int states, bool vertical, QMargins margin = {});

  int States() const { return states_; }
  QSize FrameSize() const;
  QImage Frame(int frame) const;  // frames outside the strip give the last one
  const QImage& Image() const { return image_; }

  void Draw(QPainter& painter, const QRect& rect, int frame) const;

  // The usual frame for a control state: 0 normal, 1 hover, 2 pushed, 3 disabled, falling back
  // to normal when the strip has fewer frames.
  int FrameForState(bool hover, bool pushed, bool disabled) const;

 private:
  QImage image_;
  int states_;
  bool vertical_;
  QMargins margin_;
};

// Draws `source` into `target` with nine-grid `margin` (no margin: plain stretch).
void DrawNineGrid(QPainter& painter, const QRect& target, const QImage& source,
                  const QMargins& margin);

}  // namespace platform::ui
