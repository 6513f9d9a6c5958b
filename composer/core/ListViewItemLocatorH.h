// Where the items of the horizontal slide strip lie: all of one width, a divider between them.
#pragma once

class SListViewItemLocatorH {
 public:
  SListViewItemLocatorH(int itemWidth, int divider) : width_(itemWidth), divider_(divider) {}

  // The adapter's item count; -1 while the strip has no adapter.
  void SetCount(int count) { count_ = count; }
  int Count() const { return count_; }

  int ItemWidth() const { return width_; }
  int Divider() const { return divider_; }
  int LineSize() const { return width_ + divider_; }
  bool IsFixed() const { return true; }

  int TotalWidth() const;
  int Position(int index) const { return index * LineSize(); }
  // The item at `x` (a divider belongs to the item before it); -1 past the last item and
  // without an adapter.
  int ItemAt(int x) const;

 private:
  int width_;
  int divider_;
  int count_ = -1;
};
