/*
 * Fixes which attribute texts the parsers accept and which rectangles ResolvePos makes of them. A
 * refused text gives an empty optional, which keeps it apart from a valid zero.
 */
#include "platform/ui/attributes.h"

#include <gtest/gtest.h>

using namespace platform::ui;

TEST(Attributes, NumbersColoursMarginsAndPoints) {
  EXPECT_EQ(ParseInt("42"), 42);
  EXPECT_EQ(ParseInt("0x1F"), 31);
  EXPECT_EQ(ParseInt("-3"), -3);
  EXPECT_FALSE(ParseInt(""));
  EXPECT_FALSE(ParseInt("12px"));
  EXPECT_EQ(ParseColor("#F0F0F0"), QColor(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(ParseColor("#fff"), QColor(255, 255, 255));
  // Alpha comes last here, whereas QColor's own eight-digit form puts it first.
  EXPECT_EQ(ParseColor("#11223380"), QColor(0x11, 0x22, 0x33, 0x80));
  EXPECT_EQ(ParseColor("rgba(1,2,3,4)"), QColor(1, 2, 3, 4));
  EXPECT_FALSE(ParseColor(""));
  EXPECT_FALSE(ParseColor("#12345"));
  // A channel above 255 is refused, not clamped.
  EXPECT_FALSE(ParseColor("rgb(1,2,300)"));
  EXPECT_EQ(ParseMargins("5"), QMargins(5, 5, 5, 5));
  EXPECT_EQ(ParseMargins("5,0,5,0"), QMargins(5, 0, 5, 0));
  EXPECT_FALSE(ParseMargins("5,0"));
  EXPECT_EQ(ParsePoint("10,-4"), QPoint(10, -4));
  EXPECT_FALSE(ParsePoint("10"));
  EXPECT_TRUE(ParseBool("1"));
  EXPECT_FALSE(ParseBool("0"));
  EXPECT_FALSE(ParseBool(""));
}

TEST(Attributes, PositionsFromEveryEdgeCentreAndPreviousSibling) {
  const QRect parent(0, 0, 400, 200);
  const QRect prev(100, 50, 90, 30);
  const QSize content(60, 20);
  // Dereferences the parsed values unchecked, so it takes valid texts only. Without a size, the
  // 60x20 content decides.
  auto place = [&](const char* pos, const char* size = nullptr, double ox = 0, double oy = 0) {
    PosSpec spec;
    spec.items = *ParsePos(pos);
    if (size) {
      QStringList parts = QString(size).split(',');
      spec.width = *ParseSizeItem(parts[0]);
      spec.height = *ParseSizeItem(parts[1]);
    }
    spec.offsetX = ox;
    spec.offsetY = oy;
    return ResolvePos(spec, parent, prev, content);
  };
  // "-0" differs from "0": it means the far edge, here 400.
  EXPECT_EQ(place("0,0,-0,40"), QRect(0, 0, 400, 40));
  // 400 - 50 gives 350; the centre 100 less half the height of 20 gives 90.
  EXPECT_EQ(place("-50,|0", nullptr, 0, -0.5), QRect(350, 90, 60, 20));
  EXPECT_EQ(place("30,|-15", "30,30"), QRect(30, 85, 30, 30));
  EXPECT_EQ(place("80,0", "300,-2"), QRect(80, 0, 300, 200));
  EXPECT_EQ(place("-98,-45", "90,30"), QRect(302, 155, 90, 30));
  // The previous sibling ends at 100 + 90, so "[5" gives 195, while "]0" takes its top, 50.
  EXPECT_EQ(place("[5,]0"), QRect(195, 50, 60, 20));
  EXPECT_EQ(place("]-100,]0", "90,30"), QRect(0, 50, 90, 30));
  EXPECT_EQ(place("140,[10", "250,20"), QRect(140, 90, 250, 20));
  EXPECT_EQ(place("|0,|0", "100,50", -0.5, -0.5), QRect(150, 75, 100, 50));
  // "full" takes the parent's whole 200 even from y 100, so the result reaches past its bottom.
  EXPECT_EQ(place("%25,%50", "%50,full"), QRect(100, 100, 200, 200));
  EXPECT_FALSE(ParsePos("1,2,3"));
  EXPECT_FALSE(ParsePos("a,b"));
  EXPECT_FALSE(ParseSizeItem("-5"));
  PosSpec none;
  EXPECT_EQ(ResolvePos(none, parent, prev, content), parent);
}
