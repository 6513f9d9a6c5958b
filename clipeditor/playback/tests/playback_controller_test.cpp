/*
 * Runs the playback controller on two fake players and a recording host, without media files or a
 * timer. The tests move the fakes' clocks and call Tick themselves, then compare the calls the
 * players received, the position and what the host was told. Call lists are compared whole in
 * several tests, so an added, dropped or reordered player call fails them.
 */
#include <gtest/gtest.h>

#include "PlaybackController.h"
#include "platform/player/fake_media_player.h"

namespace clipeditor {
namespace {

using platform::player::FakeMediaPlayer;
using Calls = std::vector<std::string>;

// Records what the controller reports. StartTick only sets a flag, so time passes only where a
// test calls Tick.
struct FakeHost : IPlaybackHost {
  std::vector<bool> shown;  // ShowPlaying's arguments
  std::wstring current, duration;
  std::vector<double> positions;
  bool ticking = false;

  void ShowPlaying(bool playing) override { shown.push_back(playing); }
  void ShowCurrentTime(const std::wstring& text) override { current = text; }
  void ShowDuration(const std::wstring& text) override { duration = text; }
  void OnPositionChanged(double seconds) override { positions.push_back(seconds); }
  void StartTick() override { ticking = true; }
  void StopTick() override { ticking = false; }
};

struct Fixture {
  FakeMediaPlayer video, main;
  FakeHost host;
  PlaybackController playback{video, main, host};

