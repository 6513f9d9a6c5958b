// The previews under the test X server: the pixels of each pane read back (the picture whole,
// in its colours, in place, with black bars), and a pane the teacher cannot see drawing nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CAVRecorder.h"
#include "CaptureDevices.h"
#include "TestWait.h"
#include "VideoPreview.h"
#include "media/FfmpegHandles.h"
#include "platform/settings.h"
#include "platform/text.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <X11/Xlib.h>  // last: its macros clash with the headers above
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

struct Rgb {
  int r, g, b;
};
// The four quarters of every test picture: top left, top right, bottom left, bottom right.
constexpr Rgb kQuarters[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
constexpr Rgb kBlack{0, 0, 0};

bool Near(Rgb a, Rgb b) {
  // 4:2:0 and the limited range move a colour a little; a wrong one is far away.
  return std::abs(a.r - b.r) <= 40 && std::abs(a.g - b.g) <= 40 && std::abs(a.b - b.b) <= 40;
}

std::string Text(Rgb c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

class PaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X display";
    d_ = XOpenDisplay(nullptr);
    ASSERT_NE(d_, nullptr) << "no connection to the X server of " << std::getenv("DISPLAY");
  }
  void TearDown() override {
    if (!d_) return;
    for (auto w = made_.rbegin(); w != made_.rend(); ++w) XDestroyWindow(d_, *w);
    XCloseDisplay(d_);
  }

  // A window of its own at that place, on top; `parent` 0 is the root.
  Window Make(int x, int y, int w, int h, unsigned long background, Window parent = 0, bool map = true) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = background;
    const Window win = XCreateWindow(d_, parent ? parent : DefaultRootWindow(d_), x, y, unsigned(w), unsigned(h), 0,
                                     CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    if (map) XMapRaised(d_, win);
    XSync(d_, False);
    made_.push_back(win);
    return win;
  }

  // The pane's pixels now.
  std::vector<Rgb> Read(Window pane, int w, int h) {
    XSync(d_, False);
    XImage* image = XGetImage(d_, pane, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    std::vector<Rgb> pixels;
    if (!image) return pixels;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        pixels.push_back({int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)});
      }
    }
    XDestroyImage(image);
    return pixels;
  }

  // The picture fills `rect` of the w × h pane, its quarters in their places, black around it.
  void ExpectPicture(Window pane, int w, int h, recording::PreviewRect rect, const std::string& what) {
    const std::vector<Rgb> pixels = Read(pane, w, h);
    ASSERT_EQ(pixels.size(), size_t(w) * size_t(h)) << what << ": the pane cannot be read";
    const auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(w) + size_t(x)]; };
    for (int q = 0; q < 4; ++q) {
      // The middle of each quarter, and a point near its outer corner.
      const int qx = rect.x + (q % 2) * rect.width / 2, qy = rect.y + (q / 2) * rect.height / 2;
      const int points[2][2] = {{qx + rect.width / 4, qy + rect.height / 4},
                                {q % 2 ? qx + rect.width / 2 - 4 : qx + 3, q / 2 ? qy + rect.height / 2 - 4 : qy + 3}};
      for (const auto& p : points) {
        EXPECT_TRUE(Near(at(p[0], p[1]), kQuarters[q]))
            << what << ": quarter " << q << " at " << p[0] << "," << p[1] << " is " << Text(at(p[0], p[1]));
      }
    }
    // The bars, where the pane is wider or taller than the picture.
    const std::vector<std::pair<int, int>> bars = {
        {rect.x / 2, h / 2}, {rect.x + rect.width + (w - rect.x - rect.width) / 2, h / 2},
        {w / 2, rect.y / 2}, {w / 2, rect.y + rect.height + (h - rect.y - rect.height) / 2}};
    for (const auto& [x, y] : bars) {
      const bool outside = x < rect.x || x >= rect.x + rect.width || y < rect.y || y >= rect.y + rect.height;
      if (!outside || x >= w || y >= h) continue;  // no bar on that side
      EXPECT_TRUE(Near(at(x, y), kBlack)) << what << ": bar at " << x << "," << y << " is " << Text(at(x, y));
    }
  }

  Display* d_ = nullptr;
  std::vector<Window> made_;
};

