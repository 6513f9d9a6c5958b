// A scripted FilmCore for tests of the player control: files open with the lengths given,
// playing handles move when the test advances the clock, every call is noted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/player/film_core.h"

namespace platform::player {

class FakeFilmCore : public FilmCore {
 public:
  struct Media {
    std::int64_t durationMs = 0;
    std::int64_t positionMs = 0;
    int speedPercent = 100;
    bool playing = false;
  };

  std::map<std::string, std::int64_t> lengths;  // path → ms; other paths fail to open
  bool answerWithoutValue = false;              // getparam succeeds but leaves the value
  std::vector<std::string> calls;               // "open <path>", "seek 2000", "setparam 0x1006 200" …

  // Playing media move by `ms` at their speed, stopping at their end.
  void Advance(std::int64_t ms);
  const Media* Find(FilmHandle handle) const;

  FilmHandle player_open(const char* path, unsigned long videoWindow, unsigned long hostWindow, int, int,
                         const char* decoder) override;
  void player_close(FilmHandle handle) override;
  int player_play(FilmHandle handle) override;
  int player_pause(FilmHandle handle) override;
  int player_seek(FilmHandle handle, std::int64_t ms) override;
  int player_setrect(FilmHandle handle, int index, int x, int y, int width, int height) override;
  int player_getparam(FilmHandle handle, int param, void* value) override;
  int player_setparam(FilmHandle handle, int param, void* value) override;

 private:
  Media* Get(FilmHandle handle);
  FilmHandle last_ = 0;
  std::map<FilmHandle, Media> open_;
};

}  // namespace platform::player
