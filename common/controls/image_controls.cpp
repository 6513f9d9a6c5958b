/*
 * Draws pictures fitted into a control, slides between picture pages, and tracks two clickable
 * areas on one button. In the slider, SwitchTo picks the target page and starts the motion and a
 * timer; OnTimer advances the motion, and OnPaint places both pages from the distance remaining.
 * In the sub-button control, mouse events feed the tracker; painting reads its state, and a left
 * release or double click turns its last point into a hit.
 */
#include "controls/image_controls.h"

#include "platform/ui/skin.h"
#include "platform/ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <glog/logging.h>

#include <cstring>

using namespace platform::ui;

// Cross-multiplies to compare W/w with H/h, so the tighter side decides without rounding. A
// 400x100 picture in a 200x100 control gives 20000 <= 40000 and becomes 200x50; a 100x100 picture
// gives 20000 > 10000 and stays 100x100. Empty pictures return early, which keeps the divisions
// off zero.
QSize FitPicture(QSize control, QSize picture, bool stretch) {
  const long long W = control.width(), H = control.height(), w = picture.width(),
                  h = picture.height();
  if (!stretch || w <= 0 || h <= 0) return picture;
  if (W * h <= H * w) return QSize(int(W), int(W * h / w));
  return QSize(int(H * w / h), int(H));
}

QSize ShrinkToFit(QSize control, QSize picture) {
  if (picture.width() <= control.width() && picture.height() <= control.height()) return picture;
  return FitPicture(control, picture, true);
}

// ---- SImageWndEx ----

SImageWndEx::SImageWndEx() { SetClassName("imgex"); }

bool SImageWndEx::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("stretch")) {
    auto n = platform::ui::ParseInt(value);
    if (!n) return false;
    stretch_ = *n != 0;
    update();
    return true;
  }
  return Img::SetAttribute(name, value);
}

void SImageWndEx::SetImageFile(const QString& path, bool stretch) {
  stretch_ = stretch;
  // The path is kept even when loading fails: the picture stays null, OnPaint leaves the drawing
  // to Img, and the same path is not read again.
  if (path != path_) {
    path_ = path;
    picture_ = QImage();
    if (!picture_.load(path))
      LOG(WARNING) << "SImageWndEx::SetImageFile cannot read " << path.toStdString();
  }
  update();
}

