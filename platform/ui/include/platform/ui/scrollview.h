// `scrollview`: a view larger than the element, seen through its client area and scrolled by the
// kit's bars (sbSize: their thickness, 8 by default; viewSize="w,h"). A bar shows only when the
// view is longer than the client on its axis. The derived class paints the content and hears
// every change of the origin; child elements keep their places.
#pragma once

#include "platform/ui/element.h"
#include "platform/ui/scrollbar.h"

namespace platform::ui {

class ScrollView : public Element {
 public:
  static constexpr int kDefaultBarSize = 8;

  ScrollView();
  bool SetAttribute(const QString& name, const QString& value) override;

  void SetViewSize(const QSize& size);  // keeps the origin inside the new range
  QSize ViewSize() const { return viewSize_; }
  // The view point at the client's top left corner.
  QPoint ViewOrigin() const { return origin_; }
  void SetViewOrigin(const QPoint& origin);  // limited to the scrollable range
  // The part of the element left of the vertical bar and above the horizontal one.
  QRect ClientRect() const;
  int BarSize() const { return barSize_; }

  ScrollBar* HorizontalBar() const { return hbar_; }
  ScrollBar* VerticalBar() const { return vbar_; }
  bool IsHorizontalBarShown() const { return !hbar_->isHidden(); }
  bool IsVerticalBarShown() const { return !vbar_->isHidden(); }

  void RelayoutChildren() override;

 protected:
  virtual void OnViewOriginChanged(const QPoint& /*old*/, const QPoint& /*now*/) {}
  // Paints the content in the element's coordinates, clipped to the client area.
  virtual void PaintContent(QPainter& /*painter*/) {}
  void OnPaint(QPainter& painter) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void UpdateBars();
  QSize viewSize_;
  QPoint origin_;
  int barSize_ = kDefaultBarSize;
  ScrollBar* hbar_;
  ScrollBar* vbar_;
};

}  // namespace platform::ui
