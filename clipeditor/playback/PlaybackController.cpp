/*
 * Keeps the play position and drives the main player by it, together with the camera player in
 * load mode 0. Opening closes both players first, then a rewind or a seek gives them a position.
 * Play starts the host's tick, and each tick reads the main player's clock, moves the position and
 * reports it until the end stops and rewinds everything. Seek updates only the players and the
 * label, so whoever calls it must report the position to the host as well.
 */
#include "PlaybackController.h"

#include <glog/logging.h>

#include <cmath>
#include <cstdio>

namespace clipeditor {

namespace {

using platform::player::kStateEnded;
using platform::player::kStatePlaying;

// Truncates to whole frames at 25 a second; negative times read as zero. In binary 1.2 - 1 falls
// just short of 0.2, which would give frame 4; with the slack, 0.20001 * 25 = 5.00025 gives 5.
std::wstring Clock(double value) {
  // The slack every frame truncation of the editor takes, so 1.2 s reads frame 5 here too.
  value = value < 0 ? 0 : value + 0.00001;
  const long long s = static_cast<long long>(value);
  const int frames = static_cast<int>((value - double(s)) * 25);
  wchar_t text[32];
  std::swprintf(text, 32, L"%02lld:%02lld:%02lld:%02d", s / 3600, s % 3600 / 60, s % 60, frames);
  return text;
}

}  // namespace

std::wstring CurrentTimeLabel(double seconds) { return Clock(seconds); }
std::wstring DurationLabel(double seconds) { return L"/" + Clock(seconds); }

PlaybackController::PlaybackController(platform::player::IMediaPlayer& video, platform::player::IMediaPlayer& main,
                                       IPlaybackHost& host)
    : video_(video), main_(main), host_(host) {}

double PlaybackController::Open(const std::string& dataFolder, const std::string& videoName,
                                const std::string& screenName) {
  Close();
  // Load mode 1 plays the camera file in the main player; the other modes play the screen
  // recording there.
  const std::string& mainName = loadMode_ == 1 ? videoName : screenName;
  const std::int64_t mainMs = main_.Open(dataFolder + mainName, mainWindow_);
  if (loadMode_ == 0) {
    const std::int64_t videoMs = video_.Open(dataFolder + videoName, videoWindow_);
    // More than one 40 ms frame apart is only logged; the main recording's length is the duration
    // either way.
    if (std::llabs(videoMs - mainMs) > 40) {
      LOG(WARNING) << "camera and screen recordings differ in length: " << videoMs << " ms and " << mainMs << " ms";
    }
  }
  if (mainMs <= 0) LOG(WARNING) << "the recording " << dataFolder << mainName << " does not open";
  duration_ = double(mainMs) / 1000;
  host_.ShowDuration(DurationLabel(duration_));
  return duration_;
}

double PlaybackController::OpenRecordings(const std::string& dataFolder) {
  Open(dataFolder, "video.mp4", "screen.mp4");
  Rewind();
  return duration_;
}

double PlaybackController::OpenEdited(const std::string& dataFolder, const std::string& videoName,
                                      const std::string& screenName) {
  return Reopen(dataFolder, videoName, screenName);
}

double PlaybackController::ReopenRecordings(const std::string& dataFolder) {
  return Reopen(dataFolder, "video.mp4", "screen.mp4");
}

double PlaybackController::Reopen(const std::string& dataFolder, const std::string& videoName,
                                  const std::string& screenName) {
  Open(dataFolder, videoName, screenName);
  // A position exactly at the new end is kept.
  if (duration_ < position_) position_ = 0;
  playing_ = false;
  host_.ShowPlaying(false);
  Seek(position_);
  host_.OnPositionChanged(position_);
  return duration_;
}

void PlaybackController::Close() {
  // The tick stops before the players close, so it does not read a closed one. Both close whatever
  // the load mode, which may have changed since they were opened.
  host_.StopTick();
  playing_ = false;
  main_.Close();
  video_.Close();
}

void PlaybackController::Rewind() {
  playing_ = false;
  host_.ShowPlaying(false);
  PauseBoth();
  position_ = 0;
  Seek(0);
  host_.OnPositionChanged(0);
}

void PlaybackController::SetBoth(std::int64_t ms) {
  main_.SetTime(ms);
  if (loadMode_ == 0) video_.SetTime(ms);
}

void PlaybackController::PauseBoth() {
  if (main_.CanPause()) main_.Pause();
  if (loadMode_ == 0 && video_.CanPause()) video_.Pause();
}

void PlaybackController::Play() {
  playing_ = true;
  host_.ShowPlaying(true);
  main_.Play();
  if (loadMode_ == 0) video_.Play();
  // Zero makes the first tick take the player's time instead of adding a frame to the old
  // position.
  lastTick_ = 0;
  host_.StartTick();
}

void PlaybackController::Pause() {
  playing_ = false;
  host_.ShowPlaying(false);
  PauseBoth();
  host_.StopTick();
}

void PlaybackController::PauseIfPlaying() {
  if (Playing()) Pause();
}

void PlaybackController::Stop() {
  main_.Stop();
  if (loadMode_ == 0) video_.Stop();
  host_.StopTick();
  Rewind();
}

void PlaybackController::Toggle() {
  if (playing_) Pause();
  else Play();
}

bool PlaybackController::Playing() const { return main_.State() == kStatePlaying; }

void PlaybackController::PrevSecond() {
  if (position_ < 1) return;
  PauseIfPlaying();
  Seek(position_ - 1);
  host_.OnPositionChanged(position_);
}

void PlaybackController::NextSecond() {
  // With 10 s, a step from 9 reaches 10, while 9.5 stays put and playback is not even paused.
  if (duration_ - 1 < position_) return;
  PauseIfPlaying();
  Seek(position_ + 1);
  host_.OnPositionChanged(position_);
}

void PlaybackController::Seek(double seconds) {
  position_ = seconds;
  // The cast truncates, so a product just under a whole millisecond would otherwise lose one.
  // position_ keeps the time without the slack.
  const double x = seconds + 0.00001;
  if (x >= 0) SetBoth(static_cast<std::int64_t>(x * 1000));
  Moved();
}

void PlaybackController::Moved() { host_.ShowCurrentTime(CurrentTimeLabel(position_)); }

void PlaybackController::Tick() {
  // The position is tested as well as the state, because added frames can bring it to the end
  // before the player reports it.
  if (main_.State() == kStateEnded || duration_ <= position_) return Stop();
  if (main_.State() != kStatePlaying) return;
  const double t = double(main_.GetTime()) / 1000;
  // libvlc's clock moves in coarser steps than a frame: advance a frame when it did not move.
  if (lastTick_ > 0 && std::fabs(t - lastTick_) < kFrame) position_ += 0.040001;
  else position_ = t;
  // Keeps the player's clock, not the advanced position, so the next tick compares clock with
  // clock.
  lastTick_ = t;
  host_.OnPositionChanged(position_);
  Moved();
}

}  // namespace clipeditor
