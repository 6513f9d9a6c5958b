// `listctrl`: rows of texts in columns, drawn by the control, under a header that names the
// columns (<header><item width="30">ID</item>…</header>, or InsertColumn). Attributes:
// itemHeight, headerHeight (0 hides the header), hotTrack, sbSize, colorItemBkgnd,
// colorItemBkgnd2 (odd rows), colorSelItemBkgnd, colorHotItemBkgnd, colorText, colorSelText,
// colorHeaderBkgnd. Other child nodes of the layout become child elements as usual.
#pragma once

#include "platform/ui/element.h"

#include <QStringList>

#include <vector>

namespace platform::ui {

class ScrollBar;

class ListCtrl : public Element {
 public:
  struct Column {
    QString text;
    int width = 0;
  };

  ListCtrl();
  bool SetAttribute(const QString& name, const QString& value) override;
  void InitChildrenFromXml(pugi::xml_node node) override;

  // Inserts before `index` (at the end when out of range) and returns where it went.
  int InsertColumn(int index, const QString& text, int width);
  int GetColumnCount() const { return static_cast<int>(columns_.size()); }
  const Column& GetColumn(int index) const { return columns_.at(index); }

  // Inserts a row with `text` in its first column before `row` (at the end when out of range)
  // and returns where it went; the selection stays on its row.
  int InsertItem(int row, const QString& text);
  bool SetSubItemText(int row, int column, const QString& text);  // false when out of range
  QString GetSubItemText(int row, int column) const;              // empty when out of range
  int GetItemCount() const { return static_cast<int>(rows_.size()); }
  void DeleteAllItems();

  int GetSelectedItem() const { return sel_; }
  void SetSelectedItem(int row);  // -1 or a row out of range: none; no event
  int GetHotItem() const { return hot_; }
  int ItemHeight() const { return itemHeight_; }
  int HeaderHeight() const { return headerHeight_; }

  // The rows' area: below the header, left of the scroll bar.
  QRect ListRect() const;
  QRect ItemRect(int row) const;           // in the element, scrolled; may lie outside ListRect
  int HitTest(const QPoint& point) const;  // -1 outside the rows
  // Scrolls as little as makes the whole row visible.
  void EnsureVisible(int row);
  int ScrollPos() const;  // vertical, in pixels
  void SetScrollPos(int pixels);
  ScrollBar* VerticalBar() const { return scroll_; }

 protected:
  // Draws one row: the background for its state, then each column's text in its width.
  virtual void DrawItem(QPainter& painter, const QRect& rect, int row);
  void DrawItemBackground(QPainter& painter, const QRect& rect, int row);
  QColor ItemTextColor(int row) const;
  // The part of a row's rectangle under `column`.
  QRect SubItemRect(const QRect& rowRect, int column) const;

  void OnPaint(QPainter& painter) override;
  // A left press selects the row under it (none on the empty part) and fires kSelChanged
  // when the selection changed; subclasses extending it call this first.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void DrawHeader(QPainter& painter);
  void SetHot(int row);
  void UpdateScroll();
  std::vector<Column> columns_;
  std::vector<QStringList> rows_;  // one text per column
  int sel_ = -1;
  int hot_ = -1;
  int itemHeight_ = 20;
  int headerHeight_ = 20;
  int barSize_ = 8;
  bool hotTrack_ = false;
  std::optional<QColor> bk_, bk2_, selBk_, hotBk_, selText_;
  QColor headerBk_{0xF0, 0xF0, 0xF0};
  ScrollBar* scroll_;
};

}  // namespace platform::ui
