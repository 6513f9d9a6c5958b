/*
 * Drives one media handle of the FilmCore it was given. Open obtains the handle, the other calls
 * do nothing or read 0 while it is 0, and Close gives it back. Times go to and from the library in
 * milliseconds, while callers use whole seconds. playing_ records the last command given, not an
 * answer from the library.
 */
#include "PlayerControl.h"

#include <algorithm>

namespace composer {

namespace pp = platform::player;

int PlayerControl::Open(const std::string& path, unsigned long videoWindow,
                        unsigned long hostWindow, int width, int height) {
  if (videoWindow == 0) return -1;
  // Comes after the window check, so a call without a video window leaves the current media open.
  Close();
  handle_ = core_.player_open(path.c_str(), videoWindow, hostWindow, 0, 1, "dxva2");
  if (handle_ == 0) return -1;
  playing_ = true;
  std::int32_t zero = 0;
  core_.player_setparam(handle_, pp::kParamUnused, &zero);
  // Needs handle_ to be set already, since Resize returns at once without one.
  Resize(width, height);
  core_.player_play(handle_);
  for (int param = 0x100a; param <= 0x100f; ++param) {
    std::int32_t ignored = 0;
    core_.player_getparam(handle_, param, &ignored);
  }
  return 0;
}

void PlayerControl::Close() {
  if (handle_ == 0) return;
  playing_ = false;
  core_.player_close(handle_);
  handle_ = 0;
}

void PlayerControl::Play() {
  if (handle_ == 0) return;
  core_.player_play(handle_);
  playing_ = true;
}

void PlayerControl::Pause() {
  if (handle_ == 0) return;
  core_.player_pause(handle_);
  playing_ = false;
}

std::int64_t PlayerControl::ReadMs(int param) const {
  if (handle_ == 0) return 0;
  // An answer that leaves the value reads as 1 ms.
  std::int64_t ms = 1;
  core_.player_getparam(handle_, param, &ms);
  return ms;
}

double PlayerControl::GetPositionRatio() const {
  const std::int64_t duration = DurationMs();
  // Guards the division below; without media DurationMs reads 0 and ends here too.
  if (duration <= 0) return 0;
  return double(PositionMs()) / double(duration);
}

void PlayerControl::SeekMs(std::int64_t ms) {
  if (handle_ != 0) core_.player_seek(handle_, ms);
}

void PlayerControl::Seek(std::int64_t seconds) {
  // Clamps in whole seconds: for a duration of 90500 ms, Seek(200) goes to 90000 ms. The inner max
  // keeps the upper bound from falling below 0, which std::clamp requires.
  SeekMs(std::clamp<std::int64_t>(seconds, 0, std::max<std::int64_t>(GetDuration(), 0)) * 1000);
}

void PlayerControl::StepForward(int seconds) {
  if (handle_ == 0) return;
  // Clamps in milliseconds, unlike Seek: 5 seconds on from 88000 ms in a media of 90500 ms lands
  // on 90500.
  SeekMs(std::min(PositionMs() + std::int64_t(seconds) * 1000, DurationMs()));
}

void PlayerControl::StepBackward(int seconds) {
  if (handle_ == 0) return;
  SeekMs(std::max<std::int64_t>(PositionMs() - std::int64_t(seconds) * 1000, 0));
}

void PlayerControl::SetSpeed(double rate) {
  // Written as a negated range so that a NaN rate is refused as well.
  if (handle_ == 0 || !(rate >= 0 && rate <= 2)) return;
  // The library takes a whole percentage: 1.5 becomes 150.
  std::int32_t percent = std::int32_t(rate * 100);
  core_.player_setparam(handle_, pp::kParamSpeed, &percent);
}

void PlayerControl::Resize(int width, int height) {
  if (handle_ == 0) return;
  for (int index = 0; index < 2; ++index) core_.player_setrect(handle_, index, 0, 0, width, height);
}

void PlayerControl::Repaint() {
  if (handle_ != 0) core_.player_setparam(handle_, pp::kParamRepaint, nullptr);
}

}  // namespace composer
