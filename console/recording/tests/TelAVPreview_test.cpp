// The teacher stream's preview in a native pane under the test X server.
#include "TelAVRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ClientSocket.h"
#include "TestStation.h"
#include "TestWait.h"

#include <X11/Xlib.h>  // last: its macros clash with the headers above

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
    EXPECT_EQ(recorder.StopPreview(), 0);
    EXPECT_EQ(recorder.PreviewFramesShown(), 0);  // the pane is released
  }
  XDestroyWindow(display, pane);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace recording
