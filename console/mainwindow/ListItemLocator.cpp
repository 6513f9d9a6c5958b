/*
 * Converts between item indexes and pixel offsets down a list. With a fixed height a position is a
 * product; otherwise it is the sum of the stored heights, so a height learned for one item moves
 * those below it. The vector's size is the item count in both modes.
 */
#include "ListItemLocator.h"

#include <algorithm>

ListItemLocator::ListItemLocator(int fixedHeight, int defaultHeight, int divider)
    : fixed_(std::max(0, fixedHeight)),
      default_(std::max(1, defaultHeight)),
      divider_(std::max(0, divider)) {}

void ListItemLocator::SetCount(int count) {
  heights_.resize(std::max(0, count), IsFixed() ? fixed_ : default_);
}

int ListItemLocator::Height(int index) const {
  if (index < 0 || index >= Count()) return 0;
  return IsFixed() ? fixed_ : heights_[index];
}

void ListItemLocator::SetHeight(int index, int height) {
  if (IsFixed() || index < 0 || index >= Count()) return;
  heights_[index] = std::max(0, height);
}

int ListItemLocator::Position(int index) const {
  index = std::clamp(index, 0, Count());
  if (IsFixed()) return index * (fixed_ + divider_);
  int top = 0;
  for (int i = 0; i < index; ++i) top += heights_[i] + divider_;
  return top;
}

int ListItemLocator::TotalHeight() const {
  const int count = Count();
  // No divider follows the last item: three items of 30 with a divider of 2 give 96 - 2 = 94.
  return count ? Position(count) - divider_ : 0;
}

int ListItemLocator::ItemAt(int y) const {
  if (y < 0) return -1;
  int top = 0;
  for (int i = 0; i < Count(); ++i) {
    top += Height(i) + divider_;
    if (y < top) return i;
  }
  return -1;
}