  // Opens the recordings and then drops the players' calls, so a test sees only its own. The
  // host's records stay: shown already holds the false from the opening rewind.
  explicit Fixture(int loadMode = 0, std::int64_t mainMs = 10000, std::int64_t videoMs = 10000) {
    video.lengthMs = videoMs;
    main.lengthMs = mainMs;
    playback.SetLoadMode(loadMode);
    playback.OpenRecordings("/d/");
    video.calls.clear();
    main.calls.clear();
  }
  // Both players move alike, but the controller's position follows only at the next Tick.
  void Advance(std::int64_t ms) {
    video.Advance(ms);
    main.Advance(ms);
  }
};

TEST(PlaybackLabels, Table) {
  // The frame is the fraction times 25, cut down: 0.16 gives 4, 0.52 gives 13, 0.96 gives 24, and
  // 0.039 is still frame 0. 3725.96 s is 1 h, 2 min and 5 s.
  const struct {
    double seconds;
    const wchar_t* current;
  } cases[] = {
      {0, L"00:00:00:00"},       {1.2, L"00:00:01:05"},       {1.16, L"00:00:01:04"}, {61.52, L"00:01:01:13"},
      {3725.96, L"01:02:05:24"}, {-3, L"00:00:00:00"},        {0.039, L"00:00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(CurrentTimeLabel(c.seconds), c.current) << c.seconds;
  EXPECT_EQ(DurationLabel(600), L"/00:10:00:00");
}

TEST(PlaybackController, OpensByLoadMode) {
  // Outside mode 0 the camera player is closed but not opened. In mode 1 the main player gets the
  // camera file instead of the screen recording.
  const struct {
    int mode;
    Calls video, main;
  } cases[] = {
      {0, {"close", "open /d/video.mp4", "pause", "time 0"}, {"close", "open /d/screen.mp4", "pause", "time 0"}},
      {1, {"close"}, {"close", "open /d/video.mp4", "pause", "time 0"}},
      {2, {"close"}, {"close", "open /d/screen.mp4", "pause", "time 0"}},
  };
  for (const auto& c : cases) {
    FakeMediaPlayer video, main;
    FakeHost host;
    // The camera recording is a second shorter; the duration must still be the main player's 10 s.
    video.lengthMs = 9000;
    main.lengthMs = 10000;
    PlaybackController playback(video, main, host);
    playback.SetLoadMode(c.mode);
    EXPECT_DOUBLE_EQ(playback.OpenRecordings("/d/"), 10) << c.mode;
    EXPECT_EQ(video.calls, c.video) << c.mode;
    EXPECT_EQ(main.calls, c.main) << c.mode;
    EXPECT_EQ(host.duration, L"/00:00:10:00") << c.mode;
    EXPECT_EQ(host.current, L"00:00:00:00") << c.mode;
    EXPECT_EQ(host.shown, std::vector<bool>{false}) << c.mode;
    EXPECT_FALSE(playback.Playing()) << c.mode;
  }
  // A main length of 0 stands for a recording that does not open.
  Fixture broken(0, 0);
  EXPECT_DOUBLE_EQ(broken.playback.Duration(), 0);
}

TEST(PlaybackController, TicksFollowTheMainPlayer) {
  Fixture f;
  f.playback.Play();
  EXPECT_TRUE(f.host.ticking);
  EXPECT_EQ(f.host.shown.back(), true);
  EXPECT_EQ(f.main.calls, Calls{"play"});
  EXPECT_EQ(f.video.calls, Calls{"play"});
  // The clock reads 0, 40, 40, 60 and 560 ms. The second tick still finds a last time of 0 and so
  // takes the clock. The fourth sees 20 ms, less than a frame, and adds 0.040001 to 0.080001. The
  // fifth sees 500 ms and takes 0.56, dropping the added frames.
  const struct {
    std::int64_t advanceMs;
    double position;
  } steps[] = {
      {0, 0},             // the first tick takes the player's time
      {40, 0.04},         // moved a frame: its time
      {0, 0.080001},      // did not move: one frame on
      {20, 0.120002},     // moved by less than a frame: one frame on
      {500, 0.56},        // its time again
  };
  for (const auto& s : steps) {
    f.Advance(s.advanceMs);
    f.playback.Tick();
    EXPECT_NEAR(f.playback.Position(), s.position, 1e-9) << s.advanceMs;
    EXPECT_NEAR(f.host.positions.back(), s.position, 1e-9);
  }
  EXPECT_EQ(f.host.current, L"00:00:00:14");
}

TEST(PlaybackController, TheEndStopsAndRewinds) {
  // The two ways a tick finds the end: the player's state, or the position having reached the
  // duration.
  for (const bool byState : {true, false}) {
    Fixture f(0, 2000);
    f.playback.Play();
    f.Advance(byState ? 5000 : 1990);
    f.playback.Tick();
    if (!byState) {  // the position reached the duration before the player said so
      // The tick at 1990 ms left the position at 1.99; the seek puts it at 2, equal to the
      // duration, so the next tick must stop.
      f.playback.Seek(2);
      f.playback.Tick();
    }
    EXPECT_FALSE(f.host.ticking) << byState;
    EXPECT_DOUBLE_EQ(f.playback.Position(), 0) << byState;
    EXPECT_EQ(f.host.shown.back(), false) << byState;
    // The rewind must reach the player, not just the controller's position.
    EXPECT_EQ(f.main.GetTime(), 0) << byState;
    EXPECT_FALSE(f.playback.Playing()) << byState;
  }
}

TEST(PlaybackController, Stepping) {
  // The steps that would leave the recording make no player call at all. No tick runs while
  // playing here, so the step counts from the position that was sought.
  const struct {
    const char* what;
    double from;
    bool next, playing;
    double to;
    Calls mainCalls;
  } cases[] = {
      {"next a second", 2, true, false, 3, {"time 3000"}},
      {"prev a second", 2.5, false, false, 1.5, {"time 1500"}},
      {"next less than a second before the end", 9.5, true, false, 9.5, {}},
      {"prev under a second", 0.7, false, false, 0.7, {}},
      {"next while playing pauses", 2, true, true, 3, {"play", "pause", "time 3000"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.playback.Seek(c.from);
    if (c.playing) f.playback.Play();
    // Clearing drops the first seek's call along with the play; the play is put back so the
    // expected list can start with it.
    f.main.calls.clear();
    if (c.playing) f.main.calls.push_back("play");
    if (c.next) f.playback.NextSecond();
    else f.playback.PrevSecond();
    EXPECT_NEAR(f.playback.Position(), c.to, 1e-9) << c.what;
    EXPECT_EQ(f.main.calls, c.mainCalls) << c.what;
    EXPECT_FALSE(f.host.ticking) << c.what;
  }
}

TEST(PlaybackController, SpaceTogglesByTheButtonShown) {
  Fixture f;
  f.playback.Toggle();
  EXPECT_TRUE(f.playback.Playing());
  f.playback.Toggle();
  EXPECT_FALSE(f.playback.Playing());
  // The first false comes from opening, the other two values from the toggles.
  EXPECT_EQ(f.host.shown, (std::vector<bool>{false, true, false}));
}

TEST(PlaybackController, PreviewsKeepThePositionUnlessPastTheEnd) {
  const struct {
    double position;
    std::int64_t previewMs;
    // Only a position beyond the new end goes back to 0: 8 does for a 6 s preview, while exactly 6
    // stays.
    double after;
  } cases[] = {{3, 6000, 3}, {8, 6000, 0}, {6, 6000, 6}};
  for (const auto& c : cases) {
    Fixture f;
    f.playback.Seek(c.position);
    // The new length must be set before opening, where the controller reads it.
    f.main.lengthMs = f.video.lengthMs = c.previewMs;
    f.main.calls.clear();
    f.video.calls.clear();
    EXPECT_DOUBLE_EQ(f.playback.OpenEdited("/d/", "showvideo.mp4", "showscreen.mp4"), double(c.previewMs) / 1000);
    EXPECT_DOUBLE_EQ(f.playback.Position(), c.after) << c.position;
    // Index 0 is the close that comes before every open.
    EXPECT_EQ(f.main.calls.at(1), "open /d/showscreen.mp4");
    EXPECT_EQ(f.video.calls.at(1), "open /d/showvideo.mp4");
    EXPECT_EQ(f.main.GetTime(), std::int64_t(c.after * 1000)) << c.position;
    EXPECT_EQ(f.host.duration, L"/00:00:06:00");
    EXPECT_DOUBLE_EQ(f.host.positions.back(), c.after);
  }
}

TEST(PlaybackController, RecordingsReopenedAfterAnUndoKeepThePosition) {
  Fixture f;
  f.playback.Seek(4);
  f.main.calls.clear();
  EXPECT_DOUBLE_EQ(f.playback.ReopenRecordings("/d/"), double(f.main.lengthMs) / 1000);
  EXPECT_DOUBLE_EQ(f.playback.Position(), 4);
  EXPECT_EQ(f.main.calls.at(1), "open /d/screen.mp4");
  // A reopened player has to be sought again; the kept position alone would leave the picture
  // elsewhere.
  EXPECT_EQ(f.main.GetTime(), 4000);
}

TEST(PlaybackController, CloseStopsTheTick) {
  Fixture f;
  f.playback.Play();
  f.playback.Close();
  EXPECT_FALSE(f.host.ticking);
  // Play had left both players running, so state 0 shows that the close reached them.
  EXPECT_EQ(f.main.State(), 0);
  EXPECT_EQ(f.video.State(), 0);
}

}  // namespace
}  // namespace clipeditor
