// The slide-show window's visibility under the test's X server (no window manager): test
// windows that bypass it, placed, covered, unmapped and destroyed.
#include "platform/x11/show_window.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <vector>

namespace {

using platform::x11::IsShowWindowVisible;

struct Box {
  int x, y, w, h;
};

// Holds a connection separate from the one each query opens, so the windows must have reached the
// server before a query looks at them.
class ShowWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no display";
    if (!(d_ = XOpenDisplay(nullptr))) GTEST_FAIL() << "no connection to the X server of " << std::getenv("DISPLAY");
    width_ = DisplayWidth(d_, DefaultScreen(d_));
    height_ = DisplayHeight(d_, DefaultScreen(d_));
  }
  void TearDown() override {
    if (!d_) return;
    for (Window w : made_) XDestroyWindow(d_, w);
    // The property lives on the root window and would otherwise move the five points for the tests
    // that follow.
    XDeleteProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, "_NET_WORKAREA", False));
    XCloseDisplay(d_);
  }

  // A window raised to the top at that place; `parent` 0 is the root.
  Window Make(Box b, Window parent = 0, bool map = true) {
    XSetWindowAttributes a{};
    // Keeps a window manager from placing or framing the window, so its box is exactly the one
    // asked for.
    a.override_redirect = True;
    const Window win = XCreateWindow(d_, parent ? parent : DefaultRootWindow(d_), b.x, b.y,
                                     static_cast<unsigned>(b.w), static_cast<unsigned>(b.h), 0,
                                     CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect, &a);
    if (map) XMapRaised(d_, win);
    // Without this the requests could still wait in this connection's buffer while the query runs
    // on another.
    XSync(d_, False);
    // A child is destroyed with its parent, so only top-level windows are listed for destruction.
    if (!parent) made_.push_back(win);
    return win;
  }
  void Clear() {
    for (Window w : made_) XDestroyWindow(d_, w);
    made_.clear();
    XSync(d_, False);
  }

  Display* d_ = nullptr;
  int width_ = 0, height_ = 0;
  std::vector<Window> made_;
};

TEST_F(ShowWindowTest, OnTopAtOneOfFivePointsOfTheScreen) {
  const int w = width_, h = height_;
  const Box full{0, 0, w, h};
  // The points are (1, 1), (w − 1, 1), (1, h − 1), (w − 1, h − 1) and the centre (w / 2, h / 2).
  // The corner cases therefore leave 2 × 2 pixels free, the centre case a single pixel, and a show
  // one pixel wide at x = 0 misses the points at x = 1.
  struct Case {
    const char* what;
    Box show;
    std::vector<Box> above;
    bool visible;
  } cases[] = {
      {"full screen", full, {}, true},
      {"covered whole", full, {full}, false},
      {"only the top left corner free", full, {{2, 0, w - 2, h}, {0, 2, 2, h - 2}}, true},
      {"only the bottom right corner free", full, {{0, 0, w - 2, h}, {w - 2, 0, 2, h - 2}}, true},
      {"only the centre free", full,
       {{0, 0, w / 2, h}, {w / 2 + 1, 0, w - w / 2 - 1, h}, {w / 2, 0, 1, h / 2},
        {w / 2, h / 2 + 1, 1, h - h / 2 - 1}},
       true},
      {"a small window at the centre", {w / 2 - 5, h / 2 - 5, 10, 10}, {}, true},
      {"a small window off the five points", {100, 100, 50, 50}, {}, false},
      {"the points are one pixel in", {0, 0, 1, h}, {}, false},
  };
  for (const Case& c : cases) {
    const Window show = Make(c.show);
    // Made after the show and raised in turn, so each box lies above it.
    for (const Box& b : c.above) Make(b);
    EXPECT_EQ(IsShowWindowVisible(show), c.visible) << c.what;
    Clear();
  }
}

TEST_F(ShowWindowTest, AChildOfTheShowCountsAsTheShow) {
  const Window show = Make({0, 0, width_, height_});
  // The child hides the whole show, but the search goes down from the root and meets the show
  // before the child.
  Make({0, 0, width_, height_}, show);
  EXPECT_TRUE(IsShowWindowVisible(show));
  Make({0, 0, width_, height_});
  EXPECT_FALSE(IsShowWindowVisible(show)) << "another top-level above both";
}

TEST_F(ShowWindowTest, UnmappedGoneAndNonWindowsAreNotVisible) {
  const Window unmapped = Make({0, 0, width_, height_}, 0, false);
  EXPECT_FALSE(IsShowWindowVisible(unmapped));

  const Window gone = Make({0, 0, width_, height_});
  XDestroyWindow(d_, gone);
  XSync(d_, False);
  // Takes out the window just destroyed, the last one Make added; a second XDestroyWindow in
  // TearDown would raise an X error.
  made_.pop_back();
  EXPECT_FALSE(IsShowWindowVisible(gone));
  EXPECT_FALSE(IsShowWindowVisible(0));
  EXPECT_FALSE(IsShowWindowVisible(0xFFFFFFFEu)) << "no such id";
  // A valid id of the wrong kind: the server knows it, but asking for window attributes fails.
  const Pixmap pixmap = XCreatePixmap(d_, DefaultRootWindow(d_), 4, 4, DefaultDepth(d_, 0));
  XSync(d_, False);
  EXPECT_FALSE(IsShowWindowVisible(pixmap));
  XFreePixmap(d_, pixmap);
  // The failed queries above must leave neither a stale error flag nor a broken handler behind.
  EXPECT_TRUE(IsShowWindowVisible(Make({0, 0, width_, height_}))) << "later queries still work";
}

TEST_F(ShowWindowTest, ThePointsLieInTheWorkArea) {
  // A panel's strip of 40 pixels at the top: the work area starts below it.
  const long area[4] = {0, 40, width_, height_ - 40};
  // Xlib takes format 32 data as an array of long, even where a long has 64 bits.
  XChangeProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, "_NET_WORKAREA", False),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(area),
                  4);
  XSync(d_, False);
  const Window show = Make({0, 0, width_, height_});
  // The area's top points lie at y = 41, under this cover, while the screen's own would lie at y =
  // 1, above its edge at 30.
  Make({0, 30, width_, height_ - 30});  // leaves the screen's top corners free, not the area's
  EXPECT_FALSE(IsShowWindowVisible(show));
  Clear();
  // Starts at y = 40, so it contains the area's top points at y = 41 though it leaves the panel's
  // strip free.
  const Window below = Make({0, 40, width_, height_ - 40});
  EXPECT_TRUE(IsShowWindowVisible(below)) << "the area's corners";
}

}  // namespace
