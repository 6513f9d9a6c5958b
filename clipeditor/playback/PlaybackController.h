// The editor's players: the camera recording beside the main one (load mode 0) or the main one
// alone, opened paused at their first picture, played with a 40 ms tick that moves the play
// position, paused, stepped by a second and sought together. Only the main player's state and
// time are read; the camera player follows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/player/media_player.h"

namespace clipeditor {

// "HH:MM:SS:FF" of the current time; the duration label has a leading "/".
std::wstring CurrentTimeLabel(double seconds);
std::wstring DurationLabel(double seconds);

class IPlaybackHost {
 public:
  // btn_pause shown while playing, btn_play otherwise; never both.
  virtual void ShowPlaying(bool playing) = 0;
  virtual void ShowCurrentTime(const std::wstring& text) = 0;
  virtual void ShowDuration(const std::wstring& text) = 0;
  // The position moved: the time line scrolls to it and the lists select their rows at it.
  virtual void OnPositionChanged(double seconds) = 0;
  // The 40 ms play tick; it calls Tick().
  virtual void StartTick() = 0;
  virtual void StopTick() = 0;

 protected:
  ~IPlaybackHost() = default;
};

class PlaybackController {
 public:
  static constexpr double kFrame = 0.04;

  PlaybackController(platform::player::IMediaPlayer& video, platform::player::IMediaPlayer& main, IPlaybackHost& host);

  void SetLoadMode(int mode) { loadMode_ = mode; }
  void SetWindows(unsigned long videoWindow, unsigned long mainWindow) {
    videoWindow_ = videoWindow;
    mainWindow_ = mainWindow;
  }

  // The recordings of `dataFolder` (ending in "/"), paused at 0. The duration in seconds, 0
  // when the main recording does not open.
  double OpenRecordings(const std::string& dataFolder);
  // The edited recordings by name (the cut previews): the position stays unless it lies past the
  // new end, then it is 0.
  double OpenEdited(const std::string& dataFolder, const std::string& videoName, const std::string& screenName);
  // The recordings again after an undo kept every frame, the position kept as for previews.
  double ReopenRecordings(const std::string& dataFolder);
  // Closes both players, before a cut, a save or a restore touches the files.
  void Close();

  void Play();
  void Pause();
  void PauseIfPlaying();
  // Stopped and rewound to 0, paused on the first picture.
  void Stop();
  // Space: play or pause by whichever button shows.
  void Toggle();
  void PrevSecond();
  void NextSecond();
  // The position (clamped by the caller to [0, duration]) into both players and the label.
  void Seek(double seconds);
  void Tick();

  bool Playing() const;
  double Position() const { return position_; }
  double Duration() const { return duration_; }

 private:
  double Open(const std::string& dataFolder, const std::string& videoName, const std::string& screenName);
  double Reopen(const std::string& dataFolder, const std::string& videoName, const std::string& screenName);
  void Rewind();
  void SetBoth(std::int64_t ms);
  void PauseBoth();
  void Moved();

  platform::player::IMediaPlayer& video_;
  platform::player::IMediaPlayer& main_;
  IPlaybackHost& host_;
  int loadMode_ = 0;
  unsigned long videoWindow_ = 0, mainWindow_ = 0;
  bool playing_ = false;  // which button shows
  double position_ = 0, duration_ = 0;
  double lastTick_ = 0;
};

}  // namespace clipeditor
