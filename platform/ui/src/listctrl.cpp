/*
 * Draws a list of text rows under an optional column header, painting the rows itself instead of
 * making an element for each. A row is a string list indexed by column. The scroll bar's value is
 * the one pixel offset that ItemRect, HitTest and OnPaint share, so drawing and clicking agree.
 * Changes to the row count or to a height go through UpdateScroll, which decides whether the bar
 * shows, and ListRect narrows the rows to match. The selected and hot rows are plain indexes, with
 * -1 for none.
 */
#include "platform/ui/listctrl.h"

#include "platform/ui/layout.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

namespace platform::ui {

namespace {
constexpr int kTextInset = 2;  // between a column's edge and its text
const QColor kHeaderLine(0xD0, 0xD0, 0xD0);
}  // namespace

ListCtrl::ListCtrl() : scroll_(new ScrollBar(Qt::Vertical, this)) {
  SetClassName("listctrl");
  scroll_->hide();
  scroll_->OnValueChanged([this](int) { update(); });
}

bool ListCtrl::SetAttribute(const QString& name, const QString& value) {
  auto color = [&](std::optional<QColor>& target) {
    auto c = ParseColor(Theme::Instance().Resolve(value));
    if (!c) return false;
    target = c;
    update();
    return true;
  };
  auto size = [&](int& target, int least) {
    auto n = ParseInt(value);
    if (!n || *n < least) return false;
    target = *n;
    UpdateScroll();
    update();
    return true;
  };
  // The least value of 1 matters here: HitTest and OnPaint divide by the row height.
  if (name == QLatin1String("itemHeight")) return size(itemHeight_, 1);
  if (name == QLatin1String("headerHeight")) return size(headerHeight_, 0);
  if (name == QLatin1String("sbSize")) return size(barSize_, 1);
  if (name == QLatin1String("colorItemBkgnd")) return color(bk_);
  if (name == QLatin1String("colorItemBkgnd2")) return color(bk2_);
  if (name == QLatin1String("colorSelItemBkgnd")) return color(selBk_);
  if (name == QLatin1String("colorHotItemBkgnd")) return color(hotBk_);
  if (name == QLatin1String("colorSelText")) return color(selText_);
  if (name == QLatin1String("colorHeaderBkgnd")) {
    std::optional<QColor> c;
    if (!color(c)) return false;
    headerBk_ = *c;
    return true;
  }
  if (name == QLatin1String("hotTrack")) {
    hotTrack_ = ParseBool(value);
    update();
    return true;
  }
  return Element::SetAttribute(name, value);
}

// A header tag supplies columns and makes no element; other tags become ordinary children.
void ListCtrl::InitChildrenFromXml(pugi::xml_node node) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    if (strcmp(child.name(), "header") != 0) {
      CreateElementFromXml(child, this);
      continue;
    }
    for (pugi::xml_node item : child.children("item")) {
      QString text = QString::fromUtf8(item.attribute("text").value());
      if (text.isEmpty()) text = QString::fromUtf8(item.text().get()).trimmed();
      InsertColumn(GetColumnCount(), Theme::Instance().Resolve(text),
                   item.attribute("width").as_int(0));
    }
  }
}

// An index out of range appends. Cells move along with their columns: inserting at 1 turns a row
// of a, b into a, empty, b. Rows too short to reach the index stay as they are, since
// GetSubItemText reads a missing cell as an empty string.
int ListCtrl::InsertColumn(int index, const QString& text, int width) {
  if (index < 0 || index > GetColumnCount()) index = GetColumnCount();
  // Rows made before any column hold their one text as the first column's.
  if (!columns_.empty())
    for (QStringList& cells : rows_)
      if (index <= cells.size()) cells.insert(index, QString());
  columns_.insert(columns_.begin() + index, Column{text, std::max(0, width)});
  update();
  return index;
}

