// `tabctrl`: pages (<page title="章节">…elements…</page>) under a row of tabs that carry their
// titles; only the current page shows, below the tabs. A click on a tab or SetCurSel changes the
// page and fires kSelChanged (value: the new page). Attributes: curSel, tabHeight, tabWidth
// (0: each tab as wide as its title), colorTabBkgnd, colorSelTabBkgnd, colorSelText.
#pragma once

#include "platform/ui/element.h"

#include <vector>

namespace platform::ui {

// One page: an element holding the page's controls, and its title.
class TabPage : public Element {
 public:
  TabPage();
  bool SetAttribute(const QString& name, const QString& value) override;
  const QString& Title() const { return title_; }

 private:
  QString title_;
};

class TabCtrl : public Element {
 public:
  static constexpr int kTabPadding = 10;  // each side of a title when tabs take their title's width

  TabCtrl();
  bool SetAttribute(const QString& name, const QString& value) override;
  void InitChildrenFromXml(pugi::xml_node node) override;

  // Appends a page and returns its index; the first page becomes the current one.
  int InsertPage(const QString& title);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  TabPage* GetPage(int index) const;  // null when out of range
  int GetCurSel() const { return sel_; }
  // False for a page out of range; a change fires kSelChanged.
  bool SetCurSel(int index);

  QRect TabRect(int index) const;
  int HitTestTab(const QPoint& point) const;  // -1 off the tabs
  QRect PageRect() const;                     // below the tabs
  void RelayoutChildren() override;

 protected:
  void OnPaint(QPainter& painter) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void ShowCurrentPage();
  std::vector<TabPage*> pages_;
  int sel_ = -1;
  int requestedSel_ = 0;  // curSel from the layout, before the pages exist
  int tabHeight_ = 30;
  int tabWidth_ = 0;
  QColor tabBk_{0xEE, 0xEE, 0xEE};
  QColor selTabBk_{0xFF, 0xFF, 0xFF};
  std::optional<QColor> selText_;
};

}  // namespace platform::ui
