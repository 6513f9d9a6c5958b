// The player control over scripted libfilmcore calls: opening, the seconds of seeks and steps
// with their clamping, the speed in percent, and no call without media.
#include <gtest/gtest.h>

#include "PlayerControl.h"
#include "platform/player/fake_film_core.h"

namespace {

using platform::player::FakeFilmCore;

// Tests the player control against a fake core that records each library call as text, so the
// exact calls and their order can be compared. Clip lengths are given in milliseconds by path, and
// a path without a length fails to open. Most checks open a clip, clear the record and then act,
// which leaves just the calls of the action. The control reports whole seconds while the core
// works in milliseconds, and much of the arithmetic here tests that difference.
constexpr unsigned long kVideoWindow = 0x400001, kHost = 0x400000;

class PlayerControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.lengths["/v/lecture.mp4"] = 20500;  // 20.5 s: the duration reads 20
    core_.lengths["/v/other.mp4"] = 4000;
  }
  void OpenLecture() {
    ASSERT_EQ(player_.Open("/v/lecture.mp4", kVideoWindow, kHost, 640, 360), 0);
    // Drops the calls made by opening, so a test compares its own calls alone.
    core_.calls.clear();
  }
  // The first media opened gets id 1. Find gives null after a close, so this may be used only
  // while that media is open.
  const FakeFilmCore::Media& Media() { return *core_.Find(1); }
  FakeFilmCore core_;
  // Declared after core_ because it is built on it; members are destroyed in reverse order, so the
  // core outlives the player.
  composer::PlayerControl player_{core_};
};

TEST_F(PlayerControlTest, OpenMakesThePartsCallsInOrder) {
  ASSERT_EQ(player_.Open("/v/lecture.mp4", kVideoWindow, kHost, 640, 360), 0);
  // The parameter and both rectangles are set before play.
  EXPECT_EQ(core_.calls, (std::vector<std::string>{"open /v/lecture.mp4", "setparam 0x1005 0",
                                                   "setrect 0 0,0 640x360",
                                                   "setrect 1 0,0 640x360", "play"}));
  EXPECT_TRUE(player_.IsPlaying());
  EXPECT_EQ(player_.GetDuration(), 20);
}

TEST_F(PlayerControlTest, OpenFailures) {
  EXPECT_EQ(player_.Open("/v/lecture.mp4", 0, kHost, 640, 360), -1);  // no video window
  // Without a video window the control refuses before it reaches the library.
  EXPECT_TRUE(core_.calls.empty());
  OpenLecture();
  EXPECT_EQ(player_.Open("/v/missing.mp4", kVideoWindow, kHost, 640, 360), -1);
  // The old media is closed before the new one is tried, so a failed open leaves the control with
  // nothing open and does not bring the first video back.
  EXPECT_EQ(core_.calls, (std::vector<std::string>{"close", "open /v/missing.mp4"}));
  EXPECT_FALSE(player_.IsOpen());
  EXPECT_FALSE(player_.IsPlaying());
}

TEST_F(PlayerControlTest, OpeningASecondVideoClosesTheFirst) {
  OpenLecture();
  ASSERT_EQ(player_.Open("/v/other.mp4", kVideoWindow, kHost, 640, 360), 0);
  EXPECT_EQ(core_.calls.front(), "close");
  EXPECT_EQ(core_.Find(1), nullptr);
  EXPECT_EQ(player_.GetDuration(), 4);
}

