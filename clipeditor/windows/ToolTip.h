// CToolTip ("ToolTip"), the main window's tip beside the mouse: a chapter's title, a slide's
// picture or a cut's length. It opens to the left of its anchor near the parent's right edge and
// above it near the bottom; a picture always stands above the anchor.
#pragma once

#include <QImage>
#include <QString>

#include "platform/ui/element.h"

class CToolTip : public platform::ui::Element {
 public:
  CToolTip();
  // The point, in the parent, the next text or picture is placed at.
  void SetAnchor(QPoint anchor) { anchor_ = anchor; }
  // An empty text or a picture that cannot be read hides the tip.
  void SetTipText(const QString& text);
  void SetTipPicture(const QString& path);
  const QString& Text() const { return tipText_; }
  const QImage& Picture() const { return picture_; }
  bool RightAligned() const { return rightAligned_; }

 protected:
  void OnPaint(QPainter& painter) override;

 private:
  void Place(const QRect& rect, bool rightAligned);
  QPoint anchor_;
  QString tipText_;
  QImage picture_;
  bool rightAligned_ = false;
};
