// The teacher stream's preview in a native pane under the test X server, its pixels read back.
#include "TelAVRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ClientSocket.h"
#include "TestStation.h"
#include "TestWait.h"

#include <X11/Xlib.h>  // last: its macros clash with the headers above
#include <X11/Xutil.h>

namespace recording {
namespace {

TEST(TeacherPreview, StationPicturesReachTheScreenPane) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X display";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window pane = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 150, 0, 0, 0);
  XMapWindow(display, pane);
  XSync(display, False);
  {
    CTelAVRecorder recorder;
    recorder.SetStreamPort(0);
    recorder.SetPreviewWindow(pane);
    recorder.SetPreviewSize(400, 300);
    ASSERT_EQ(recorder.ListenDataLink(), 0);
    station::StationOptions options;
    options.streamPort = recorder.StreamPort();
    options.frameIntervalMs = 40;
    station::TestStation station(options);
    ASSERT_TRUE(station.Start());
    CClientSocket commands;
    ASSERT_TRUE(commands.ConnectStation("127.0.0.1", station.CommandPort(), 2000));
    ASSERT_TRUE(commands.SendCommand(teacherlink::Command::StartPreview));
    ASSERT_EQ(recorder.StartPreview("127.0.0.1"), 0) << recorder.LastErrorText();
    testwait::Until([&] { return recorder.PreviewFramesShown() >= 5; }, std::chrono::seconds(5));
    EXPECT_GE(recorder.PreviewFramesShown(), 5);
    // The station's test picture fills the pane (both 4:3): its colour bars in their places, a
    // fifth of the way down (the fifth bar changes; the others stay).
    XImage* image = XGetImage(display, pane, 0, 0, 400, 300, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const unsigned long bars[6] = {0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0, 0x00ffff};
    for (int i = 0; i < 6; ++i) {
      if (i == 4) continue;
      const unsigned long p = XGetPixel(image, 400 * (2 * i + 1) / 12, 60);
      for (int shift : {16, 8, 0}) {
        EXPECT_NEAR(int(p >> shift & 0xff), int(bars[i] >> shift & 0xff), 40) << "bar " << i << ": " << std::hex << p;
      }
    }
    XDestroyImage(image);
    EXPECT_EQ(recorder.StopPreview(), 0);
    EXPECT_EQ(recorder.PreviewFramesShown(), 0);  // the pane is released
  }
  XDestroyWindow(display, pane);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace recording
