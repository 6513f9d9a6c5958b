/*
 * Maps the handle-based calls onto Playback objects, one per open handle, owned by the map. Each
 * call looks its handle up first and answers -1 when it is unknown. Times pass through in
 * milliseconds, while speed is converted from percent to a rate.
 */
#include "platform/player/film_core.h"

#include <glog/logging.h>

#include <map>

#include "platform/player/playback.h"

namespace platform::player {
namespace {

class VlcFilmCore : public FilmCore {
 public:
  FilmHandle player_open(const char* path, unsigned long videoWindow, unsigned long, int, int,
                         const char*) override {
    if (!path) return 0;
    // No posting function is passed, so libvlc's end and error events are dropped for these
    // players.
    std::unique_ptr<Playback> playback = Playback::Open(path, videoWindow);
    if (!playback) return 0;
    // Counted only after a successful opening; starting at 1 keeps 0 for failure.
    const FilmHandle handle = ++lastHandle_;
    open_[handle] = std::move(playback);
    return handle;
  }

  // Erasing destroys the Playback, which stops and releases its libvlc player; an unknown handle
  // is ignored.
  void player_close(FilmHandle handle) override { open_.erase(handle); }

  int player_play(FilmHandle handle) override {
    return With(handle, [](Playback& p) { p.Play(); });
  }
  int player_pause(FilmHandle handle) override {
    return With(handle, [](Playback& p) { p.Pause(); });
  }
  int player_seek(FilmHandle handle, std::int64_t ms) override {
    return With(handle, [ms](Playback& p) { p.Seek(ms); });
  }
  int player_setrect(FilmHandle handle, int, int, int, int, int) override {
    // The empty action still reports an unknown handle as -1.
    return With(handle, [](Playback&) {});
  }

  int player_getparam(FilmHandle handle, int param, void* value) override {
    Playback* p = Find(handle);
    if (!p || !value) return -1;
    if (param == kParamDuration) {
      *static_cast<std::int64_t*>(value) = p->DurationMs();
    } else if (param == kParamPosition) {
      *static_cast<std::int64_t*>(value) = p->TimeMs() < 0 ? 0 : p->TimeMs();
    } else if (param >= 0x100a && param <= 0x100f) {
      *static_cast<std::int32_t*>(value) = 0;
    } else {
      return -1;
    }
    return 0;
  }

  int player_setparam(FilmHandle handle, int param, void* value) override {
    Playback* p = Find(handle);
    if (!p) return -1;
    if (param == kParamSpeed) {
      if (!value) return -1;
      // 200 percent becomes a rate of 2.0, and dividing by 100.0 keeps fractions, so 50 gives 0.5.
      p->SetRate(*static_cast<const std::int32_t*>(value) / 100.0);
      return 0;
    }
    return param == kParamUnused || param == kParamRepaint ? 0 : -1;
  }

 private:
  Playback* Find(FilmHandle handle) {
    const auto found = open_.find(handle);
    return found == open_.end() ? nullptr : found->second.get();
  }
  template <class F>
  int With(FilmHandle handle, F&& f) {
    Playback* p = Find(handle);
    if (!p) return -1;
    f(*p);
    // Says that the handle was found, not that libvlc carried the action out.
    return 0;
  }

  FilmHandle lastHandle_ = 0;
  std::map<FilmHandle, std::unique_ptr<Playback>> open_;
};

}  // namespace

std::unique_ptr<FilmCore> MakeVlcFilmCore() { return std::make_unique<VlcFilmCore>(); }

}  // namespace platform::player