// Selection and hot row follow their rows: with row 2 selected, inserting at 1 makes it 3. The
// value -1 never shifts, because row is at least 0 by then.
int ListCtrl::InsertItem(int row, const QString& text) {
  if (row < 0 || row > GetItemCount()) row = GetItemCount();
  QStringList cells;
  cells.resize(std::max(1, GetColumnCount()));
  cells[0] = text;
  rows_.insert(rows_.begin() + row, cells);
  if (sel_ >= row) ++sel_;
  if (hot_ >= row) ++hot_;
  UpdateScroll();
  update();
  return row;
}

bool ListCtrl::SetSubItemText(int row, int column, const QString& text) {
  if (row < 0 || row >= GetItemCount() || column < 0 || column >= std::max(1, GetColumnCount()))
    return false;
  QStringList& cells = rows_[row];
  if (column >= cells.size()) cells.resize(column + 1);
  cells[column] = text;
  update();
  return true;
}

QString ListCtrl::GetSubItemText(int row, int column) const {
  if (row < 0 || row >= GetItemCount() || column < 0) return {};
  return rows_[row].value(column);
}

void ListCtrl::DeleteAllItems() {
  rows_.clear();
  sel_ = hot_ = -1;
  UpdateScroll();
  update();
}

// Fires no event, so code can change the selection silently; mousePressEvent sends kSelChanged
// itself. A row out of range clears the selection.
void ListCtrl::SetSelectedItem(int row) {
  sel_ = (row >= 0 && row < GetItemCount()) ? row : -1;
  update();
}

QRect ListCtrl::ListRect() const {
  // isHidden looks only at the bar's own state, so the width is right even while the parent is not
  // shown yet.
  const int barWidth = scroll_->isHidden() ? 0 : barSize_;
  return QRect(0, headerHeight_, width() - barWidth, std::max(0, height() - headerHeight_));
}

// With a 20 pixel header, 18 pixel rows and a scroll offset of 30, row 2 starts at 20 + 36 - 30 =
// 26.
QRect ListCtrl::ItemRect(int row) const {
  const QRect list = ListRect();
  return QRect(0, list.top() + row * itemHeight_ - ScrollPos(), list.width(), itemHeight_);
}

int ListCtrl::HitTest(const QPoint& point) const {
  const QRect list = ListRect();
  if (!list.contains(point)) return -1;
  const int row = (point.y() - list.top() + ScrollPos()) / itemHeight_;
  return row < GetItemCount() ? row : -1;
}

// Scrolls just far enough to show the row: with 20 pixel rows, 100 pixels visible and offset 0,
// row 7 ends at 160, so the offset becomes 60.
void ListCtrl::EnsureVisible(int row) {
  if (row < 0 || row >= GetItemCount()) return;
  const int top = row * itemHeight_, visible = ListRect().height();
  if (top < ScrollPos())
    SetScrollPos(top);
  else if (top + itemHeight_ > ScrollPos() + visible)
    SetScrollPos(top + itemHeight_ - visible);
}

int ListCtrl::ScrollPos() const { return scroll_->Value(); }

void ListCtrl::SetScrollPos(int pixels) { scroll_->SetValue(pixels); }

QRect ListCtrl::SubItemRect(const QRect& rowRect, int column) const {
  int left = rowRect.left();
  for (int i = 0; i < column && i < GetColumnCount(); ++i) left += columns_[i].width;
  // Without columns the one text takes the whole row.
  const int w = column < GetColumnCount() ? columns_[column].width : rowRect.width();
  return QRect(left, rowRect.top(), w, rowRect.height());
}

// Selection beats hot tracking, which beats the alternate colour of odd rows. A colour that is not
// set falls through to the next, and with none set the background painted earlier shows.
void ListCtrl::DrawItemBackground(QPainter& painter, const QRect& rect, int row) {
  std::optional<QColor> bk = (row % 2 == 1 && bk2_) ? bk2_ : bk_;
  if (row == sel_ && selBk_)
    bk = selBk_;
  else if (hotTrack_ && row == hot_ && hotBk_)
    bk = hotBk_;
  if (bk) painter.fillRect(rect, *bk);
}

