/*
 * Draws a row of tabs and shows one page below it. The pages and the selected index sel_, which is
 * -1 without pages, drive everything: the layout or InsertPage adds pages, and ShowCurrentPage
 * hides all but the selected one. A click finds its tab through the same TabRect that painting
 * uses, then goes through SetCurSel, the one place that fires the change event.
 */
#include "platform/ui/tabctrl.h"

#include "platform/ui/layout.h"
#include "platform/ui/theme.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstring>

namespace platform::ui {

TabPage::TabPage() { SetClassName("page"); }

bool TabPage::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("title")) {
    title_ = Theme::Instance().Resolve(value);
    return true;
  }
  return Element::SetAttribute(name, value);
}

TabCtrl::TabCtrl() { SetClassName("tabctrl"); }

bool TabCtrl::SetAttribute(const QString& name, const QString& value) {
  // Resolves theme references before parsing; on failure the target keeps its old colour.
  auto color = [&](QColor& target) {
    auto c = ParseColor(Theme::Instance().Resolve(value));
    if (!c) return false;
    target = *c;
    update();
    return true;
  };
  if (name == QLatin1String("tabHeight") || name == QLatin1String("tabWidth")) {
    auto n = ParseInt(value);
    if (!n || *n < 0) return false;
    (name == QLatin1String("tabHeight") ? tabHeight_ : tabWidth_) = *n;
    RelayoutChildren();
    update();
    return true;
  }
  if (name == QLatin1String("curSel")) {
    auto n = ParseInt(value);
    if (!n) return false;
    // Before there are pages the index is only remembered, and InitChildrenFromXml clamps it
    // later: 5 with three pages selects 2. Once pages exist, an index out of range fails instead.
    if (!pages_.empty()) return SetCurSel(*n);
    requestedSel_ = *n;
    return true;
  }
  if (name == QLatin1String("colorTabBkgnd")) return color(tabBk_);
  if (name == QLatin1String("colorSelTabBkgnd")) return color(selTabBk_);
  if (name == QLatin1String("colorSelText")) {
    // Parsed into a temporary because selText_ may be unset, in which case painting uses the
    // ordinary text colour.
    QColor c;
    if (!color(c)) return false;
    selText_ = c;
    return true;
  }
  return Element::SetAttribute(name, value);
}

void TabCtrl::InitChildrenFromXml(pugi::xml_node node) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    // Other elements become plain children: they get no tab and stay visible whichever page is
    // selected.
    if (strcmp(child.name(), "page") != 0) {
      CreateElementFromXml(child, this);
      continue;
    }
    auto* page = new TabPage;
    page->setParent(this);
    // OnCreated comes last, so it runs on a page that already has its attributes and children.
    ApplyAttributes(page, child);
    page->InitChildrenFromXml(child);
    page->OnCreated();
    pages_.push_back(page);
  }
  // The layout's page shows without an event: nobody listens yet.
  sel_ = pages_.empty() ? -1 : std::clamp(requestedSel_, 0, GetPageCount() - 1);
  ShowCurrentPage();
  RelayoutChildren();
}

int TabCtrl::InsertPage(const QString& title) {
  auto* page = new TabPage;
  page->setParent(this);
  page->SetAttribute("title", title);
  pages_.push_back(page);
  // The first page of an empty control becomes current without an event; later ones leave the
  // selection alone.
  if (sel_ == -1) sel_ = 0;
  ShowCurrentPage();
  RelayoutChildren();
  update();
  return GetPageCount() - 1;
}

TabPage* TabCtrl::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[index] : nullptr;
}

bool TabCtrl::SetCurSel(int index) {
  if (!GetPage(index)) return false;
  if (index == sel_) return true;
  sel_ = index;
  ShowCurrentPage();
  update();
  // Fired after the index and the visible page have changed, so a handler sees the new state.
  // Selecting the current page again succeeds without an event.
  EventArgs args{EventType::kSelChanged, this, sel_};
  FireEvent(args);
  return true;
}

void TabCtrl::ShowCurrentPage() {
  for (int i = 0; i < GetPageCount(); ++i) pages_[i]->setVisible(i == sel_);
}

// Adds up the widths of the tabs before it, as they may differ by title; with a fixed width of 80,
// tab 2 starts at 160. An index out of range gives an empty rectangle.
QRect TabCtrl::TabRect(int index) const {
  int left = 0;
  for (int i = 0; i <= index && i < GetPageCount(); ++i) {
    const int w = tabWidth_ > 0
                      ? tabWidth_
                      : fontMetrics().horizontalAdvance(pages_[i]->Title()) + 2 * kTabPadding;
    if (i == index) return QRect(left, 0, w, tabHeight_);
    left += w;
  }
  return {};
}

int TabCtrl::HitTestTab(const QPoint& point) const {
  for (int i = 0; i < GetPageCount(); ++i)
    if (TabRect(i).contains(point)) return i;
  return -1;
}

QRect TabCtrl::PageRect() const {
  return QRect(0, tabHeight_, width(), std::max(0, height() - tabHeight_));
}

void TabCtrl::RelayoutChildren() {
  Element::RelayoutChildren();
  for (TabPage* page : pages_) {
    // Overrides any place the base layout gave the page, and must precede the page's own layout,
    // which works within this size.
    page->setGeometry(PageRect());
    page->RelayoutChildren();
  }
}

void TabCtrl::OnPaint(QPainter& painter) {
  PaintBackground(painter);
  painter.setFont(font());
  for (int i = 0; i < GetPageCount(); ++i) {
    const QRect tab = TabRect(i);
    const bool current = i == sel_;
    painter.fillRect(tab, current ? selTabBk_ : tabBk_);
    painter.setPen(current && selText_ ? *selText_ : TextColor());
    painter.drawText(tab, Qt::AlignCenter | Qt::TextSingleLine, pages_[i]->Title());
  }
}

void TabCtrl::mousePressEvent(QMouseEvent* event) {
  // An ignored press goes on to the parent widget.
  if (event->button() != Qt::LeftButton) return event->ignore();
  const int tab = HitTestTab(event->position().toPoint());
  if (tab == -1) return event->ignore();
  SetCurSel(tab);
}

}  // namespace platform::ui
