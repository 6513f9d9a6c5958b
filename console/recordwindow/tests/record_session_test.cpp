// One recording's life with fake recorders: settings per mode, pause, marks' times, the stop
// and a start that fails part-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "FakeRecorder.h"
#include "HotKeyGate.h"
#include "RecordSession.h"
#include "TestFolder.h"

namespace fs = std::filesystem;
namespace rw = recordwindow;
using Calls = std::vector<std::string>;

namespace {
// Whole lists are compared, so a step missing, added or out of order fails: settings first,
// "start" last.
const Calls kCameraStart = {"fit on", "size 640x480", "file video.mp4",
                            "rate 600000 200000 800000", "fps 25", "start"};
const Calls kScreenStart = {"fit off", "size 1920x1080", "file screen.mp4",
                            "rate 600000 200000 2000000", "fps 5", "start"};

Calls Join(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
}  // namespace

class RecordSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is made anew and "data" exists before Start, since the recordings are looked for
    // under it.
    chapter_ = FreshTestFolder("session_") / "001";
    fs::create_directories(chapter_ / "data");
    // The state is a global that outlives a session, so a test that ended in mid-recording would
    // otherwise pass its state to the next.
    g_nRecordState = 0;
  }
  fs::path chapter_;
  FakeRecorder camera_{"camera"}, screen_{"screen"};
  // The clock in milliseconds, handed to a session as a lambda. It stands still unless a test
  // moves it, so lengths come out exact.
  int64_t now_ = 1'000;
};

TEST_F(RecordSessionTest, EachModeConfiguresItsRecorders) {
  // Mode 0 runs both recorders, 1 the camera alone, 2 the screen alone. An empty list means that
  // recorder must not be touched at all. With both running, the screen is also given its device
  // before its settings.
  struct Case {
    int mode;
    Calls camera, screen;
  } cases[] = {
      {0, kCameraStart, Join({"device desktop 1"}, kScreenStart)},
      {1, kCameraStart, {}},
      {2, {}, kScreenStart},
  };
  for (const Case& c : cases) {
    // These hide the fixture's recorders, so each mode starts with empty call lists.
    FakeRecorder camera("camera"), screen("screen");
    rw::RecordSession s(c.mode, &camera, &screen);
    ASSERT_EQ(s.Start(chapter_.string(), 1920, 1080), 0) << c.mode;
    EXPECT_EQ(camera.Calls(), c.camera) << c.mode;
    EXPECT_EQ(screen.Calls(), c.screen) << c.mode;
    EXPECT_EQ(g_nRecordState, 2);
    s.Stop();
    EXPECT_EQ(g_nRecordState, rw::kStateStopping) << "the chapter is still to be written";
    s.EndStop();
    EXPECT_EQ(g_nRecordState, 0);
    // An unused recorder has no calls, and back() on an empty list is undefined.
    if (!c.camera.empty()) {
      EXPECT_EQ(camera.Calls().back(), "stop");
    }
    if (!c.screen.empty()) {
      EXPECT_EQ(screen.Calls().back(), "stop");
    }
  }
}

TEST_F(RecordSessionTest, PausesLeaveMarksAndLengthOut) {
  rw::RecordSession s(0, &camera_, &screen_, [this] { return now_; });
  ASSERT_EQ(s.Start(chapter_.string(), 1920, 1080), 0);
  now_ += 20'000;
  s.Pause();
  EXPECT_EQ(g_nRecordState, 3);
  now_ += 30'000;
  s.Resume();
  now_ += 10'000;
  // The clock stands at 60 s, of which 30 s were paused: 60 - 30 = 30.
  EXPECT_EQ(s.Seconds(), 30) << "a mark at second 60 after a 30 s pause";
  now_ += 20'000;
  s.Pause();
  now_ += 10'000;
  s.Stop();  // stopped while paused: the open pause counts as a pause
  now_ += 5'000;
  // Stop came at 90 s on the clock, with pauses of 30 s and 10 s: 90 - 30 - 10 = 50. The 5 s after
  // it do not count.
  EXPECT_EQ(s.Seconds(), 50);
  for (const FakeRecorder* r : {&camera_, &screen_}) {
    const Calls calls = r->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "pause"), 2);
    // Stopping out of a pause sends no resume first, so the one from Resume above is alone.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "resume"), 1);
  }
}

