// The count-down's glide and the dock bar's slides and drag limits.
#include <gtest/gtest.h>

#include "DockMotion.h"

namespace rw = recordwindow;

TEST(CountDownGlide, TwentyOneStepsIntoTheTopRightCorner) {
  const int screenW = 1920;
  rw::Rect r{810, 440, 300, 200};  // centred on a 1920 × 1080 screen
  const rw::GlideStart start = rw::StartGlide(r, screenW);
  EXPECT_FLOAT_EQ(start.gapRight, 810);
  EXPECT_FLOAT_EQ(start.gapTop, 440);
  // A step moves the right edge by 810 / 20 and the top by 440 / 20, and the fraction is dropped
  // each time: 1150, 1190, 1230. The width shrinks from its starting 300 by 15 a step, so x is the
  // right edge less the new width: 1190 − 285 = 905.
  struct Step {
    int step;
    rw::Rect expected;
  } table[] = {
      {0, {850, 418, 300, 200}},  // right 1110 + 40.5 → 1150, top 440 − 22
      {1, {905, 396, 285, 190}},
      {2, {960, 374, 270, 180}},
  };
  for (const Step& s : table) {
    // Each step starts from the rectangle the last one returned, so the rows must stay in step
    // order, and the loop below carries on from step 2.
    r = rw::GlideStep(r, start, s.step);
    EXPECT_EQ(r, s.expected) << "step " << s.step;
  }
  for (int i = 3; i <= rw::kGlideLastStep; ++i) r = rw::GlideStep(r, start, i);
  EXPECT_EQ(r.width, 0);
  EXPECT_EQ(r.height, 0);
  EXPECT_GE(r.x + r.width, screenW) << "it vanishes at the right edge";
  EXPECT_LE(r.y, 0);
}

TEST(DockSlides, OutLeavesAStripAndInComesBackWhole) {
  const int w = 1920;
  using E = rw::DockEdge;
  // At the end of a slide the move is cut to its limit. Out leaves 15 pixels showing: x stops at
  // 1920 − 15 = 1905 on the right and at 15 − 196 = −181 on the left. In stops at 1920 − 196 =
  // 1724 or at 0. Without an edge the bar stays put and never reports finished.
  struct Case {
    const char* what;
    rw::DockSlide (*slide)(const rw::Rect&, int, E, int);
    rw::Rect from;
    E edge;
    rw::Rect to;
    bool finished;
  } cases[] = {
      {"out right, moving", rw::SlideOut, {1724, 20, 196, 40}, E::Right, {1744, 20, 196, 40}, false},
      {"out right, at the end", rw::SlideOut, {1900, 20, 196, 40}, E::Right, {1905, 20, 196, 40}, true},
      {"out left, moving", rw::SlideOut, {0, 300, 196, 40}, E::Left, {-20, 300, 196, 40}, false},
      {"out left, at the end", rw::SlideOut, {-180, 300, 196, 40}, E::Left, {-181, 300, 196, 40}, true},
      {"in right, moving", rw::SlideIn, {1905, 20, 196, 40}, E::Right, {1885, 20, 196, 40}, false},
      {"in right, at the end", rw::SlideIn, {1730, 20, 196, 40}, E::Right, {1724, 20, 196, 40}, true},
      {"in left, moving", rw::SlideIn, {-181, 300, 196, 40}, E::Left, {-161, 300, 196, 40}, false},
      {"in left, at the end", rw::SlideIn, {-10, 300, 196, 40}, E::Left, {0, 300, 196, 40}, true},
      {"no edge", rw::SlideOut, {500, 300, 196, 40}, E::None, {500, 300, 196, 40}, false},
  };
  for (const Case& c : cases) {
    const rw::DockSlide s = c.slide(c.from, 20, c.edge, w);
    EXPECT_EQ(s.rect, c.to) << c.what;
    EXPECT_EQ(s.finished, c.finished) << c.what;
  }
}

TEST(DockDrag, StaysOnTheScreenAndNotesTheEdge) {
  using E = rw::DockEdge;
  // The limits are 1920 − 196 = 1724 across and 1080 − 40 = 1040 down. Both axes are clamped, but
  // just the left and right sides count as an edge, so the bottom left corner gives Left.
  struct Case {
    rw::Rect wanted;
    rw::Rect allowed;
    E edge;
  } cases[] = {
      {{500, 300, 196, 40}, {500, 300, 196, 40}, E::None},
      {{-50, 300, 196, 40}, {0, 300, 196, 40}, E::Left},
      {{1800, 300, 196, 40}, {1724, 300, 196, 40}, E::Right},
      {{500, -30, 196, 40}, {500, 0, 196, 40}, E::None},
      {{500, 1070, 196, 40}, {500, 1040, 196, 40}, E::None},
      {{-5, 1075, 196, 40}, {0, 1040, 196, 40}, E::Left},
  };
  for (const Case& c : cases) {
    E edge = E::None;
    EXPECT_EQ(rw::ClampDockDrag(c.wanted, 1920, 1080, &edge), c.allowed) << c.wanted.x << "," << c.wanted.y;
    EXPECT_EQ(edge, c.edge) << c.wanted.x << "," << c.wanted.y;
  }
}
