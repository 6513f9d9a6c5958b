#include "platform/player/playback.h"

#include <glog/logging.h>

#include <cstdio>

#include "platform/player/media_probe.h"
#include "vlc_instance.h"

namespace platform::player {
namespace {

// libvlc's time may lag a seek's target by this much.
constexpr std::int64_t kLandedMs = 250;

const libvlc_event_type_t kEvents[] = {libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError};

}  // namespace

struct Playback::Vlc {
  libvlc_media_player_t* player = nullptr;

  // On a libvlc thread: only the owner's posting function runs.
  static void OnEvent(const libvlc_event_t* event, void* data) {
    const auto* self = static_cast<const Playback*>(data);
    if (!self->post_) return;
    self->post_(event->type == libvlc_MediaPlayerEndReached ? PlaybackEvent::Ended : PlaybackEvent::Error);
  }
};

Playback::Playback(std::string path, std::int64_t durationMs, Post post)
    : vlc_(std::make_unique<Vlc>()), path_(std::move(path)), durationMs_(durationMs), post_(std::move(post)) {}

std::unique_ptr<Playback> Playback::Open(const std::string& path, unsigned long window, Post post) {
  if (!VlcInstance()) {
    LOG(ERROR) << "player: libvlc is not started";
    return nullptr;
  }
  const std::optional<std::int64_t> duration = ProbeDurationMs(path);
  if (!duration) return nullptr;
  std::unique_ptr<Playback> p(new Playback(path, *duration, std::move(post)));
  p->vlc_->player = libvlc_media_player_new(VlcInstance());
  if (!p->vlc_->player) return nullptr;
  // Space and clicks belong to the window, not to libvlc.
  libvlc_video_set_key_input(p->vlc_->player, 0);
  libvlc_video_set_mouse_input(p->vlc_->player, 0);
  p->SetWindow(window);
  libvlc_event_manager_t* events = libvlc_media_player_event_manager(p->vlc_->player);
  for (const libvlc_event_type_t type : kEvents) libvlc_event_attach(events, type, &Vlc::OnEvent, p.get());
  if (!p->Load(0, true)) return nullptr;
  LOG(INFO) << "player: " << path << " opened, " << *duration << " ms";
  return p;
}

Playback::~Playback() { Release(); }

void Playback::Release() {
  if (!vlc_->player) return;
  libvlc_event_manager_t* events = libvlc_media_player_event_manager(vlc_->player);
  for (const libvlc_event_type_t type : kEvents) libvlc_event_detach(events, type, &Vlc::OnEvent, this);
  libvlc_media_player_stop(vlc_->player);
  libvlc_media_player_release(vlc_->player);
  vlc_->player = nullptr;
}

bool Playback::Load(std::int64_t ms, bool paused) {
  libvlc_media_t* media = libvlc_media_new_path(VlcInstance(), path_.c_str());
  if (!media) {
    LOG(ERROR) << "player: libvlc refused " << path_;
    return false;
  }
  if (paused) {
    libvlc_media_add_option(media, ":start-paused");
  } else if (ms > 0) {
    char option[48];
    std::snprintf(option, sizeof option, ":start-time=%.3f", static_cast<double>(ms) / 1000.0);
    libvlc_media_add_option(media, option);
  }
  libvlc_media_player_set_media(vlc_->player, media);
  libvlc_media_release(media);  // the player keeps its own reference
  libvlc_media_player_set_rate(vlc_->player, static_cast<float>(rate_));
  seekFrom_ = -1;
  seekTarget_ = ms;
  loadedPaused_ = paused;
  if (libvlc_media_player_play(vlc_->player) != 0) return false;
  // Paused before its first picture, a new input shows the picture of its first seek; at 0,
  // one step shows the first picture.
  if (paused && ms > 0) libvlc_media_player_set_time(vlc_->player, ms);
  if (paused && ms == 0) libvlc_media_player_next_frame(vlc_->player);
  return true;
}

void Playback::SetWindow(unsigned long window) {
  libvlc_media_player_set_xwindow(vlc_->player, static_cast<uint32_t>(window));
}

void Playback::Play() {
  const int state = State();
  if (loadedPaused_ || state == kStateEnded || state == kStateStopped || state == kStateError) {
    // From the picture shown: a paused load holds its target until it is played.
    Load(seekTarget_ >= 0 ? seekTarget_ : 0, false);
    return;
  }
  libvlc_media_player_set_pause(vlc_->player, 0);
}

void Playback::Pause() {
  if (CanPause()) libvlc_media_player_set_pause(vlc_->player, 1);
}

void Playback::Stop() {
  libvlc_media_player_stop(vlc_->player);
  seekTarget_ = -1;
}

void Playback::Seek(std::int64_t ms) {
  if (ms < 0) ms = 0;
  if (ms > durationMs_) ms = durationMs_;
  if (State() == kStatePlaying) {
    seekFrom_ = libvlc_media_player_get_time(vlc_->player);
    libvlc_media_player_set_time(vlc_->player, ms);
    seekTarget_ = ms;
    return;
  }
  // libvlc shows no new picture for a seek while paused, and none after the end: the media
  // starts again there, paused on its first picture.
  Load(ms, true);
}

std::int64_t Playback::TimeMs() const {
  const std::int64_t now = libvlc_media_player_get_time(vlc_->player);
  if (seekTarget_ < 0) return now;
  // Paused, libvlc's time is that of the demuxer, not of the picture shown: the target holds.
  // Playing, the seek has landed once the time reached the target and left where it came from.
  const bool reached = now >= seekTarget_ - kLandedMs;
  const bool left = seekFrom_ < seekTarget_ || now < seekFrom_ - kLandedMs;
  if (State() == kStatePlaying && reached && left) {
    seekTarget_ = -1;
    return now;
  }
  return seekTarget_;
}

int Playback::State() const { return static_cast<int>(libvlc_media_player_get_state(vlc_->player)); }

bool Playback::CanPause() const { return libvlc_media_player_can_pause(vlc_->player) != 0; }

void Playback::SetRate(double rate) {
  rate_ = rate;
  libvlc_media_player_set_rate(vlc_->player, static_cast<float>(rate));
}

}  // namespace platform::player
