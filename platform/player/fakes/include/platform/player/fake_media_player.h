// A scripted IMediaPlayer for tests of the playback controller: Open gives the length the test
// set, Advance moves a playing player and ends it at its length (state 6), every call is noted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/player/media_player.h"

namespace platform::player {

class FakeMediaPlayer : public IMediaPlayer {
 public:
  std::int64_t lengthMs = 0;       // what the next Open gives; 0 fails
  std::vector<std::string> calls;  // "open <path>", "play", "time 1000" …

  void Advance(std::int64_t ms);

  std::int64_t Open(const std::string& path, unsigned long window) override;
  void Close() override;
  void Play() override;
  void Pause() override;
  void Stop() override;
  void SetTime(std::int64_t ms) override;
  std::int64_t GetTime() const override { return open_ ? timeMs_ : -1; }
  int State() const override { return open_ ? state_ : 0; }
  bool CanPause() const override { return open_; }

 private:
  bool open_ = false;
  std::int64_t durationMs_ = 0, timeMs_ = 0;
  int state_ = 0;
};

}  // namespace platform::player
