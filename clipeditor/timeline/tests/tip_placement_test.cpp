/*
 * Checks the placement rules for tips with plain numbers: an anchor, a tip size and the bounds go
 * in, and the rectangle that comes back is compared. No window is made.
 */
#include <gtest/gtest.h>

#include "TipPlacement.h"

namespace clipeditor {
namespace {

TEST(TipPlacement, TextTips) {
  const struct {
    const char* what;
    int x, y;
    TlRect rect;
    bool rightAligned;
  } cases[] = {
      {"room right and below", 100, 100, {100, 100, 180, 120}, false},
      {"near the right edge: flipped left", 950, 100, {870, 100, 950, 120}, true},
      {"exactly fits on the right", 920, 100, {920, 100, 1000, 120}, false},
      {"near the bottom: above", 100, 590, {100, 570, 180, 590}, false},
      {"the corner: left and above", 990, 595, {910, 575, 990, 595}, true},
  };
  for (const auto& c : cases) {
    // The tip is 80 by 20 in 1000 by 600. At x 950 it would reach 1030, so it ends at 950 instead;
    // 920 + 80 = 1000 still fits.
    const TipPlacement p = PlaceTextTip(c.x, c.y, 80, 20, 1000, 600);
    EXPECT_EQ(p.rect, c.rect) << c.what;
    EXPECT_EQ(p.rightAligned, c.rightAligned) << c.what;
  }
}

TEST(TipPlacement, PicturesStandAboveTheAnchor) {
  EXPECT_EQ(PlacePictureTip(100, 300, 160, 90, 1000).rect, (TlRect{100, 210, 260, 300}));
  // The top is not held at 0: 50 - 90 gives -40.
  EXPECT_EQ(PlacePictureTip(900, 50, 160, 90, 1000).rect, (TlRect{740, -40, 900, 50}));
}

TEST(TipPlacement, RulerTipBackgroundByLength) {
  // 8 characters give 1, 11 give 2, other lengths here 0.
  EXPECT_EQ(RulerTipBackground(L"00:00:10"), 1);
  EXPECT_EQ(RulerTipBackground(L"00:00:10:05"), 2);
  EXPECT_EQ(RulerTipBackground(L"10"), 0);
  EXPECT_EQ(RulerTipBackground(L""), 0);
}

}  // namespace
}  // namespace clipeditor
