/*
 * Derives the recorded time from clock readings taken at start, pause and resume instead of
 * counting ticks, so Seconds can be asked at any moment and as often as wanted.
 */
#include "RecordTimeline.h"

#include <chrono>
#include <cwchar>

namespace recordwindow {

std::wstring SecondsToTimeText(int seconds) {
  if (seconds < 0) seconds = 0;
  wchar_t text[32];
  // 3725 seconds give 01:02:05.
  std::swprintf(text, 32, L"%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
  return text;
}

namespace {
int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

RecordTimeline::RecordTimeline() : RecordTimeline(SteadyNowMs) {}

RecordTimeline::RecordTimeline(Clock clock) : clock_(std::move(clock)) {}

void RecordTimeline::Start() {
  startMs_ = clock_();
  pausedTotalMs_ = 0;
  paused_ = false;
}

void RecordTimeline::Pause() {
  if (paused_) return;
  pauseStartMs_ = clock_();
  paused_ = true;
}

void RecordTimeline::Resume() {
  if (!paused_) return;
  pausedTotalMs_ += clock_() - pauseStartMs_;
  paused_ = false;
}

int RecordTimeline::Seconds() const {
  const int64_t now = paused_ ? pauseStartMs_ : clock_();
  // Started at 1000 ms, paused at 5000, resumed at 8000 and asked at 10500: 10500 − 1000 − 3000 =
  // 6500, so 6 whole seconds.
  const int64_t ms = now - startMs_ - pausedTotalMs_;
  return ms > 0 ? static_cast<int>(ms / 1000) : 0;
}

}  // namespace recordwindow
