/*
 * Keeps a time and a state in place of real playback: Open takes its length from lengthMs, the
 * control calls switch the state, and Advance moves the time while playing. Control calls are
 * noted even with nothing open.
 */
#include "platform/player/fake_media_player.h"

#include <algorithm>

namespace platform::player {

void FakeMediaPlayer::Advance(std::int64_t ms) {
  if (!open_ || state_ != kStatePlaying) return;
  timeMs_ = std::min(durationMs_, timeMs_ + ms);
  if (timeMs_ == durationMs_) state_ = kStateEnded;
}

std::int64_t FakeMediaPlayer::Open(const std::string& path, unsigned long) {
  calls.push_back("open " + path);
  open_ = lengthMs > 0;
  durationMs_ = lengthMs;
  timeMs_ = 0;
  state_ = open_ ? kStatePaused : 0;
  return open_ ? lengthMs : 0;
}

void FakeMediaPlayer::Close() {
  calls.push_back("close");
  open_ = false;
}

void FakeMediaPlayer::Play() {
  calls.push_back("play");
  if (!open_) return;
  // Playing again after the end or a stop restarts at 0; from a pause the time is kept.
  if (state_ == kStateEnded || state_ == kStateStopped) timeMs_ = 0;
  state_ = kStatePlaying;
}

void FakeMediaPlayer::Pause() {
  calls.push_back("pause");
  if (open_ && state_ == kStatePlaying) state_ = kStatePaused;
}

void FakeMediaPlayer::Stop() {
  calls.push_back("stop");
  if (!open_) return;
  state_ = kStateStopped;
  timeMs_ = 0;
}

void FakeMediaPlayer::SetTime(std::int64_t ms) {
  calls.push_back("time " + std::to_string(ms));
  if (!open_) return;
  timeMs_ = std::clamp<std::int64_t>(ms, 0, durationMs_);
  // Leaving the ended or stopped state lets the next Play continue from `ms` instead of rewinding
  // to 0.
  if (state_ == kStateEnded || state_ == kStateStopped) state_ = kStatePaused;
}

}  // namespace platform::player
