/*
 * Computes positions in the strip from the item width, the divider and the count, without any
 * drawing. KeyMove builds on TotalWidth for the scroll limit and on ItemAt for the item at an edge
 * of the client.
 */
#include "ListViewItemLocatorH.h"

#include <algorithm>

int SListViewItemLocatorH::TotalWidth() const {
  if (count_ <= 0) return 0;
  // No divider follows the last item: 3 items of 100 with dividers of 10 take 320.
  return (count_ - 1) * divider_ + count_ * width_;
}

int SListViewItemLocatorH::ItemAt(int x) const {
  if (count_ < 0 || LineSize() <= 0) return -1;
  const int index = x < 0 ? 0 : x / LineSize();
  return index < count_ ? index : -1;
}

std::optional<SListViewItemLocatorH::Move> SListViewItemLocatorH::KeyMove(Key key, int selection, int scroll,
                                                                          int clientWidth) const {
  if (count_ <= 0) return std::nullopt;
  const int maxScroll = std::max(0, TotalWidth() - clientWidth);
  switch (key) {
    case Key::kNext: return Move{std::min(selection + 1, count_ - 1), scroll};
    case Key::kPrevious: return Move{std::max(selection - 1, 0), scroll};
    default: break;
  }
  const int page = std::max(clientWidth, 1);
  int to = scroll;
  if (key == Key::kPageBack) to = scroll - page;
  else if (key == Key::kPageOn) to = scroll + page;
  else if (key == Key::kHome) to = 0;
  else to = maxScroll;
  to = std::clamp(to, 0, maxScroll);
  const bool back = key == Key::kPageBack || key == Key::kHome;
  const int first = std::max(ItemAt(to), 0);
  const int last = ItemAt(to + page - 1);
  // With ten items of 100, dividers of 10 and a client of 300, PageOn from 0 scrolls to 300 and
  // selects 599 / 110 = 5. A client reaching past the last item gets -1 from ItemAt, hence the
  // fallback to the last index.
  return Move{back ? first : (last < 0 ? count_ - 1 : last), to};
}
