/*
 * Shows a speech-bubble tooltip below a control and adds two small image controls. SCustomTipWnd
 * turns its attributes into text, an image or a background for the SMyTooltip it owns, which
 * appears on hover and hides on leave. SMyTooltip measures its content, lets BubbleGeometry place
 * the window and paints the skin through BubbleParts. The margins link placing and painting:
 * ShowAt adds them around the content and paintEvent takes them off again.
 */
#include "controls/tip_controls.h"

#include "platform/ui/skin.h"
#include "platform/ui/theme.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

using namespace platform::ui;

// Centres the bubble directly under the anchor, then pushes it back inside the right and bottom
// edges of the work area. With an anchor at x 100, 20 wide, and a bubble 60 wide, left is 100 +
// (20 - 60) / 2 = 80.
QRect BubbleGeometry(const QRect& anchor, QSize content, const QMargins& m, const QRect& workArea) {
  QRect bubble(anchor.topLeft(), content);
  bubble = bubble.marginsAdded(m);
  bubble.moveLeft(anchor.left() + (anchor.width() - bubble.width()) / 2);
  bubble.moveTop(anchor.bottom() + 1);
  if (bubble.right() > workArea.right()) bubble.translate(workArea.right() - bubble.right(), 0);
  if (bubble.bottom() > workArea.bottom()) bubble.translate(0, workArea.bottom() - bubble.bottom());
  return bubble;
}

// Pairs source and target rectangles for a 40 by 46 skin. The corners and the 15-pixel arrow keep
// their size while the pieces between them stretch. For width 100 arrowLeft is 42, so the top row
// splits at 8, 42, 57 and 92.
std::array<std::pair<QRect, QRect>, 11> BubbleParts(QSize size) {
  const int w = size.width(), h = size.height();
  // Takes exclusive right and bottom edges; the - 1 converts them to QRect's inclusive corners, so
  // neighbours meet without overlap.
  auto r = [](int l, int t, int rr, int b) { return QRect(QPoint(l, t), QPoint(rr - 1, b - 1)); };
  const int arrowLeft = (w - 15) / 2;
  return {{
      {r(0, 0, 8, 15), r(0, 0, 8, 15)},
      {r(8, 0, 12, 15), r(8, 0, arrowLeft, 15)},
      {r(12, 0, 27, 15), r(arrowLeft, 0, arrowLeft + 15, 15)},
      {r(27, 0, 32, 15), r(arrowLeft + 15, 0, w - 8, 15)},
      {r(32, 0, 40, 15), r(w - 8, 0, w, 15)},
      {r(0, 15, 8, 38), r(0, 15, 8, h - 8)},
      {r(8, 15, 32, 38), r(8, 15, w - 8, h - 8)},
      {r(32, 15, 40, 38), r(w - 8, 15, w, h - 8)},
      {r(0, 38, 8, 46), r(0, h - 8, 8, h)},
      {r(8, 38, 32, 46), r(8, h - 8, w - 8, h)},
      {r(32, 38, 40, 46), r(w - 8, h - 8, w, h)},
  }};
}

SMyTooltip::SMyTooltip()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setWindowTitle("custom tooltip");
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  font_ = QFont(QStringLiteral("微软雅黑"));
  font_.setPixelSize(12);
}

QSize SMyTooltip::ContentSize() const {
  if (!image_.isNull()) return image_.size();
  QFontMetrics metrics(font_);
  return metrics.boundingRect(QRect(0, 0, kMaxTextWidth, kMaxTextHeight), Qt::TextWordWrap, text_)
      .size();
}

void SMyTooltip::ShowAt(const QRect& anchor) {
  if (text_.isEmpty()) return;
  QRect probe(anchor.topLeft(), ContentSize());
  // screenAt gives null when the point lies on no screen, hence the fallback to the primary one.
  QScreen* screen = QGuiApplication::screenAt(probe.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
  setGeometry(BubbleGeometry(anchor, ContentSize(), margins_, work));
  show();
  raise();
}

void SMyTooltip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // BubbleParts reads source pixels up to 40 by 46, so a smaller background gets the plain white
  // box instead.
  if (!background_.isNull() && background_.width() >= 40 && background_.height() >= 46) {
    for (const auto& [source, target] : BubbleParts(size()))
      painter.drawImage(target, background_, source);
  } else {
    painter.fillRect(rect().adjusted(0, margins_.top(), 0, 0), Qt::white);
  }
  QRect inside = rect().marginsRemoved(margins_);
  if (!image_.isNull()) {
    painter.drawImage(inside, image_);
  } else {
    painter.setFont(font_);
    painter.setPen(QColor(0x33, 0x33, 0x33));
    painter.drawText(inside, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
  }
}

SCustomTipWnd::SCustomTipWnd() : bubble_(std::make_unique<SMyTooltip>()) {
  SetClassName("tip_wnd");
  clickable_ = true;  // the share icons act on a click
}

SCustomTipWnd::~SCustomTipWnd() = default;

bool SCustomTipWnd::SetAttribute(const QString& name, const QString& value) {
  const Theme& theme = Theme::Instance();
  if (name == QLatin1String("tip_txt")) {
    bubble_->SetText(theme.Resolve(value));
    return true;
  }
  if (name == QLatin1String("tip_img") || name == QLatin1String("tip_bkg_skin")) {
    // An unknown skin is accepted and changes nothing.
    if (const Skin* skin = theme.FindSkin(value)) {
      if (name == QLatin1String("tip_img"))
        bubble_->SetImage(skin->Image());
      else
        bubble_->SetBackground(skin->Image());
    }
    return true;
  }
  return Element::SetAttribute(name, value);
}

void SCustomTipWnd::SetTipImage(const QImage& image) { bubble_->SetImage(image); }

void SCustomTipWnd::OnMouseHover() { bubble_->ShowAt(QRect(mapToGlobal(QPoint(0, 0)), size())); }

void SCustomTipWnd::OnMouseLeave() { bubble_->Hide(); }

SImgTipButton::SImgTipButton() { SetClassName("imgtipbtn"); }

void SImgTipButton::leaveEvent(QEvent* event) {
  pushed_ = false;
  Img::leaveEvent(event);
}

SImgTipRealWnd::SImgTipRealWnd() { SetClassName("imgtiprealwnd"); }

bool SImgTipRealWnd::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("colorVideoBkgnd")) {
    // A colour that does not parse is refused and the former background stays.
    auto color = ParseColor(value);
    if (!color) return false;
    background_ = *color;
    return true;
  }
  return Element::SetAttribute(name, value);
}

void SImgTipRealWnd::OnPaint(QPainter& painter) {
  // Filled first, or it would cover what the base class paints.
  painter.fillRect(rect(), background_);
  Element::OnPaint(painter);
}

// Creates the video window once, on the first show; resizeEvent keeps it matched to the control
// from then on.
void SImgTipRealWnd::showEvent(QShowEvent* event) {
  if (!video_) {
    video_ = new NativeChildWindow(this);
    video_->setWindowTitle("VideoWnd");
    video_->setGeometry(rect());
    video_->show();
  }
  Element::showEvent(event);
}

void SImgTipRealWnd::resizeEvent(QResizeEvent* event) {
  if (video_) video_->setGeometry(rect());
  Element::resizeEvent(event);
}