TEST_F(PlayerControlTest, SeeksAndStepsAreClamped) {
  struct Case {
    const char* what;
    std::int64_t startMs;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*act)(composer::PlayerControl&);
    std::string seek;
  };
  // Steps count from the exact position: 12300 - 5000 = 7300, and 15500 + 5000 = 20500, the true
  // end of the clip. A seek past the end goes to 20000 instead, and results below zero become 0.
  const Case cases[] = {
      {"seek -3", 5000, [](composer::PlayerControl& p) { p.Seek(-3); }, "seek 0"},
      {"seek 7", 0, [](composer::PlayerControl& p) { p.Seek(7); }, "seek 7000"},
      // past the end: the duration in whole seconds
      {"seek 99", 0, [](composer::PlayerControl& p) { p.Seek(99); }, "seek 20000"},
      {"step on at 15.5", 15500, [](composer::PlayerControl& p) { p.StepForward(5); }, "seek 20500"},
      {"step on at 10", 10000, [](composer::PlayerControl& p) { p.StepForward(5); }, "seek 15000"},
      {"step back at 3", 3000, [](composer::PlayerControl& p) { p.StepBackward(5); }, "seek 0"},
      {"step back at 12.3", 12300, [](composer::PlayerControl& p) { p.StepBackward(5); }, "seek 7300"},
  };
  for (const Case& c : cases) {
    FakeFilmCore core;
    core.lengths["/v/lecture.mp4"] = 20500;
    composer::PlayerControl player(core);
    ASSERT_EQ(player.Open("/v/lecture.mp4", kVideoWindow, kHost, 640, 360), 0);
    // Sets the start position on the core directly, so the control's own clamping plays no part in
    // it.
    core.player_seek(1, c.startMs);
    core.calls.clear();
    c.act(player);
    EXPECT_EQ(core.calls, std::vector<std::string>{c.seek}) << c.what;
  }
}

TEST_F(PlayerControlTest, Speed) {
  OpenLecture();
  // The rate is sent as a percentage, 0.5 as 50. The rates 2.5 and -1.0 are dropped without a
  // call, so six rates give four calls.
  for (double rate : {0.5, 1.5, 2.0, 2.5, -1.0, 1.0}) player_.SetSpeed(rate);
  EXPECT_EQ(core_.calls, (std::vector<std::string>{"setparam 0x1006 50", "setparam 0x1006 150",
                                                   "setparam 0x1006 200", "setparam 0x1006 100"}));
}

TEST_F(PlayerControlTest, PositionsInWholeSeconds) {
  OpenLecture();
  player_.Pause();
  core_.player_seek(1, 10250);
  EXPECT_EQ(player_.GetPosition(), 10);
  EXPECT_DOUBLE_EQ(player_.GetPositionRatio(), 10250.0 / 20500.0);
  player_.Play();
  // 10250 + 2000 = 12250 ms, which reads as 12 s: the fraction is cut off.
  core_.Advance(2000);
  EXPECT_EQ(player_.GetPosition(), 12);
  core_.answerWithoutValue = true;  // untouched values read as 1 ms
  EXPECT_EQ(player_.GetPosition(), 0);
  // Position and duration both read 1 ms here, so the ratio is 1 / 1.
  EXPECT_DOUBLE_EQ(player_.GetPositionRatio(), 1.0);
}

TEST_F(PlayerControlTest, NothingReachesTheLibraryWithoutMedia) {
  player_.Play();
  player_.Pause();
  player_.Seek(3);
  player_.StepForward(5);
  player_.StepBackward(5);
  player_.SetSpeed(2);
  player_.Resize(100, 100);
  player_.Repaint();
  player_.Close();
  EXPECT_TRUE(core_.calls.empty());
  EXPECT_FALSE(player_.IsPlaying());
  EXPECT_EQ(player_.GetDuration(), 0);
  EXPECT_EQ(player_.GetPosition(), 0);
  EXPECT_EQ(player_.GetPositionRatio(), 0);
}

// A length of zero would be the divisor of the ratio, so the control has to answer 0 itself.
TEST_F(PlayerControlTest, ARatioOfAnEmptyVideoIsZero) {
  core_.lengths["/v/empty.mp4"] = 0;
  ASSERT_EQ(player_.Open("/v/empty.mp4", kVideoWindow, kHost, 640, 360), 0);
  EXPECT_EQ(player_.GetPositionRatio(), 0);
}

TEST_F(PlayerControlTest, CloseReleasesTheMediaAndPlayPauseFollow) {
  OpenLecture();
  player_.Pause();
  EXPECT_FALSE(Media().playing);
  player_.Play();
  EXPECT_TRUE(Media().playing);
  player_.Close();
  EXPECT_EQ(core_.Find(1), nullptr);
  EXPECT_FALSE(player_.IsPlaying());
  // Play after Close makes no call, which is why the expected list ends with close.
  player_.Play();
  EXPECT_EQ(core_.calls, (std::vector<std::string>{"pause", "play", "close"}));
}

}  // namespace
