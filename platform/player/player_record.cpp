/*
 * Passes calls on to the playback opened last, and answers with fixed defaults while there is
 * none, so callers need not check first.
 */
#include "platform/player/media_player.h"

namespace platform::player {

std::int64_t PlayerRecord::Open(const std::string& path, unsigned long window) {
  // Dropping the old playback first means an empty path or a failed open leaves the record without
  // media.
  playback_.reset();
  path_ = path;
  if (path.empty()) return 0;
  playback_ = Playback::Open(path, window, post_);
  return playback_ ? playback_->DurationMs() : 0;
}

void PlayerRecord::Play() {
  if (playback_) playback_->Play();
}

void PlayerRecord::Pause() {
  if (playback_) playback_->Pause();
}

void PlayerRecord::Stop() {
  if (playback_) playback_->Stop();
}

void PlayerRecord::SetTime(std::int64_t ms) {
  if (playback_) playback_->Seek(ms);
}

std::int64_t PlayerRecord::GetTime() const { return playback_ ? playback_->TimeMs() : -1; }

int PlayerRecord::State() const { return playback_ ? playback_->State() : 0; }

bool PlayerRecord::CanPause() const { return playback_ && playback_->CanPause(); }

}  // namespace platform::player