// The quartered test picture in `format`, made from 32-bit pixels by FFmpeg's scaler.
recording::FramePtr QuarteredPicture(AVPixelFormat format, int w, int h) {
  recording::FramePtr bgr = recording::MakeFrame();
  bgr->format = AV_PIX_FMT_BGR0;
  bgr->width = w;
  bgr->height = h;
  av_frame_get_buffer(bgr.get(), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb c = kQuarters[(y >= h / 2) * 2 + (x >= w / 2)];
      uint8_t* p = bgr->data[0] + y * bgr->linesize[0] + x * 4;
      p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r), p[3] = 0;
    }
  }
  if (format == AV_PIX_FMT_BGR0) return bgr;
  recording::FramePtr out = recording::MakeFrame();
  out->format = format;
  out->width = w;
  out->height = h;
  av_frame_get_buffer(out.get(), 0);
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGR0, w, h, format, SWS_POINT, nullptr, nullptr, nullptr);
  sws_scale(sws, bgr->data, bgr->linesize, 0, h, out->data, out->linesize);
  sws_freeContext(sws);
  return out;
}

TEST_F(PaneTest, EveryPictureFormatLandsWholeAndInPlace) {
  // Cameras' formats (yuvj422p: a JPEG camera's, through FFmpeg's scaler) and the screen's, into
  // panes wider, taller and smaller than the picture.
  const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422,
                                   AV_PIX_FMT_NV12,    AV_PIX_FMT_BGR0,    AV_PIX_FMT_YUVJ422P};
  const struct {
    int pictureW, pictureH, paneW, paneH;
  } shapes[] = {{640, 480, 400, 200}, {1280, 720, 240, 240}, {320, 240, 640, 480}};
  for (const auto& s : shapes) {
    const Window pane = Make(40, 40, s.paneW, s.paneH, 0x808080);
    for (const AVPixelFormat format : formats) {
      const std::string what = std::string(av_get_pix_fmt_name(format)) + " " + std::to_string(s.pictureW) + "x" +
                               std::to_string(s.pictureH) + " in " + std::to_string(s.paneW) + "x" +
                               std::to_string(s.paneH);
      const recording::FramePtr picture = QuarteredPicture(format, s.pictureW, s.pictureH);
      XClearWindow(d_, pane);  // grey again: the last picture must not pass for this one
      XSync(d_, False);
      recording::VideoPreview preview(pane, s.paneW, s.paneH);
      ASSERT_EQ(preview.Start(), 0) << what;
      preview.Offer(picture.get());
      testwait::Until([&] { return preview.FramesShown() >= 1; }, 5s);
      ASSERT_EQ(preview.FramesShown(), 1) << what;
      preview.Stop();
      recording::PreviewRect rect = recording::FitPreview(s.paneW, s.paneH, s.pictureW, s.pictureH);
      ExpectPicture(pane, s.paneW, s.paneH, rect, what);
    }
  }
}

