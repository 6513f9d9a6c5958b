// The splash window that turns the program's splash picture during start-up, and the tip
// window that flashes a picture for about a second when a mark is set.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/host.h"

#include <QImage>

#include <functional>

// The turning of the splash: 15 degrees a tick at first, 5 more every second (50 ticks) up to
// 35; an angle of 360 or more starts again at 0.
class SplashSpin {
 public:
  static constexpr int kTickMs = 20;
  void Tick();
  int Angle() const { return angle_; }
  int Acceleration() const { return acceleration_; }

 private:
  int angle_ = 0;
  int step_ = 15;
  int ticks_ = 0;
  int acceleration_ = 0;
};

class SImageSplash : public platform::ui::Img {
 public:
  SImageSplash();
  // Loads the picture when `path` differs from the stored one.
  void SetImage(const QString& path, bool flag);
  void SetAngle(int degrees);
  int Angle() const { return angle_; }

 protected:
  void OnPaint(QPainter& painter) override;

 private:
  QString path_;
  QImage picture_;
  bool flag_ = true;
  int angle_ = 0;
};

class SSplashWnd : public platform::ui::HostDialog {
 public:
  static constexpr int kTimerId = 1;
  SSplashWnd();
  // Ends the splash by posting WM_CLOSE to it; callable from any thread.
  void Close();

 protected:
  void OnInit() override;
  void OnTimer(int id) override;
  void OnClose() override;
  void OnKeyEscape() override {}  // the keys do not end the splash: Close() does
  void OnKeyEnter() override {}

 private:
  SplashSpin spin_;
};

// Shows the splash on the GUI thread while `work` runs on a worker thread; returns when the
// work is done and the splash has closed.
void RunSplashWhile(const std::function<void()>& work);

// Five ticks of 200 ms, then the tip ends.
class TipTicker {
 public:
  static constexpr int kTimerId = 1001;
  static constexpr int kTickMs = 200;
  bool Tick() { return ++ticks_ >= 5; }  // true when the tip ends
  int Ticks() const { return ticks_; }

 private:
  int ticks_ = 0;
};

class CTipsWnd : public platform::ui::HostDialog {
 public:
  CTipsWnd();
  void SetTipType(int type) { type_ = type; }  // 0 pause, 1 continue, 2 mark
  static QString SkinForType(int type);        // empty: keep the layout's picture

 protected:
  void OnInit() override;
  void OnTimer(int id) override;

 private:
  TipTicker ticker_;
  int type_ = 0;
};
