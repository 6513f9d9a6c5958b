// The strip's item positions: 200-wide items with dividers of 10.
#include <gtest/gtest.h>

#include "ListViewItemLocatorH.h"

namespace {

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
  const struct {
    int x, item;
  } cases[] = {{-30, 0}, {0, 0}, {199, 0}, {205, 0}, {210, 1}, {839, 3}, {840, -1}, {5000, -1}};
  for (const auto& c : cases) EXPECT_EQ(locator.ItemAt(c.x), c.item) << c.x;
  locator.SetCount(0);
  EXPECT_EQ(locator.ItemAt(0), -1);
}

}  // namespace
