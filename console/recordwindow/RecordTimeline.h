// The recorded time of one recording: its start, its pauses and the time now, all on a
// monotonic clock, so a change of the wall clock moves no mark and no length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace recordwindow {

// "%02d:%02d:%02d" of hours, minutes and seconds (hours may pass 99).
std::wstring SecondsToTimeText(int seconds);

class RecordTimeline {
 public:
  using Clock = std::function<int64_t()>;  // milliseconds on a monotonic clock

  RecordTimeline();  // steady_clock
  explicit RecordTimeline(Clock clock);

  void Start();   // a new recording: no pauses yet
  void Pause();   // a second pause without a resume changes nothing
  void Resume();  // the pause's length is added to the paused total
  bool Paused() const { return paused_; }

  // Whole seconds recorded: now (or the pause's start while paused) − start − paused total.
  int Seconds() const;
  int64_t PausedMs() const { return pausedTotalMs_; }

 private:
  Clock clock_;
  int64_t startMs_ = 0;
  int64_t pauseStartMs_ = 0;
  int64_t pausedTotalMs_ = 0;
  bool paused_ = false;
};

}  // namespace recordwindow
