// The libfilmcore calls DeckComposer's player control makes, behind an interface so tests can
// script them. MakeVlcFilmCore plays through libvlc; FakeFilmCore (fake_film_core.h) scripts.
#pragma once

#include <cstdint>
#include <memory>

namespace platform::player {

using FilmHandle = std::uintptr_t;  // 0: none

// Parameters of player_getparam / player_setparam.
inline constexpr int kParamDuration = 0x1000;  // 64-bit, ms
inline constexpr int kParamPosition = 0x1001;  // 64-bit, ms
inline constexpr int kParamSpeed = 0x1006;     // 32-bit, percent
// Taken and answered without effect: 0x1005 (set to 0 after opening), 0x100a-0x100f (read once,
// 32-bit, 0), 0x3002 (the repaint asked at every paint).
inline constexpr int kParamUnused = 0x1005;
inline constexpr int kParamRepaint = 0x3002;

class FilmCore {
 public:
  virtual ~FilmCore() = default;
  // 0 when the file does not open. The video is drawn into `videoWindow` (an X11 window id).
  virtual FilmHandle player_open(const char* path, unsigned long videoWindow, unsigned long hostWindow,
                                 int, int, const char* decoder) = 0;
  virtual void player_close(FilmHandle handle) = 0;
  virtual int player_play(FilmHandle handle) = 0;
  virtual int player_pause(FilmHandle handle) = 0;
  virtual int player_seek(FilmHandle handle, std::int64_t ms) = 0;
  // libvlc fills the window itself: taken, no effect.
  virtual int player_setrect(FilmHandle handle, int index, int x, int y, int width, int height) = 0;
  // 0 on success; -1 for an unknown handle or parameter (the value is left as it was).
  virtual int player_getparam(FilmHandle handle, int param, void* value) = 0;
  virtual int player_setparam(FilmHandle handle, int param, void* value) = 0;
};

// On the process's libvlc instance (StartVlc first).
std::unique_ptr<FilmCore> MakeVlcFilmCore();

}  // namespace platform::player