QColor ListCtrl::ItemTextColor(int row) const {
  return row == sel_ && selText_ ? *selText_ : TextColor();
}

void ListCtrl::DrawItem(QPainter& painter, const QRect& rect, int row) {
  DrawItemBackground(painter, rect, row);
  painter.setPen(ItemTextColor(row));
  painter.setFont(font());
  const int columns = std::max(1, GetColumnCount());
  for (int column = 0; column < columns; ++column) {
    const QRect cell = SubItemRect(rect, column).adjusted(kTextInset, 0, -kTextInset, 0);
    painter.save();
    // Clipping keeps long text out of the next column. Intersecting also respects the list area
    // set by OnPaint, so a partly scrolled row cannot paint over the header.
    painter.setClipRect(cell, Qt::IntersectClip);
    painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     GetSubItemText(row, column));
    painter.restore();
  }
}

void ListCtrl::DrawHeader(QPainter& painter) {
  const QRect header(0, 0, width(), headerHeight_);
  painter.fillRect(header, headerBk_);
  painter.setFont(font());
  for (int column = 0; column < GetColumnCount(); ++column) {
    const QRect cell = SubItemRect(header, column);
    painter.setPen(TextColor());
    painter.drawText(cell.adjusted(kTextInset, 0, -kTextInset, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, columns_[column].text);
    painter.setPen(kHeaderLine);
    painter.drawLine(cell.right(), cell.top() + 2, cell.right(), cell.bottom() - 2);
  }
  painter.setPen(kHeaderLine);
  painter.drawLine(header.left(), header.bottom(), header.right(), header.bottom());
}

void ListCtrl::OnPaint(QPainter& painter) {
  PaintBackground(painter);
  if (headerHeight_ > 0) DrawHeader(painter);
  const QRect list = ListRect();
  painter.save();
  painter.setClipRect(list);
  // The first row may be partly scrolled off: offset 30 with 20 pixel rows starts at row 1, 10
  // pixels above the list, and the clip cuts it.
  const int first = ScrollPos() / itemHeight_;
  for (int row = first; row < GetItemCount(); ++row) {
    const QRect r = ItemRect(row);
    if (r.top() > list.bottom()) break;
    DrawItem(painter, r, row);
  }
  painter.restore();
}

void ListCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  const int row = HitTest(event->position().toPoint());
  // Pressing the selected row again fires nothing, while pressing blank space clears a selection
  // and reports -1.
  if (row == sel_) return;
  SetSelectedItem(row);
  EventArgs args{EventType::kSelChanged, this, sel_};
  FireEvent(args);
}

void ListCtrl::mouseMoveEvent(QMouseEvent* event) {
  SetHot(HitTest(event->position().toPoint()));
  Element::mouseMoveEvent(event);
}

void ListCtrl::leaveEvent(QEvent* event) {
  SetHot(-1);
  Element::leaveEvent(event);
}

void ListCtrl::SetHot(int row) {
  if (row == hot_) return;
  hot_ = row;
  if (hotTrack_) update();
}

void ListCtrl::wheelEvent(QWheelEvent* event) {
  if (scroll_->isHidden()) return event->ignore();
  // One wheel notch is 120 units, so a delta of 240 moves up two rows.
  SetScrollPos(ScrollPos() - event->angleDelta().y() / 120 * itemHeight_);
}

void ListCtrl::resizeEvent(QResizeEvent* event) {
  UpdateScroll();
  Element::resizeEvent(event);
}

// Ten 20 pixel rows in 150 visible pixels need the bar with a range of 50, the offset at which the
// last row meets the bottom edge. When the rows fit, the range is 0.
void ListCtrl::UpdateScroll() {
  const int visible = std::max(0, height() - headerHeight_);
  const int total = GetItemCount() * itemHeight_;
  const bool needed = total > visible && visible > 0;
  scroll_->setVisible(needed);
  scroll_->setGeometry(width() - barSize_, headerHeight_, barSize_, visible);
  scroll_->SetRange(needed ? total - visible : 0, visible);
  scroll_->raise();
}

}  // namespace platform::ui
