// The screen recorder under the test X server: x11grab at the screen's own size and 5 pictures
// a second, with the preview drawn into a native window by the preview thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "CAVRecorder.h"
#include "CaptureDevices.h"
#include "media/MediaCheck.h"
#include "platform/settings.h"
#include "platform/text.h"

// After gtest: Xlib defines None.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

TEST(ScreenRecorderTest, RecordsTheWholeScreenAndPreviewsIt) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X display";
  platform::Settings::Instance().Set(recording::kTestDevicesSetting, "1");
  int screenWidth = 0, screenHeight = 0;
  ASSERT_TRUE(recording::ScreenSize(&screenWidth, &screenHeight))
      << "no connection to the X server of " << std::getenv("DISPLAY");

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(nullptr, display) << "no connection to the X server of " << std::getenv("DISPLAY");
  const Window pane = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
  XMapWindow(display, pane);
  XSync(display, False);

  const auto dir = std::filesystem::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "screen";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "screen.mp4").string();

  {
    CAVRecorder r;
    r.SetVideoDevice("", 1);
    r.SetAudioDevice(platform::ToUtf8(recording::kTestMicrophoneName));  // the screen alone
    r.SetPreviewWindow(pane);
    r.SetPreviewSize(321, 241);  // made even
    ASSERT_EQ(0, r.StartPreview());
    EXPECT_EQ(screenWidth, r.InputWidth());
    EXPECT_EQ(screenHeight, r.InputHeight());
    // The recording window's screen settings.
    r.SetUseOutputSize(false);
    r.SetOutputSize(screenWidth, screenHeight);
    r.SetBitRate(600000, 200000, 2000000);
    r.SetFrameRate(5);
    r.SetOutputFile(file);
    ASSERT_EQ(0, r.StartRecord());
    std::this_thread::sleep_for(1600ms);
    ASSERT_EQ(0, r.StopRecord());
    EXPECT_GT(r.PreviewFramesShown(), 3);
    EXPECT_EQ(0, r.StopPreview());
  }

  XWindowAttributes attributes{};
  XGetWindowAttributes(display, pane, &attributes);
  EXPECT_EQ(320, attributes.width);
  EXPECT_EQ(240, attributes.height);  // the pane itself stays after the preview
  XDestroyWindow(display, pane);
  XCloseDisplay(display);

  const MediaCheck m = CheckMedia(file);
  ASSERT_TRUE(m.opened);
  EXPECT_EQ("moov", m.topLevelAtoms.at(1));
  EXPECT_EQ("h264", m.video.codec);
  EXPECT_EQ(screenWidth & ~1, m.video.width);
  EXPECT_EQ(screenHeight & ~1, m.video.height);
  EXPECT_DOUBLE_EQ(5, m.video.frameRate);
  EXPECT_NEAR(8, m.video.decodedFrames, 2);
  EXPECT_EQ(0, m.video.decodeErrors);
  EXPECT_EQ("aac", m.audio.codec);
  EXPECT_NEAR(m.video.durationSeconds, m.audio.durationSeconds, 0.25);
  std::filesystem::remove_all(dir);
}

}  // namespace
