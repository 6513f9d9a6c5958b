// SVideoPlayer ("videoplayerwnd"): the course video in the timing window. libvlc draws into the
// control's native child window ("D3D"); PlayerControl turns the window's seconds into the
// libfilmcore calls.
#pragma once

#include <memory>
#include <string>

#include "PlayerControl.h"
#include "platform/player/film_core.h"
#include "platform/ui/realwnd.h"

class SVideoPlayer : public platform::ui::RealWnd {
 public:
  // `core`: the process's libfilmcore (libvlc), or a fake in tests.
  explicit SVideoPlayer(platform::player::FilmCore& core);
  ~SVideoPlayer() override;

  // 0 when open (playing: the caller pauses and seeks); -1 without a video window or when
  // the file does not open.
  int Open(const std::string& path);
  void Close();
  void Play() { control_->Play(); }
  void Pause() { control_->Pause(); }
  bool IsPlaying() const { return control_->IsPlaying(); }
  std::int64_t GetDuration() const { return control_->GetDuration(); }
  std::int64_t GetPosition() const { return control_->GetPosition(); }
  double GetPositionRatio() const { return control_->GetPositionRatio(); }
  void Seek(std::int64_t seconds) { control_->Seek(seconds); }
  void StepForward(int seconds) { control_->StepForward(seconds); }
  void StepBackward(int seconds) { control_->StepBackward(seconds); }
  void SetSpeed(double rate) { control_->SetSpeed(rate); }

 protected:
  void OnPaint(QPainter& painter) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::unique_ptr<composer::PlayerControl> control_;
};

// The composer's native windows: one for every "D3D" realwnd.
class ComposerRealWndHandler : public platform::ui::RealWndHandler {
 public:
  QWidget* OnRealWndCreate(platform::ui::RealWnd* wnd) override;
};
