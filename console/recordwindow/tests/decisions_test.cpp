// The recording window's geometry, recorded time, hot-key gating and the restore during a
// screen recording.
#include <gtest/gtest.h>

#include <cstdint>

#include "HotKeyGate.h"
#include "PreviewRound.h"
#include "RecordInputs.h"
#include "RecordTimeline.h"
#include "RecordWindowGeometry.h"
#include "RestoreGuard.h"

namespace rw = recordwindow;

// Feeds plain numbers to the recording window's decisions and compares the results, mostly from
// tables of cases, without opening a window. The layout tests go from the screen size to the
// window and from its inner area to the panes. The timeline and the preview rounds keep state
// between calls, so their tests are sequences whose order matters; the timeline reads its time
// from a variable the test advances.
TEST(RecordWindowRect, SizeAndCentreByMode) {
  // In mode 0 the width is 7/8 of the screen's and the height follows from it: 1920 gives 1680,
  // then (1680 - 24) / 2 = 828, * 3 / 4 = 621, + 206 = 827. Modes 1 and 2 have the same 904 × 705
  // on both screens. Centring rounds down: (1080 - 827) / 2 = 126.
  struct Case {
    int mode, screenW, screenH;
    rw::Rect expected;
  } cases[] = {
      {0, 1920, 1080, {120, 126, 1680, 827}},
      {0, 1366, 768, {85, 62, 1195, 644}},  // (1195 - 24) / 2 = 585, * 3 / 4 = 438, + 206
      {1, 1920, 1080, {508, 187, 904, 705}},
      {2, 1280, 720, {188, 7, 904, 705}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rw::RecordWindowRect(c.mode, c.screenW, c.screenH), c.expected)
        << "mode " << c.mode << " screen " << c.screenW;
  }
}

