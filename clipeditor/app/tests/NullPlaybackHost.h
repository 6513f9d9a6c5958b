// A playback host that shows nothing, for sessions whose tests look only at the files.
#pragma once

#include <string>

#include "PlaybackController.h"

namespace clipeditor {

struct NullPlaybackHost : IPlaybackHost {
  void ShowPlaying(bool) override {}
  void ShowCurrentTime(const std::wstring&) override {}
  void ShowDuration(const std::wstring&) override {}
  void OnPositionChanged(double) override {}
  void StartTick() override {}
  void StopTick() override {}
};

}  // namespace clipeditor