QRect SImageWndEx::PictureRect() const {
  // An unstretched picture larger than the control overhangs both sides equally: 140 pixels in 100
  // start at -20.
  QSize drawn = FitPicture(size(), picture_.size(), stretch_);
  return QRect(QPoint((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
}

void SImageWndEx::OnPaint(QPainter& painter) {
  if (picture_.isNull()) return Img::OnPaint(painter);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(PictureRect(), picture_);
}

// ---- SImageSlider ----

bool SlideMotion::Start(int width, double durationSeconds) {
  if (durationSeconds <= 0) {
    step_ = remaining_ = 0;
    return false;
  }
  remaining_ = width;
  // Width divided by the number of ticks, at least 20 pixels. For 640 pixels in 0.5 s that is 640
  // / 16.67, cut to 38, and the 17th tick arrives. For 200 pixels the 12 is raised to 20, so the
  // slide ends after 10 ticks, sooner than asked.
  step_ = std::max(20, static_cast<int>(width / (durationSeconds * 1000 / kTickMs)));
  return true;
}

bool SlideMotion::Tick() {
  // The step that would reach or pass zero ends the slide, so the remainder is cut to 0 rather
  // than going negative.
  if (remaining_ - step_ > 0) {
    remaining_ -= step_;
    return true;
  }
  remaining_ = 0;
  return false;
}

SImageSlider::SImageSlider() { SetClassName("imageslider"); }

bool SImageSlider::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("duration")) {
    auto d = platform::ui::ParseDouble(value);
    if (!d) return false;
    duration_ = *d;
    return true;
  }
  if (name == QLatin1String("allowCircle")) {
    wrap_ = platform::ui::ParseInt(value).value_or(0) != 0;
    return true;
  }
  return Element::SetAttribute(name, value);
}

bool SImageSlider::AddImage(const QImage& bitmap) {
  if (bitmap.isNull()) return false;
  // This format takes 4 bytes per pixel, which the row size below relies on.
  const QImage source = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage page(source.width(), source.height(), QImage::Format_ARGB32_Premultiplied);
  if (page.isNull()) return false;
  // Rows may be padded differently in the two pictures: copy each row by its own stride.
  const size_t rowBytes = static_cast<size_t>(source.width()) * 4;
  for (int y = 0; y < source.height(); ++y)
    std::memcpy(page.scanLine(y), source.constScanLine(y), rowBytes);
  pages_.push_back(std::move(page));
  update();
  return true;
}

void SImageSlider::SwitchTo(int index, int direction) {
  if (index < 0 || index >= GetPageCount() || sliding_) return;
  target_ = index;
  if (target_ == current_) {
    update();
    return;
  }
  // An explicit direction wins over the comparison, so a switch from the last page to the first
  // can still move forwards.
  direction_ = direction != 0 ? direction : (current_ < index ? 1 : 2);
  if (!motion_.Start(width(), duration_)) {
    current_ = target_;
    update();
    return;
  }
  // current_ keeps the old page until OnTimer sees the arrival, because OnPaint needs both pages
  // meanwhile.
  sliding_ = true;
  SetTimer(kTimerId, SlideMotion::kTickMs);
}

void SImageSlider::OnTimer(int id) {
  if (id != kTimerId) return;
  if (!motion_.Tick()) {
    KillTimer(kTimerId);
    sliding_ = false;
    current_ = target_;
  }
  update();
}

QRect SImageSlider::Fitted(int page) const {
  QSize s = ShrinkToFit(size(), pages_[page].size());
  return QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

void SImageSlider::OnPaint(QPainter& painter) {
  PaintBackground(painter);
  if (pages_.empty()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!sliding_ || current_ == target_) {
    painter.drawImage(Fitted(current_), pages_[current_]);
    return;
  }
  // r falls from W to 0 and the pages stay one control width apart when drawn equally wide. With W
  // 100, both pages 60 wide (inset 20) and r 30, direction 1 moves the current page to -50 and
  // puts the next at 9 + 1 + 40 = 50, which is 30 short of its centred place.
  const int W = width(), r = motion_.Remaining();
  QRect cur = Fitted(current_);
  QRect next = Fitted(target_);
  const int inset = cur.left();
  if (direction_ == 1) {
    cur.translate(r - W, 0);
    next.moveLeft(cur.right() + 1 + 2 * inset);
  } else {
    cur.translate(W - r, 0);
    next.moveLeft(cur.left() - W);
  }
  painter.drawImage(cur, pages_[current_]);
  painter.drawImage(next, pages_[target_]);
}

// ---- SImageSubButton ----

void SubButtonTracker::Move(const QPoint& point) {
  point_ = point;
  state_ = kOverButton;
  if (point.x() > 0 && point.y() > 0) {
    if (local.contains(point))
      state_ |= kOverLocal;
    else if (remote.contains(point))
      state_ |= kOverRemote;
  }
}

// Leave clears the state but not the point, so callers must Move to the click position first.
// Where the rectangles overlap, local wins, as in Move.
int SubButtonTracker::HitAtLastPoint() const {
  if (point_.x() <= 0 || point_.y() <= 0) return 0;
  if (local.contains(point_)) return 1;
  if (remote.contains(point_)) return 2;
  return 0;
}

SImageSubButton::SImageSubButton() { SetClassName("sub_btn"); }

bool SImageSubButton::SetAttribute(const QString& name, const QString& value) {
  const Theme& theme = Theme::Instance();
  if (name == QLatin1String("local_btn_skin")) {
    localSkin_ = theme.FindSkin(value);
    return localSkin_ != nullptr;
  }
  if (name == QLatin1String("remote_btn_skin")) {
    remoteSkin_ = theme.FindSkin(value);
    return remoteSkin_ != nullptr;
  }
  if (name == QLatin1String("local_pos") || name == QLatin1String("remote_pos")) {
    auto point = platform::ui::ParsePoint(value);
    if (!point) return false;
    bool local = name == QLatin1String("local_pos");
    const Skin* skin = local ? localSkin_ : remoteSkin_;
    if (!skin) return true;  // the skin attribute must come first; ignored until then
    (local ? tracker_.local : tracker_.remote) = QRect(*point, skin->FrameSize());
    return true;
  }
  return Button::SetAttribute(name, value);
}

void SImageSubButton::OnPaint(QPainter& painter) {
  Button::OnPaint(painter);
  const int state = tracker_.State();
  if (!(state & SubButtonTracker::kOverButton)) return;
  if (localSkin_)
    localSkin_->Draw(painter, tracker_.local, (state & SubButtonTracker::kOverLocal) ? 1 : 0);
  if (remoteSkin_)
    remoteSkin_->Draw(painter, tracker_.remote, (state & SubButtonTracker::kOverRemote) ? 1 : 0);
}

void SImageSubButton::mouseMoveEvent(QMouseEvent* event) {
  tracker_.Move(event->position().toPoint());
  int state = tracker_.State();
  setCursor((state & (SubButtonTracker::kOverLocal | SubButtonTracker::kOverRemote))
                ? Qt::PointingHandCursor
                : Qt::ArrowCursor);
  update();
  Button::mouseMoveEvent(event);
}

void SImageSubButton::leaveEvent(QEvent* event) {
  tracker_.Leave();
  update();
  Button::leaveEvent(event);
}

void SImageSubButton::Release() {
  // The hit is stored before the command fires, so a handler can read it through GetHitSub. A
  // click outside both sub-buttons resets it to 0 and fires nothing here.
  hit_ = tracker_.HitAtLastPoint();
  if (hit_ != 0 && (Id() != 0 || !Name().isEmpty())) FireCommand();
}

void SImageSubButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pushed_ = false;
  update();
  if (rect().contains(event->position().toPoint())) {
    tracker_.Move(event->position().toPoint());
    Release();
  }
}

void SImageSubButton::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  tracker_.Move(event->position().toPoint());
  Release();
}