TEST(FitPreviewSize, LargestFourByThreePane) {
  // The sizes are whole steps of 4 × 3, so the ratio is exact: a height of 621 is 207 steps, hence
  // 828 wide. A width of 3 holds no step and gives an empty pane, as does a negative width.
  struct Case {
    int w, h;
    rw::PaneSize expected;
  } cases[] = {
      {836, 621, {828, 621}},  // height bound
      {400, 600, {400, 300}},  // width bound
      {3, 100, {0, 0}},
      {-10, 50, {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(rw::FitPreviewSize(c.w, c.h), c.expected) << c.w;
}

TEST(PlacePanes, ModeZeroPutsTwoPanesSideBySide) {
  // The 1680 × 827 window of a 1920-pixel screen, inner margin 5 on each side.
  const rw::PanePlacement p = rw::PlacePanes(0, 1670, 817);
  // 812 × 609 is 203 steps of 4 × 3. The camera ends at 8 + 812 = 820 and the screen pane spans
  // 839 to 1651, so there are 19 pixels between them and 19 to the right edge.
  EXPECT_EQ(p.pane, (rw::PaneSize{812, 609}));
  EXPECT_EQ(p.camera, (rw::Rect{8, 8, 812, 609}));
  EXPECT_EQ(p.screen, (rw::Rect{839, 8, 812, 609}));
  EXPECT_TRUE(p.cameraVisible && p.screenVisible);
  EXPECT_LE(p.screen.x + p.screen.width, 1670);
  EXPECT_GE(p.screen.x, p.camera.x + p.camera.width);
}

TEST(PlacePanes, OnePaneModesCentreTheirPane) {
  const rw::PanePlacement camera = rw::PlacePanes(1, 894, 695);
  EXPECT_TRUE(camera.cameraVisible);
  EXPECT_FALSE(camera.screenVisible);
  EXPECT_EQ(camera.camera, (rw::Rect{(894 - 652) / 2, 8, 652, 489}));
  const rw::PanePlacement screen = rw::PlacePanes(2, 894, 695);
  EXPECT_FALSE(screen.cameraVisible);
  // A single pane gets the same rectangle whichever source it shows; only the visibility flags
  // differ.
  EXPECT_EQ(screen.screen, camera.camera);
}

TEST(SecondsToTimeText, HoursMinutesSeconds) {
  // Hours do not wrap at a day and may take a third digit: 360000 / 3600 = 100. A negative time
  // shows as zero.
  struct Case {
    int seconds;
    const wchar_t* text;
  } cases[] = {{0, L"00:00:00"}, {59, L"00:00:59"}, {61, L"00:01:01"}, {3600, L"01:00:00"},
               {86399, L"23:59:59"}, {360000, L"100:00:00"}, {-5, L"00:00:00"}};
  for (const Case& c : cases) EXPECT_EQ(rw::SecondsToTimeText(c.seconds), c.text) << c.seconds;
}

TEST(RecordTimeline, PausesAreLeftOutOfMarksAndLength) {
  // The clock starts above zero, so a timeline that forgot to subtract its start would be 5
  // seconds off.
  int64_t now = 5'000;
  rw::RecordTimeline t([&] { return now; });
  t.Start();
  now += 20'000;
  t.Pause();
  now += 15'000;
  EXPECT_EQ(t.Seconds(), 20) << "time stands still while paused";
  t.Pause();  // a second pause is no new pause start
  now += 15'000;
  // The pause runs from the first Pause at 25'000 to here at 55'000, which is 30'000. Had the
  // second Pause moved the start to 40'000, only 15'000 would be left out.
  t.Resume();
  now += 10'000;
  // 65'000 - 5'000 - 30'000 = 30'000 ms of recording.
  EXPECT_EQ(t.Seconds(), 30) << "the mark of second 60 after a 30 s pause";
  now += 30'000;
  EXPECT_EQ(t.Seconds(), 60);
  EXPECT_EQ(t.PausedMs(), 30'000);
  t.Resume();  // no pause open: nothing is added
  EXPECT_EQ(t.PausedMs(), 30'000);
  // A new start also forgets the earlier pauses; otherwise they would be subtracted from the next
  // recording.
  t.Start();
  EXPECT_EQ(t.Seconds(), 0);
  EXPECT_EQ(t.PausedMs(), 0);
}

TEST(HotKeyGate, ActionPerStateAndKey) {
  using A = rw::HotKeyAction;
  // The pause key gives the same action while recording and while paused, so the receiver has to
  // tell pausing from continuing by the state. A mark counts only while recording. Once stopping
  // has begun no key acts, so a second stop press does nothing, and a key outside the three is
  // ignored.
  struct Case {
    int key, state;
    A action;
  } cases[] = {
      {rw::kHotKeyStop, rw::kStateIdle, A::None},
      {rw::kHotKeyStop, rw::kStateRecording, A::Stop},
      {rw::kHotKeyStop, rw::kStatePaused, A::Stop},
      {rw::kHotKeyPause, rw::kStateIdle, A::None},
      {rw::kHotKeyPause, rw::kStateRecording, A::Pause},
      {rw::kHotKeyPause, rw::kStatePaused, A::Pause},
      {rw::kHotKeyMark, rw::kStateIdle, A::None},
      {rw::kHotKeyMark, rw::kStateRecording, A::Mark},
      {rw::kHotKeyMark, rw::kStatePaused, A::None},
      {rw::kHotKeyStop, rw::kStateStopping, A::None},
      {rw::kHotKeyPause, rw::kStateStopping, A::None},
      {rw::kHotKeyMark, rw::kStateStopping, A::None},
      {0x2005, rw::kStateRecording, A::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rw::DecideHotKey(c.key, c.state), c.action) << c.key << " in " << c.state;
  }
  EXPECT_EQ(rw::HotKeyName(rw::kHotKeyStop), L"F10");
  EXPECT_EQ(rw::HotKeyName(rw::kHotKeyPause), L"F9");
  EXPECT_EQ(rw::HotKeyName(rw::kHotKeyMark), L"F6");
}

TEST(PreviewRound, AnEarlierRoundsResultsAreDropped) {
  rw::PreviewRound previews;
  // Begin hands out the number that results must carry, and Expect is called once for each preview
  // awaited. The round is ready when that many of its own results have come and none failed.
  const int first = previews.Begin();
  previews.Expect();
  previews.Expect();
  EXPECT_FALSE(previews.Ready());
  // The devices changed before the first round's results came: a new round of two.
  const int second = previews.Begin();
  previews.Expect();
  previews.Expect();
  struct Step {
    int round;
    bool started, taken, ready;
  } steps[] = {
      {first, true, false, false},   // the old camera's result
      {first, true, false, false},   // the old screen's
      {second, true, true, false},
      {first, false, false, false},  // an old failure changes nothing either
      {second, true, true, true},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(previews.Take(s.round, s.started), s.taken) << s.round;
    EXPECT_EQ(previews.Ready(), s.ready) << s.round;
  }

  // A failure of the round keeps it not ready; the next round starts clean.
  previews.Begin();
  previews.Expect();
  previews.SetFailed(true);
  EXPECT_FALSE(previews.Ready());
  const int third = previews.Begin();
  previews.Expect();
  // Take tells whether the result belongs to the current round, not whether the preview started,
  // so a failure is taken too.
  EXPECT_TRUE(previews.Take(third, false));
  EXPECT_FALSE(previews.Ready()) << "its preview failed";
}

TEST(PreviewRound, PackedResultsKeepRoundAndPane) {
  // The largest round fills 30 bits; with one more bit for the pane the packed value still fits a
  // 32-bit uintptr_t.
  for (int round : {1, 2, 1000, 0x3fffffff}) {
    for (int which : {0, 1}) {
      const std::uintptr_t packed = rw::PreviewRound::Pack(round, which);
      EXPECT_EQ(rw::PreviewRound::RoundOf(packed), round);
      EXPECT_EQ(rw::PreviewRound::WhichOf(packed), which);
    }
  }
}

TEST(RestoreGuard, OnlyARestoreFromMinimisedBehindTheDockBar) {
  constexpr unsigned long kRestored = 0, kMinimised = 1, kMaximised = 2;
  // The first two rows ask. The others start from the first row and change one condition, except
  // "minimised again", which changes both the previous and the new size state.
  struct Case {
    const char* what;
    int mode, remote, state;
    bool dock;
    unsigned long previous, now;
    bool asks;
  } cases[] = {
      {"screen and camera, recording", 0, 0, rw::kStateRecording, true, kMinimised, kRestored, true},
      {"screen only, paused", 2, 0, rw::kStatePaused, true, kMinimised, kRestored, true},
      {"camera only: the window stays up", 1, 0, rw::kStateRecording, true, kMinimised, kRestored, false},
      {"a teacher station", 0, 1, rw::kStateRecording, true, kMinimised, kRestored, false},
      {"idle", 0, 0, rw::kStateIdle, true, kMinimised, kRestored, false},
      {"stopping", 0, 0, rw::kStateStopping, true, kMinimised, kRestored, false},
      {"before the dock bar shows", 0, 0, rw::kStateRecording, false, kMinimised, kRestored, false},
      {"a resize that is no restore", 0, 0, rw::kStateRecording, true, kRestored, kRestored, false},
      {"minimised again", 0, 0, rw::kStateRecording, true, kRestored, kMinimised, false},
      {"maximised from minimised", 0, 0, rw::kStateRecording, true, kMinimised, kMaximised, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rw::IsRestoreDuringScreenRecording(c.mode, c.remote, c.state, c.dock, c.previous, c.now),
              c.asks)
        << c.what;
  }
}
