// A recording as the local recorder leaves it (fast start, its fragment headers turned into
// free atoms) plays in the players of the editors: paused on its first picture at 0, playing,
// paused on a frame after a seek, ended and rewound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "CAVRecorder.h"
#include "CaptureDevices.h"
#include "TestFolder.h"
#include "TestWait.h"
#include "media/MediaCheck.h"
#include "platform/player/media_player.h"
#include "platform/player/vlc.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/x11/xlib_threads.h"

// Last: Xlib's macros (None, Status) would meet the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using namespace platform::player;

TEST(RecordingPlayback, ARecordedFilePlaysPausesSeeksAndEndsInThePlayer) {
  ASSERT_TRUE(platform::EnableXlibThreads());
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "no X server";
  std::string error;
  ASSERT_TRUE(StartVlc("--no-video-title-show --aout=dummy", &error)) << error;

  const std::string file = (FreshTestFolder("playback_") / "video.mp4").string();
  platform::Settings::Instance().Set(recording::kTestDevicesSetting, "1");
  // Room for the index as a long recording keeps it, so the stop finishes in place.
  platform::Settings::Instance().Set(recording::RecorderOutput::kIndexRoomSetting, "20");
  {
    CAVRecorder r;
    r.SetVideoDevice(platform::ToUtf8(recording::kTestCameraName), 0);
    r.SetAudioDevice(platform::ToUtf8(recording::kTestMicrophoneName));
    ASSERT_EQ(0, r.StartPreview());
    r.SetUseOutputSize(true);
    r.SetOutputSize(640, 480);
    r.SetBitRate(600000, 200000, 800000);
    r.SetFrameRate(25);
    r.SetOutputFile(file);
    ASSERT_EQ(0, r.StartRecord());
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(0, r.StopRecord());
    r.StopPreview();
  }
  const MediaCheck made = CheckMedia(file);
  ASSERT_GE(made.topLevelAtoms.size(), 3u);
  EXPECT_EQ("moov", made.topLevelAtoms[1]);
  EXPECT_NE(made.topLevelAtoms.end(), std::find(made.topLevelAtoms.begin(), made.topLevelAtoms.end(), "free"));

  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240, 0, 0,
                                            BlackPixel(display, DefaultScreen(display)));
  XMapRaised(display, window);
  XSync(display, False);
  auto middle = [display] {
    XImage* image = XGetImage(display, DefaultRootWindow(display), 160, 120, 1, 1, AllPlanes, ZPixmap);
    const unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
    if (image) XDestroyImage(image);
    return pixel & 0xffffff;
  };
  {
    PlayerRecord player;
    const std::int64_t length = player.Open(file, window);
    EXPECT_NEAR(3000, length, 400);
    EXPECT_TRUE(testwait::Until([&] { return player.State() == kStatePaused; }, 8s)) << player.State();
    EXPECT_TRUE(testwait::Until([&] { return middle() != 0; }, 8s)) << "no first picture";
    EXPECT_EQ(0, player.GetTime());

    player.Play();
    EXPECT_TRUE(testwait::Until([&] { return player.GetTime() > 500; }, 8s)) << player.GetTime();
    player.Pause();
    EXPECT_TRUE(testwait::Until([&] { return player.State() == kStatePaused; }, 8s)) << player.State();
    player.SetTime(1040);  // a frame's time
    EXPECT_TRUE(testwait::Until(
        [&] { return player.State() == kStatePaused && std::llabs(player.GetTime() - 1040) <= 40; }, 8s))
        << player.GetTime();

    player.SetTime(length - 400);
    player.Play();
    EXPECT_TRUE(testwait::Until([&] { return player.State() == kStateEnded; }, 8s)) << player.State();
    player.SetTime(0);  // rewound
    EXPECT_TRUE(testwait::Until([&] { return player.State() == kStatePaused; }, 8s)) << player.State();
    EXPECT_EQ(0, player.GetTime());
  }
  StopVlc();
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

}  // namespace
