#include "ListViewItemLocatorH.h"

int SListViewItemLocatorH::TotalWidth() const {
  if (count_ <= 0) return 0;
  return (count_ - 1) * divider_ + count_ * width_;
}

int SListViewItemLocatorH::ItemAt(int x) const {
  if (count_ < 0 || LineSize() <= 0) return -1;
  const int index = x < 0 ? 0 : x / LineSize();
  return index < count_ ? index : -1;
}
