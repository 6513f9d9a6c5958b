/*
 * Checks where a tooltip bubble goes, how its background is cut into parts and what decides its
 * size. The geometry functions are tested with plain rectangles; the widget tests then set text
 * and picture on a control and read the bubble's size and visibility.
 */
#include "gui_fixture.h"
#include "controls/tip_controls.h"

using namespace platform::ui;

TEST(BubblePlace, CentredUnderTheAnchorAndKeptInsideTheWorkArea) {
  const QMargins m(8, 15, 8, 8);
  const QRect work(0, 0, 1920, 1040);
  QRect bubble = BubbleGeometry(QRect(100, 100, 50, 20), QSize(60, 30), m, work);
  // The margins add 16 to the width and 23 to the height, giving 76 by 53. The left edge is 100 -
  // 13 = 87 and the top is the anchor's lower edge, 120.
  EXPECT_EQ(bubble, QRect(100 + (50 - 76) / 2, 120, 76, 53));
  // At the right edge the bubble moves left by its overflow; at the bottom, up.
  bubble = BubbleGeometry(QRect(1900, 100, 20, 20), QSize(200, 30), m, work);
  // Centred, the bubble would span 1802 to 2017; the work area ends at 1919, so it moves left by
  // 98 and keeps its width.
  EXPECT_EQ(bubble.right(), work.right());
  EXPECT_EQ(bubble.width(), 216);
  bubble = BubbleGeometry(QRect(500, 1030, 20, 10), QSize(40, 40), m, work);
  EXPECT_EQ(bubble.bottom(), work.bottom());
}

TEST(BubblePlace, PartsCoverTheBubbleWithTheArrowInTheMiddle) {
  auto parts = BubbleParts(QSize(216, 53));
  const QRect arrow = parts[2].second;
  EXPECT_EQ(arrow.width(), 15);
  EXPECT_EQ(arrow.left(), (216 - 15) / 2);
  int area = 0;
  for (const auto& [source, target] : parts) area += target.width() * target.height();
  // Equal areas mean that parts lying inside the bubble without overlapping leave no gap.
  EXPECT_EQ(area, 216 * 53);
  EXPECT_EQ(parts[10].second, QRect(208, 45, 8, 8));  // bottom-right corner keeps its size
}

using TipControlsTest = ConsoleGuiTest;

TEST_F(TipControlsTest, BubbleNeedsATextAndIsSizedByItsPicture) {
  SCustomTipWnd tip;
  tip.resize(40, 40);
  EXPECT_TRUE(tip.SetAttribute("tip_bkg_skin", "skin_tip_bkg"));
  EXPECT_TRUE(tip.SetAttribute("tip_img", "no_such_skin"));  // accepted, changes nothing
  tip.SetTipImage(QImage(120, 120, QImage::Format_ARGB32));
  tip.Bubble()->ShowAt(QRect(100, 100, 40, 40));
  EXPECT_FALSE(tip.Bubble()->isVisible());  // empty text: no bubble even with a picture
  tip.SetAttribute("tip_txt", "图片未设置");
  tip.Bubble()->ShowAt(QRect(100, 100, 40, 40));
  EXPECT_TRUE(tip.Bubble()->isVisible());
  // With a picture set, the picture and the margins give the size, not the text.
  EXPECT_EQ(tip.Bubble()->size(), QSize(120 + 16, 120 + 23));
  tip.Bubble()->Hide();
}

TEST_F(TipControlsTest, LongTextWrapsAtFiveHundredPixels) {
  SMyTooltip bubble;
  bubble.SetText(QString("分享 ").repeated(80));
  QSize content = bubble.ContentSize();
  EXPECT_LE(content.width(), SMyTooltip::kMaxTextWidth);
  // More than two line heights shows that the text was wrapped rather than cut off at the maximum
  // width.
  EXPECT_GT(content.height(), QFontMetrics(QFont("微软雅黑")).height() * 2);
}
