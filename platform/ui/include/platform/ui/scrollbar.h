// A thin scroll bar the kit draws itself: a track and a thumb to drag. Holding the mouse on the
// track pages towards it, again and again, until the thumb reaches the mouse.
#pragma once

#include <QBasicTimer>
#include <QWidget>

#include <functional>

namespace platform::ui {

class ScrollBar : public QWidget {
 public:
  enum class Part { kNone, kPageBack, kThumb, kPageForward };
  static constexpr int kRepeatDelayMs = 400;
  static constexpr int kRepeatIntervalMs = 50;

  ScrollBar(Qt::Orientation orientation, QWidget* parent);

  // Positions run from 0 to `max`; `page` is the visible length (one page step).
  void SetRange(int max, int page);
  int Max() const { return max_; }
  int Page() const { return page_; }
  int Value() const { return value_; }
  void SetValue(int value);  // limited to the range; OnValueChanged runs when it moved
  void OnValueChanged(std::function<void(int)> handler) { onChange_ = std::move(handler); }

  // The wait before the first repeat and between repeats while the track is held.
  void SetRepeatTimes(int delayMs, int intervalMs);
  bool IsRepeating() const { return repeat_.isActive(); }

  QRect ThumbRect() const;
  Part PartAt(const QPoint& point) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  int Along(const QPoint& p) const { return orientation_ == Qt::Horizontal ? p.x() : p.y(); }
  int TrackLength() const;
  int ThumbLength() const;
  // One page towards the held point; false once the thumb has reached it.
  bool PageTowardsPress();

  Qt::Orientation orientation_;
  int max_ = 0, page_ = 0, value_ = 0;
  std::function<void(int)> onChange_;
  Part pressed_ = Part::kNone;
  QPoint pressPoint_;
  int pressValue_ = 0;
  bool hover_ = false;
  int repeatDelayMs_ = kRepeatDelayMs, repeatIntervalMs_ = kRepeatIntervalMs;
  QBasicTimer repeat_;
};

}  // namespace platform::ui
