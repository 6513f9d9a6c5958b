// Where the items of a list view lie: every item of a fixed height, or items whose heights are
// learned as they become visible (each starting at a default height).
#pragma once

#include <vector>

class ListItemLocator {
 public:
  // `fixedHeight` > 0: every item has it; otherwise heights vary from `defaultHeight` on.
  ListItemLocator(int fixedHeight, int defaultHeight, int divider);

  bool IsFixed() const { return fixed_ > 0; }
  int Divider() const { return divider_; }
  int LineSize() const { return (IsFixed() ? fixed_ : default_) + divider_; }

  // The data set changed: heights learned for indexes still below `count` are kept.
  void SetCount(int count);
  int Count() const { return static_cast<int>(heights_.size()); }

  int Height(int index) const;
  // Learns an item's height (variable heights only).
  void SetHeight(int index, int height);
  // The item's top, counting the dividers above it.
  int Position(int index) const;
  int TotalHeight() const;
  // The item that lies at `y` (a divider belongs to the item above it); -1 when there is none.
  int ItemAt(int y) const;

 private:
  int fixed_;
  int default_;
  int divider_;
  std::vector<int> heights_;
};
