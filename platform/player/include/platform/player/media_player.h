// The players of ReelCutter: IMediaPlayer, PlayerRecord on libvlc, FakeMediaPlayer
// (fake_media_player.h) for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/player/playback.h"

namespace platform::player {

class IMediaPlayer {
 public:
  virtual ~IMediaPlayer() = default;
  // Opens `path` paused at 0 with its first picture in `window`: the length in ms, 0 on failure.
  virtual std::int64_t Open(const std::string& path, unsigned long window) = 0;
  virtual void Close() = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void SetTime(std::int64_t ms) = 0;
  // -1 without media.
  virtual std::int64_t GetTime() const = 0;
  // PlayerState; 0 without media.
  virtual int State() const = 0;
  virtual bool CanPause() const = 0;
};

class PlayerRecord : public IMediaPlayer {
 public:
  // `post` receives libvlc's events on its thread (see Playback::Post).
  explicit PlayerRecord(Playback::Post post = {}) : post_(std::move(post)) {}

  std::int64_t Open(const std::string& path, unsigned long window) override;
  void Close() override { playback_.reset(); }
  void Play() override;
  void Pause() override;
  void Stop() override;
  void SetTime(std::int64_t ms) override;
  std::int64_t GetTime() const override;
  int State() const override;
  bool CanPause() const override;
  const std::string& Path() const { return path_; }

 private:
  Playback::Post post_;
  std::unique_ptr<Playback> playback_;
  std::string path_;
};

}  // namespace platform::player
