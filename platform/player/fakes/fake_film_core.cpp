/*
 * Plays films as bookkeeping only: player_open looks the path up in `lengths` and stores a Media
 * record under a new handle, and the position then moves through player_seek and Advance alone.
 * Control calls add their line to `calls` before the handle is checked, so a refused call still
 * shows up there, while player_getparam adds none. The length is copied at opening, so a test
 * fills `lengths` first.
 */
#include "platform/player/fake_film_core.h"

#include <algorithm>
#include <cstdio>

namespace platform::player {

void FakeFilmCore::Advance(std::int64_t ms) {
  // Whole-number arithmetic: 1000 ms at 150 percent adds 1500, but 1 ms at 50 percent adds 0, so
  // many tiny steps can fall behind one large step.
  for (auto& [handle, m] : open_)
    if (m.playing) m.positionMs = std::min(m.durationMs, m.positionMs + ms * m.speedPercent / 100);
}

const FakeFilmCore::Media* FakeFilmCore::Find(FilmHandle handle) const {
  const auto found = open_.find(handle);
  return found == open_.end() ? nullptr : &found->second;
}

FakeFilmCore::Media* FakeFilmCore::Get(FilmHandle handle) {
  const auto found = open_.find(handle);
  return found == open_.end() ? nullptr : &found->second;
}

FilmHandle FakeFilmCore::player_open(const char* path, unsigned long, unsigned long, int, int, const char*) {
  calls.push_back(std::string("open ") + (path ? path : ""));
  const auto length = path ? lengths.find(path) : lengths.end();
  if (length == lengths.end()) return 0;
  // Counting up before use makes the first handle 1, which keeps 0 free to mean failure, and a
  // closed handle is not given out again.
  open_[++last_] = Media{length->second};
  return last_;
}

void FakeFilmCore::player_close(FilmHandle handle) {
  calls.push_back("close");
  open_.erase(handle);
}

int FakeFilmCore::player_play(FilmHandle handle) {
  calls.push_back("play");
  Media* m = Get(handle);
  if (!m) return -1;
  m->playing = true;
  return 0;
}

int FakeFilmCore::player_pause(FilmHandle handle) {
  calls.push_back("pause");
  Media* m = Get(handle);
  if (!m) return -1;
  m->playing = false;
  return 0;
}

int FakeFilmCore::player_seek(FilmHandle handle, std::int64_t ms) {
  calls.push_back("seek " + std::to_string(ms));
  Media* m = Get(handle);
  if (!m) return -1;
  // With a length of 3000, a seek to 5000 lands on 3000, though the noted call keeps 5000.
  m->positionMs = std::clamp<std::int64_t>(ms, 0, m->durationMs);
  return 0;
}

int FakeFilmCore::player_setrect(FilmHandle handle, int index, int x, int y, int width, int height) {
  char text[96];
  std::snprintf(text, sizeof text, "setrect %d %d,%d %dx%d", index, x, y, width, height);
  calls.push_back(text);
  return Get(handle) ? 0 : -1;
}

int FakeFilmCore::player_getparam(FilmHandle handle, int param, void* value) {
  Media* m = Get(handle);
  if (!m || !value) return -1;
  // Comes before the parameter is looked at, so even an unknown one succeeds here.
  if (answerWithoutValue) return 0;
  if (param == kParamDuration) {
    *static_cast<std::int64_t*>(value) = m->durationMs;
  } else if (param == kParamPosition) {
    *static_cast<std::int64_t*>(value) = m->positionMs;
  } else if (param >= 0x100a && param <= 0x100f) {
    *static_cast<std::int32_t*>(value) = 0;
  } else {
    return -1;
  }
  return 0;
}

int FakeFilmCore::player_setparam(FilmHandle handle, int param, void* value) {
  char text[64];
  std::snprintf(text, sizeof text, "setparam 0x%x", param);
  std::string call = text;
  // Read as 32 bits whatever the parameter, so a non-null `value` must point to at least that
  // much.
  if (value) call += " " + std::to_string(*static_cast<const std::int32_t*>(value));
  calls.push_back(call);
  Media* m = Get(handle);
  if (!m) return -1;
  if (param == kParamSpeed && value) m->speedPercent = *static_cast<const std::int32_t*>(value);
  return 0;
}

}  // namespace platform::player
