// Tip controls: SCustomTipWnd shows its own bubble (SMyTooltip) under itself while the mouse
// rests on it; the bubble holds a text or a picture such as a share link's QR code.
// SImgTipButton and SImgTipRealWnd are registered for layouts but used by none of the console's.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/realwnd.h"

#include <QImage>
#include <QMargins>
#include <QWidget>

#include <array>
#include <memory>

// Where the bubble goes: content of `content` size, widened by `margins`, centred under
// `anchor` (screen coordinates) and moved back inside `workArea` at its right and bottom edges.
QRect BubbleGeometry(const QRect& anchor, QSize content, const QMargins& margins,
                     const QRect& workArea);

// The 11 parts of the bubble picture (corners, edges, the arrow, the middle) for a bubble of
// `size`: {source, target} pairs.
std::array<std::pair<QRect, QRect>, 11> BubbleParts(QSize size);

class SMyTooltip : public QWidget {
 public:
  static constexpr int kMaxTextWidth = 500;
  static constexpr int kMaxTextHeight = 1000;
  SMyTooltip();
  void SetText(const QString& text) { text_ = text; }
  void SetImage(const QImage& image) { image_ = image; }
  const QImage& Image() const { return image_; }
  void SetBackground(const QImage& image) { background_ = image; }
  // Nothing happens while the text is empty, even with a picture.
  void ShowAt(const QRect& anchor);
  void Hide() { hide(); }
  QSize ContentSize() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QImage image_;
  QImage background_;
  QMargins margins_{8, 15, 8, 8};
  QFont font_;
};

class SCustomTipWnd : public platform::ui::Element {
 public:
  SCustomTipWnd();
  ~SCustomTipWnd() override;
  bool SetAttribute(const QString& name, const QString& value) override;
  void SetTipImage(const QImage& image);
  SMyTooltip* Bubble() const { return bubble_.get(); }
  void Click() override { FireCommand(); }

 protected:
  void OnMouseHover() override;
  void OnMouseLeave() override;

 private:
  std::unique_ptr<SMyTooltip> bubble_;
};

class SImgTipButton : public platform::ui::Img {
 public:
  SImgTipButton();

 protected:
  void leaveEvent(QEvent* event) override;
};

// Keeps a native child window titled "VideoWnd" over itself once shown.
class SImgTipRealWnd : public platform::ui::Element {
 public:
  SImgTipRealWnd();
  bool SetAttribute(const QString& name, const QString& value) override;

 protected:
  void OnPaint(QPainter& painter) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  platform::ui::NativeChildWindow* video_ = nullptr;
  QColor background_ = Qt::black;
};
