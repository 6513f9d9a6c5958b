// The console's picture controls: SImageWndEx (a picture file fitted into the control),
// SImageSlider (pages that slide from one to the next) and SImageSubButton (a big button with
// two small sub-buttons on it).
#pragma once

#include "platform/ui/controls.h"

#include <QImage>

#include <vector>

// The drawn size of a w x h picture in a W x H control: fitted keeping its proportions when
// `stretch`, else its own size.
QSize FitPicture(QSize control, QSize picture, bool stretch);
// Fitted only when larger than the control (smaller pictures keep their size).
QSize ShrinkToFit(QSize control, QSize picture);

class SImageWndEx : public platform::ui::Img {
 public:
  SImageWndEx();
  bool SetAttribute(const QString& name, const QString& value) override;
  // Loads the picture when `path` differs from the one shown; the same path only sets the flag.
  void SetImageFile(const QString& path, bool stretch);
  const QImage& Picture() const { return picture_; }
  QRect PictureRect() const;  // where the picture is drawn

 protected:
  void OnPaint(QPainter& painter) override;

 private:
  QString path_;
  QImage picture_;
  bool stretch_ = true;
};

// The motion of one slide: the offset left to travel shrinks by a fixed step every 30 ms.
class SlideMotion {
 public:
  static constexpr int kTickMs = 30;
  // Starts a slide across `width` pixels lasting `durationSeconds`; false when it is done at
  // once (no duration).
  bool Start(int width, double durationSeconds);
  // One tick; false once the slide has arrived.
  bool Tick();
  int Step() const { return step_; }
  int Remaining() const { return remaining_; }

 private:
  int step_ = 0;
  int remaining_ = 0;
};

class SImageSlider : public platform::ui::Element {
 public:
  static constexpr int kTimerId = 1;
  SImageSlider();
  bool SetAttribute(const QString& name, const QString& value) override;
  // Copies the picture row by row into a page of its own; false for an empty picture.
  bool AddImage(const QImage& bitmap);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  int GetCurrentPage() const { return current_; }
  int TargetPage() const { return target_; }
  bool IsSliding() const { return sliding_; }
  // direction: 0 by comparison, 1 towards higher pages, 2 towards lower pages.
  void SwitchTo(int index, int direction);
  const SlideMotion& Motion() const { return motion_; }
  double Duration() const { return duration_; }
  void OnTimer(int id) override;
  QImage PageImage(int index) const { return pages_.at(index); }

 protected:
  void OnPaint(QPainter& painter) override;

 private:
  QRect Fitted(int page) const;
  int current_ = 0;
  int target_ = 0;
  double duration_ = 0.5;
  bool sliding_ = false;
  bool wrap_ = false;
  int direction_ = 0;
  SlideMotion motion_;
  std::vector<QImage> pages_;
};

// Which sub-button the mouse is over and which one a click hit. Rectangles and points are in
// the button's own coordinates.
class SubButtonTracker {
 public:
  enum : int { kOverButton = 4, kOverLocal = 8, kOverRemote = 16 };
  QRect local, remote;
  void Move(const QPoint& point);
  void Leave() { state_ = 0; }
  // The sub-button under the last point: 0 none, 1 local, 2 remote.
  int HitAtLastPoint() const;
  int State() const { return state_; }

 private:
  QPoint point_;
  int state_ = 0;
};

class SImageSubButton : public platform::ui::Button {
 public:
  SImageSubButton();
  bool SetAttribute(const QString& name, const QString& value) override;
  int GetHitSub() const { return hit_; }
  const SubButtonTracker& Tracker() const { return tracker_; }

 protected:
  void OnPaint(QPainter& painter) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Release();
  const platform::ui::Skin* localSkin_ = nullptr;
  const platform::ui::Skin* remoteSkin_ = nullptr;
  SubButtonTracker tracker_;
  int hit_ = 0;
};
