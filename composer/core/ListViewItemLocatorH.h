// Where the items of the horizontal slide strip lie: all of one width, a divider between them.
#pragma once

#include <optional>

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

  // A key of the strip: the new selection and scroll position for a client `clientWidth` wide,
  // or nothing when the key moves nothing. Next and Previous step the selection; PageBack and
  // Home scroll a page back or to the start and take the first visible item, PageOn and End a
  // page on or to the end and take the last visible one.
  enum class Key { kNext, kPrevious, kPageBack, kPageOn, kHome, kEnd };
  struct Move {
    int selection, scroll;
    bool operator==(const Move&) const = default;
  };
  std::optional<Move> KeyMove(Key key, int selection, int scroll, int clientWidth) const;

 private:
  int width_;
  int divider_;
  int count_ = -1;
};
