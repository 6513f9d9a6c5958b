// One file played by libvlc into an X11 window: opened paused on its first picture, played,
// paused, sought (also while paused, the new picture shown), its speed set. Used on the GUI
// thread; libvlc's events reach the owner only through the posting function it gives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::player {

// libvlc's player states as the callers test them.
enum PlayerState : int { kStateOpening = 1, kStatePlaying = 3, kStatePaused = 4, kStateStopped = 5, kStateEnded = 6, kStateError = 7 };

enum class PlaybackEvent { Ended, Error };

class Playback {
 public:
  // Called on a libvlc thread: it may only post (a window message, a queued call), never call
  // the player back.
  using Post = std::function<void(PlaybackEvent)>;

  // Nothing when the file has no length (damaged, not a video) or libvlc is not started.
  static std::unique_ptr<Playback> Open(const std::string& path, unsigned long window, Post post = {});
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  std::int64_t DurationMs() const { return durationMs_; }
  void SetWindow(unsigned long window);
  void Play();
  // libvlc_media_player_set_pause(1): its toggle would start a paused player again.
  void Pause();
  void Stop();
  // Asynchronous in libvlc: TimeMs reads the target while paused there, and while playing until
  // libvlc's time has reached it. Paused or after the end, the media starts again there, paused
  // on its picture (libvlc shows none for a seek while paused).
  void Seek(std::int64_t ms);
  std::int64_t TimeMs() const;
  int State() const;
  bool CanPause() const;
  void SetRate(double rate);

 private:
  Playback(std::string path, std::int64_t durationMs, Post post);
  // A new media at `ms`, paused there or playing.
  bool Load(std::int64_t ms, bool paused);
  void Release();

  struct Vlc;
  std::unique_ptr<Vlc> vlc_;
  std::string path_;
  std::int64_t durationMs_ = 0;
  double rate_ = 1.0;
  mutable std::int64_t seekTarget_ = -1;  // -1: none pending
  // Loaded ":start-paused" and not played since: libvlc's clock ran on meanwhile, so a plain
  // unpause would skip the time spent paused.
  bool loadedPaused_ = false;
  std::int64_t seekFrom_ = -1;            // libvlc's time when a seek while playing was asked
  Post post_;
};

}  // namespace platform::player
