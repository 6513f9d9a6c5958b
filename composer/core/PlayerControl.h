// The video player control's decisions over the libfilmcore calls: seconds to milliseconds,
// clamped seeks and steps, the speed in percent. The window around it (SVideoPlayer) gives the
// video window and its size; tests give a scripted FilmCore.
#pragma once

#include <cstdint>
#include <string>

#include "platform/player/film_core.h"

namespace composer {

class PlayerControl {
 public:
  explicit PlayerControl(platform::player::FilmCore& core) : core_(core) {}
  ~PlayerControl() { Close(); }
  PlayerControl(const PlayerControl&) = delete;
  PlayerControl& operator=(const PlayerControl&) = delete;

  // 0 when open; -1 without a video window (nothing changes) or when the file does not open
  // (an earlier media is closed first). Opened playing; the caller pauses and seeks to 0.
  int Open(const std::string& path, unsigned long videoWindow, unsigned long hostWindow,
           int width, int height);
  void Close();
  bool IsOpen() const { return handle_ != 0; }
  void Play();
  void Pause();
  bool IsPlaying() const { return playing_; }

  // Whole seconds; 0 without media.
  std::int64_t GetDuration() const { return DurationMs() / 1000; }
  std::int64_t GetPosition() const { return PositionMs() / 1000; }
  // 0 for a duration of 0 or less.
  double GetPositionRatio() const;

  // Clamped to 0 .. the duration in whole seconds.
  void Seek(std::int64_t seconds);
  void StepForward(int seconds);
  void StepBackward(int seconds);
  // Rates from 0 to 2 only; others change nothing.
  void SetSpeed(double rate);
  // Both drawing areas fill the video window.
  void Resize(int width, int height);
  void Repaint();

 private:
  std::int64_t ReadMs(int param) const;
  std::int64_t DurationMs() const { return ReadMs(platform::player::kParamDuration); }
  std::int64_t PositionMs() const { return ReadMs(platform::player::kParamPosition); }
  void SeekMs(std::int64_t ms);

  platform::player::FilmCore& core_;
  platform::player::FilmHandle handle_ = 0;
  bool playing_ = false;
};

}  // namespace composer
