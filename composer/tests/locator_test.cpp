// The strip's item positions: 200-wide items with dividers of 10.
#include <gtest/gtest.h>

#include "ListViewItemLocatorH.h"

namespace {

// Checks the strip's layout arithmetic by table, without a window. A locator starts with no
// adapter, and SetCount then gives it items, so each test looks at the state before the first
// SetCount as well. N items take N * 200 + (N - 1) * 10, with no divider after the last.
TEST(ListViewItemLocatorH, Widths) {
  SListViewItemLocatorH locator(200, 10);
  EXPECT_EQ(locator.TotalWidth(), 0);  // no adapter
  const struct {
    int count, total;
  } cases[] = {{0, 0}, {1, 200}, {2, 410}, {12, 11 * 10 + 12 * 200}};
  for (const auto& c : cases) {
    locator.SetCount(c.count);
    EXPECT_EQ(locator.TotalWidth(), c.total) << c.count;
  }
  EXPECT_EQ(locator.LineSize(), 210);
  EXPECT_EQ(locator.Position(3), 630);
  EXPECT_TRUE(locator.IsFixed());
}

TEST(ListViewItemLocatorH, ItemAt) {
  SListViewItemLocatorH locator(200, 10);
  EXPECT_EQ(locator.ItemAt(50), -1);  // no adapter
  locator.SetCount(4);
  // A position divides by the line size of 210, so a divider belongs to the item before it: 205
  // gives 0, and 839 still gives 3. Left of the strip counts as item 0.
  const struct {
    int x, item;
  } cases[] = {{-30, 0}, {0, 0}, {199, 0}, {205, 0}, {210, 1}, {839, 3}, {840, -1}, {5000, -1}};
  for (const auto& c : cases) EXPECT_EQ(locator.ItemAt(c.x), c.item) << c.x;
  locator.SetCount(0);
  EXPECT_EQ(locator.ItemAt(0), -1);
}

TEST(ListViewItemLocatorH, KeysMoveTheSelectionAndScrollByPages) {
  using Key = SListViewItemLocatorH::Key;
  using Move = SListViewItemLocatorH::Move;
  SListViewItemLocatorH locator(200, 10);
  EXPECT_FALSE(locator.KeyMove(Key::kNext, 0, 0, 440));  // no adapter
  locator.SetCount(12);  // 2510 wide; 440 show items 0, 1 and part of 2
  // Scroll stops at 2510 - 440 = 2070. Paging on from 1800 would reach 2240, so 2070 is expected.
  const struct {
    Key key;
    int selection, scroll;
    Move moved;
  } cases[] = {
      {Key::kNext, 3, 0, {4, 0}},        {Key::kNext, 11, 1950, {11, 1950}},
      {Key::kPrevious, 3, 0, {2, 0}},    {Key::kPrevious, 0, 0, {0, 0}},
      {Key::kPageOn, 0, 0, {4, 440}},    {Key::kPageOn, 5, 1800, {11, 2070}},
      {Key::kPageBack, 4, 440, {0, 0}},  {Key::kPageBack, 9, 1500, {5, 1060}},
      {Key::kEnd, 0, 0, {11, 2070}},     {Key::kHome, 11, 1950, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(locator.KeyMove(c.key, c.selection, c.scroll, 440), c.moved)
        << int(c.key) << " from " << c.selection << " at " << c.scroll;
  }
}

}  // namespace