TEST_F(PaneTest, TheCameraAndTheScreenPanesShowTheirPictures) {
  auto& settings = platform::Settings::Instance();
  settings.Set(recording::kTestDevicesSetting, "1");
  // The test camera in the four colours, 4:3 in a wider pane.
  settings.Set(recording::kTestCameraSetting,
               "color=c=red:s=640x480:r=25,drawbox=x=320:y=0:w=320:h=240:c=lime:t=fill,"
               "drawbox=x=0:y=240:w=320:h=240:c=blue:t=fill,drawbox=x=320:y=240:w=320:h=240:c=white:t=fill");
  const int sw = DisplayWidth(d_, DefaultScreen(d_)), sh = DisplayHeight(d_, DefaultScreen(d_));
  // The screen in the four colours; the panes sit in its bottom half, away from the points
  // looked at in the screen's picture (the quarters' middles and outer corners).
  Make(0, 0, sw / 2, sh / 2, 0xff0000);
  Make(sw / 2, 0, sw - sw / 2, sh / 2, 0x00ff00);
  Make(0, sh / 2, sw / 2, sh - sh / 2, 0x0000ff);
  Make(sw / 2, sh / 2, sw - sw / 2, sh - sh / 2, 0xffffff);
  const int paneW = 400, paneH = 200;
  const Window cameraPane = Make(sw / 2 + 20, sh / 2 + 20, paneW, paneH, 0x808080);
  const Window screenPane = Make(20 + sw / 4 - paneW / 4, sh / 2 + 20, paneW, paneH, 0x808080);

  CAVRecorder camera, screen;
  camera.SetVideoDevice(platform::ToUtf8(recording::kTestCameraName), 0);
  camera.SetPreviewWindow(cameraPane);
  camera.SetPreviewSize(paneW, paneH);
  screen.SetVideoDevice("", 1);
  screen.SetPreviewWindow(screenPane);
  screen.SetPreviewSize(paneW, paneH);
  ASSERT_EQ(camera.StartPreview(), 0);
  ASSERT_EQ(screen.StartPreview(), 0);
  // Two screen pictures: the first may have been grabbed before the colours were drawn.
  testwait::Until([&] { return camera.PreviewFramesShown() >= 3 && screen.PreviewFramesShown() >= 3; }, 10s);
  EXPECT_GE(camera.PreviewFramesShown(), 3);
  EXPECT_GE(screen.PreviewFramesShown(), 3);
  ExpectPicture(cameraPane, paneW, paneH, recording::FitPreview(paneW, paneH, 640, 480), "camera");
  ExpectPicture(screenPane, paneW, paneH, recording::FitPreview(paneW, paneH, sw, sh), "screen");
  camera.StopPreview();
  screen.StopPreview();
}

TEST_F(PaneTest, APaneNobodyCanSeeDrawsNothing) {
  const recording::FramePtr picture = QuarteredPicture(AV_PIX_FMT_YUV420P, 640, 480);
  // How the teacher loses sight of a pane: its own window unmapped, its top-level window
  // hidden (as the recording window hides itself for a screen recording, or a window manager
  // minimises it), another window over it.
  enum class Hide { kPaneUnmapped, kTopLevelHidden, kCovered };
  for (const Hide hide : {Hide::kPaneUnmapped, Hide::kTopLevelHidden, Hide::kCovered}) {
    SCOPED_TRACE(int(hide));
    const Window top = Make(100, 100, 420, 340, 0x404040);
    const Window pane = Make(10, 10, 400, 300, 0x808080, top);
    const Window cover = Make(50, 50, 600, 500, 0x202020, 0, false);
    recording::VideoPreview preview(pane, 400, 300);
    ASSERT_EQ(preview.Start(), 0);
    const auto offerFor = [&](std::chrono::milliseconds time) {
      for (auto until = std::chrono::steady_clock::now() + time; std::chrono::steady_clock::now() < until;) {
        preview.Offer(picture.get());
        std::this_thread::sleep_for(20ms);
      }
    };
    offerFor(200ms);
    ASSERT_GT(preview.FramesShown(), 0) << "a pane in sight draws";
    switch (hide) {
      case Hide::kPaneUnmapped: XUnmapWindow(d_, pane); break;
      case Hide::kTopLevelHidden: XUnmapWindow(d_, top); break;
      case Hide::kCovered: XMapRaised(d_, cover); break;
    }
    XSync(d_, False);
    offerFor(200ms);  // a picture under way when it went may still be drawn
    const int64_t shown = preview.FramesShown();
    offerFor(600ms);
    EXPECT_EQ(preview.FramesShown(), shown) << "pictures drawn while nobody could see them";
    // In sight again, it draws again.
    XMapWindow(d_, hide == Hide::kTopLevelHidden ? top : pane);
    if (hide == Hide::kCovered) XUnmapWindow(d_, cover);
    XSync(d_, False);
    offerFor(400ms);
    EXPECT_GT(preview.FramesShown(), shown + 3);
    preview.Stop();
  }
}

}  // namespace
