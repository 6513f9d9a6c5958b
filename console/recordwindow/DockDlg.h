// CDockDlg: the control surface of a screen recording while the recording window is
// minimised — pause or continue, stop, and the recorded time — a small topmost bar that slides
// out to the screen edge it touches, leaving a 15-pixel strip, and back when the mouse comes.
// Its stop ends it with 1; its close with 2, which the recording window also takes as a stop
// (otherwise nothing could stop the recording). It never takes the keyboard.
#pragma once

#include <functional>

#include "DockMotion.h"
#include "platform/ui/host.h"

class CDockDlg : public platform::ui::HostDialog {
 public:
  struct Owner {
    std::function<int()> recordSeconds;
    std::function<void(bool running)> setRecording;  // the pause button's new state
  };
  explicit CDockDlg(Owner owner);

  void OnBtnStart();  // pause or continue (also the pause hot key)
  void OnBtnStop();   // stop (also the stop hot key)
  bool Running() const { return running_; }
  bool Hidden() const { return hidden_; }

 protected:
  void OnInit() override;
  void OnTimer(int id) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  enum Timer { kSlideOutLeft = 10, kSlideOutRight, kSlideInLeft, kSlideInRight, kTime };
  void Slide(bool out, recordwindow::DockEdge edge);
  void ShowRecordTime();
  int ScreenWidth() const;

  Owner owner_;
  bool hidden_ = false;
  bool sliding_ = false;
  recordwindow::DockEdge edge_ = recordwindow::DockEdge::None;
  bool running_ = false;
};
