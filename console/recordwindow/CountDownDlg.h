// The count-down before a screen recording: "countdown" (SCountDown) plays its three frames
// once and then calls its end callback; CCountDownDlg then glides into the screen's top right
// corner and ends with 1, or with 2 when the teacher closes it.
#pragma once

#include <functional>

#include "DockMotion.h"
#include "platform/ui/controls.h"
#include "platform/ui/host.h"

// The frames of one play: −1 before the first step, then 0 … n − 1; the step after the last
// frame asks for the end callback, the one after that stops the play.
class CountDownFrames {
 public:
  struct Step {
    bool callEnd = false;
    bool stop = false;
  };
  Step Next(int states);
  int Frame() const { return frame_; }

 private:
  int frame_ = -1;
};

class SCountDown : public platform::ui::AnimateImg {
 public:
  SCountDown();
  void SetCallback(std::function<void()> callback) { callback_ = std::move(callback); }
  void OnCreated() override;
  void OnTimer(int id) override;

 protected:
  int SkinFrame() const override;

 private:
  void Advance();
  CountDownFrames frames_;
  std::function<void()> callback_;
};

// Registers the tag "countdown" before the first layout that holds one loads.
void RegisterCountDownControl();

class CCountDownDlg : public platform::ui::HostDialog {
 public:
  CCountDownDlg();

 protected:
  void OnInit() override;
  void OnTimer(int id) override;

 private:
  static constexpr int kTimerGlide = 4098;
  SCountDown* countDown_ = nullptr;
  recordwindow::GlideStart glide_;
  int step_ = 0;
};