TEST_F(RecordSessionTest, OneStopPerRecording) {
  rw::RecordSession s(0, &camera_, &screen_, [this] { return now_; });
  EXPECT_FALSE(s.BeginStop()) << "idle: nothing to stop";
  ASSERT_EQ(s.Start(chapter_.string(), 1920, 1080), 0);
  now_ += 10'000;
  s.Pause();
  now_ += 5'000;
  // BeginStop claims the stop: it returns true once per recording, and the later Stop carries it
  // out. The length is fixed by then at 10 s, since the 5 s before it were paused and the 5 s
  // after it fall into the stop.
  ASSERT_TRUE(s.BeginStop());
  EXPECT_EQ(g_nRecordState, rw::kStateStopping);
  EXPECT_FALSE(s.BeginStop()) << "a second stop";
  s.Pause();
  s.Resume();
  now_ += 5'000;
  s.Stop();
  EXPECT_EQ(s.Seconds(), 10) << "the length stood from the first moment of the stop";
  EXPECT_FALSE(s.BeginStop()) << "still stopping";
  s.EndStop();
  EXPECT_EQ(g_nRecordState, 0);
  EXPECT_FALSE(s.BeginStop());
  for (const FakeRecorder* r : {&camera_, &screen_}) {
    const Calls calls = r->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "stop"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "pause"), 1) << "no pause during the stop";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "resume"), 0);
  }
}

TEST_F(RecordSessionTest, PauseAndResumeOnlyInTheirStates) {
  rw::RecordSession s(1, &camera_, &screen_);
  s.Pause();
  s.Resume();
  EXPECT_TRUE(camera_.Calls().empty()) << "idle: nothing to pause";
  ASSERT_EQ(s.Start(chapter_.string(), 800, 600), 0);
  s.Resume();
  s.Pause();
  s.Pause();
  // Resume while recording and the second Pause reach no recorder, so one "pause" follows the
  // start.
  EXPECT_EQ(Join(kCameraStart, {"pause"}), camera_.Calls());
}

TEST_F(RecordSessionTest, APartialStartStopsAndRemovesWhatStarted) {
  // Any start result but 0 is a failure. The camera starts first, so here it is already running
  // and has to be undone.
  screen_.startResult = 20001;
  rw::RecordSession s(0, &camera_, &screen_);
  EXPECT_EQ(s.Start(chapter_.string(), 1920, 1080), -1);
  EXPECT_EQ(g_nRecordState, 0);
  EXPECT_EQ(camera_.Calls(), Join(kCameraStart, {"stop"}));
  EXPECT_FALSE(fs::exists(chapter_ / "data/video.mp4"));
  EXPECT_TRUE(s.OutputFiles().empty());

  // A failed camera leaves the screen untouched.
  FakeRecorder camera("camera"), screen("screen");
  camera.startResult = 10003;
  rw::RecordSession t(0, &camera, &screen);
  EXPECT_EQ(t.Start(chapter_.string(), 1920, 1080), -1);
  EXPECT_TRUE(screen.Calls().empty());

  // The next start works.
  screen_.startResult = 0;
  // The same session is started again, so the failed start must have left it idle and its
  // recorders usable.
  EXPECT_EQ(s.Start(chapter_.string(), 1920, 1080), 0);
  EXPECT_TRUE(fs::exists(chapter_ / "data/video.mp4"));
  EXPECT_TRUE(fs::exists(chapter_ / "data/screen.mp4"));
  s.Stop();
}
