/*
 * Shows an adapter's items through a small set of reused panels. Scrolling, resizing, data changes
 * and selection lead to UpdateVisibleItems, which asks the locator what lies in the viewport,
 * takes a panel for each item from the last pass, a bin or a new allocation, and has the adapter
 * fill it. Panels report mouse events to the view, which keeps selection, hover and press as
 * indexes because a panel may show another item, or be hidden, by the next event. The template
 * must be read before an adapter is set, since it gives the locator.
 */
#include "ListViewCourse.h"

#include "MainGlobals.h"

#include "platform/ui/attributes.h"
#include "platform/ui/factory.h"
#include "platform/ui/theme.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

using platform::ui::EventArgs;
using platform::ui::EventType;

// ---- CourseItemPanel ----

CourseItemPanel::CourseItemPanel(SListViewCourse* view) : view_(view) {
  SetClassName("itempanel");
  setParent(view);
}

bool CourseItemPanel::SetAttribute(const QString& name, const QString& value) {
  const QString resolved = platform::ui::Theme::Instance().Resolve(value);
  if (name == QLatin1String("colorHover")) {
    hoverBackground_ = platform::ui::ParseColor(resolved);
    return hoverBackground_.has_value();
  }
  if (name == QLatin1String("colorSelected")) {
    selectedBackground_ = platform::ui::ParseColor(resolved);
    return selectedBackground_.has_value();
  }
  if (name == QLatin1String("colorSelText") || name == QLatin1String("trackMouseEvent"))
    return true;  // the adapter gives the texts their colours; the panel always tracks the mouse
  // Kept for OnPaint; the base class still gets the attribute, with its value unresolved.
  if (name == QLatin1String("colorBkgnd")) background_ = platform::ui::ParseColor(resolved);
  return ItemPanel::SetAttribute(name, value);
}

void CourseItemPanel::BuildFromTemplate(pugi::xml_node xmlTemplate) {
  InitFromXml(xmlTemplate);
  // The filter is put on the elements that exist now, so this has to follow InitFromXml. Elements
  // added later would take presses without selecting the item.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void CourseItemPanel::ModifyState(unsigned add, unsigned remove, bool notify) {
  // Clearing goes first, so a bit given in both `add` and `remove` ends up set. State 1 (hover)
  // with `add` 4 becomes 5, which is hovered and selected.
  const unsigned state = (state_ & ~remove) | add;
  if (state == state_) return;
  state_ = state;
  update();
  if (notify && stateHandler_) stateHandler_(*this);
}

bool CourseItemPanel::FireRootCommand() { return commandHandler_ && commandHandler_(*this); }

void CourseItemPanel::OnChildEvent(EventArgs& args) {
  ItemPanel::OnChildEvent(args);
  // A command the element left unhandled reaches the item's root next.
  if (args.type == EventType::kCommand && !args.handled && commandHandler_)
    args.handled = commandHandler_(*this);
}

void CourseItemPanel::OnPaint(QPainter& painter) {
  std::optional<QColor> fill = background_;
  // Selection wins over hover. Without a selected colour, a selected item falls through to the
  // hover colour while hovered, else to the plain background.
  if ((state_ & kItemCheck) && selectedBackground_)
    fill = selectedBackground_;
  else if ((state_ & kItemHover) && hoverBackground_)
    fill = hoverBackground_;
  if (fill) painter.fillRect(rect(), *fill);
}

bool CourseItemPanel::eventFilter(QObject* watched, QEvent* event) {
  // A press anywhere in the item selects it before the element under the mouse acts; when the
  // press gave the item another look, this panel went away and the press with it.
  if (event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    view_->OnItemPress(*this);
    if (!isVisible()) return true;
  }
  return ItemPanel::eventFilter(watched, event);
}

void CourseItemPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  event->accept();  // so that the release comes here
  view_->OnItemPress(*this);
}

void CourseItemPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  // The point is passed in global coordinates: Qt sends the release to the panel that took the
  // press, wherever the mouse is by then.
  view_->OnItemRelease(event->globalPosition().toPoint());
}

void CourseItemPanel::enterEvent(QEnterEvent* event) {
  ItemPanel::enterEvent(event);
  view_->OnItemEnter(*this);
}

void CourseItemPanel::leaveEvent(QEvent* event) {
  ItemPanel::leaveEvent(event);
  view_->OnItemLeave(*this);
}

// ---- FlexListAdapter ----

void FlexListAdapter::RegisterObserver(platform::ui::DataSetObserver* observer) {
  observers_.push_back(observer);
}

void FlexListAdapter::UnregisterObserver(platform::ui::DataSetObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void FlexListAdapter::NotifyDataSetChanged() {
  // Runs over a copy, so an observer that registers or unregisters during its call does not
  // invalidate the loop.
  for (auto* observer : std::vector(observers_)) observer->OnDataSetChanged();
}

// ---- SListViewCourse ----

SListViewCourse::SListViewCourse() : scroll_(new QScrollBar(Qt::Vertical, this)) {
  SetClassName("listviewcourse");
  setFocusPolicy(Qt::StrongFocus);
  scroll_->hide();
  // This signal comes within setValue, and only when the value changes. Outside a running update,
  // the panels and firstVisible_ therefore already fit the new offset when SetScrollPos returns,
  // which the page keys, Home and End rely on.
  QObject::connect(scroll_, &QScrollBar::valueChanged, this, [this] {
    UpdateVisibleItems();
    update();
  });
}

SListViewCourse::~SListViewCourse() {
  // The adapter is shared and may outlive the view, so it must not keep a pointer to it.
  if (adapter_) adapter_->UnregisterObserver(this);
}

bool SListViewCourse::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("dividerSize")) {
    dividerSize_ = std::max(0, platform::ui::ParseInt(value).value_or(0));
    return true;
  }
  return Element::SetAttribute(name, value);
}

void SListViewCourse::InitChildrenFromXml(pugi::xml_node node) {
  pugi::xml_node templ = node.child("template");
  template_.reset();
  // A copy of its own, because panels are built from it long after the layout was parsed.
  template_.append_copy(templ);
  // The divider is handed over by value here, so a dividerSize set afterwards does not reach this
  // locator.
  locator_ = std::make_unique<ListItemLocator>(templ.attribute("itemHeight").as_int(0),
                                               templ.attribute("defHeight").as_int(30),
                                               dividerSize_);
  if (adapter_) {
    adapter_->InitByTemplate(template_.first_child());
    OnDataSetChanged();
  }
}

// A panel is either in visible_ or in one bin, so each is deleted once. Hover and press are reset
// with the panels, but sel_ stays; OnDataSetChanged drops it if the next adapter has too few
// items.
void SListViewCourse::DropPanels() {
  for (VisibleItem& item : visible_) delete item.panel;
  visible_.clear();
  for (auto& [type, panels] : bins_)
    for (CourseItemPanel* panel : panels) delete panel;
  bins_.clear();
  firstVisible_ = -1;
  hoverIndex_ = pressIndex_ = -1;
}

bool SListViewCourse::SetAdapter(std::shared_ptr<FlexListAdapter> adapter) {
  if (!locator_) return false;
  if (adapter_) adapter_->UnregisterObserver(this);
  DropPanels();
  adapter_ = std::move(adapter);
  if (adapter_) {
    // The adapter reads the template before OnDataSetChanged asks it for view types, views and
    // heights.
    adapter_->InitByTemplate(template_.first_child());
    adapter_->RegisterObserver(this);
    for (int type = 0; type < adapter_->GetViewTypeCount(); ++type) bins_[type];
    OnDataSetChanged();
  }
  return true;
}

void SListViewCourse::OnDataSetChanged() {
  if (!adapter_ || !locator_) return;
  // The order matters: the count sets the total height, that sets the scroll range, and the scroll
  // offset decides which items are visible.
  locator_->SetCount(adapter_->GetCount());
  if (sel_ >= adapter_->GetCount()) sel_ = -1;
  UpdateScrollBar();
  UpdateVisibleItems();
}

void SListViewCourse::OnDataSetInvalidated() {
  // Rebuilt once the events of the moment are done, as the next paint would.
  if (invalidated_) return;
  invalidated_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the update, so an invalidation raised while the items are filled queues
        // another rebuild instead of being lost.
        invalidated_ = false;
        UpdateVisibleItems();
      },
      Qt::QueuedConnection);
  update();
}

void SListViewCourse::RelayoutChildren() {}  // the panels are placed by UpdateVisibleItems

int SListViewCourse::ScrollPos() const { return scroll_->value(); }

int SListViewCourse::MaxScroll() const {
  return locator_ ? std::max(0, locator_->TotalHeight() - height()) : 0;
}

void SListViewCourse::SetScrollPos(int pixels) { scroll_->setValue(std::clamp(pixels, 0, MaxScroll())); }

int SListViewCourse::ViewportWidth() const {
  // isVisibleTo tells whether the bar shows once the view does, so the width is also right while
  // the window is still hidden.
  return width() - (scroll_->isVisibleTo(this) ? scroll_->width() : 0);
}

void SListViewCourse::UpdateScrollBar() {
  if (!locator_) return;
  const int total = locator_->TotalHeight();
  const int page = height();
  const bool needed = page > 0 && page < total;
  const QSignalBlocker quiet(scroll_);  // the caller updates the items itself
  scroll_->setVisible(needed);
  // Items of 1000 px in a view of 400 px give the range 0 to 600. When all fits, the range 0 to 0
  // also brings the offset back to 0.
  scroll_->setRange(0, needed ? total - page : 0);
  scroll_->setPageStep(std::max(1, page));
  scroll_->setSingleStep(locator_->LineSize());
  const int barWidth = scroll_->sizeHint().width();
  scroll_->setGeometry(width() - barWidth, 0, barWidth, height());
  scroll_->raise();
  update();
}

void SListViewCourse::UpdateVisibleItems() {
  if (!adapter_ || !locator_) return;
  if (updating_) {
    // A panel shown under the mouse reported its hover meanwhile: build once more after.
    updateAgain_ = true;
    return;
  }
  updating_ = true;
  // At most four rounds: an adapter whose heights or hover changes never settle would otherwise
  // keep this loop running.
  for (int round = 0; round < 4; ++round) {
    updateAgain_ = false;
    const int totalBefore = locator_->TotalHeight();
    UpdateVisibleItemsOnce();
    if (!locator_->IsFixed() && locator_->TotalHeight() != totalBefore) {
      // Heights learned from the adapter change the scroll range.
      UpdateScrollBar();
      updateAgain_ = true;
    }
    if (!updateAgain_) break;
  }
  updating_ = false;
}

// One pass places panels from the first item under the scroll offset until the viewport is full,
// then hides and bins the old panels that no item took. A height corrected on the way moves the
// following items at once through `top`.
void SListViewCourse::UpdateVisibleItemsOnce() {
  const int count = adapter_->GetCount();
  if (locator_->Count() != count) locator_->SetCount(count);
  const int scroll = ScrollPos();
  const int page = height();
  const int width = ViewportWidth();
  const int oldFirst = firstVisible_;
  std::vector<VisibleItem> old = std::move(visible_);
  std::vector<bool> taken(old.size(), false);
  visible_.clear();

  const int first = locator_->ItemAt(scroll);
  // `top` counts from the start of the list, so the first panel may begin above the view: offset
  // 50 with items of 40 px and no divider starts at item 1, top 40, placed at y = -10.
  int top = first >= 0 ? locator_->Position(first) : 0;
  const pugi::xml_node templ = template_.first_child();
  for (int index = first; index >= 0 && index < count && top < scroll + page; ++index) {
    // The state comes from the indexes, not from a panel, as a reused panel still carries the bits
    // of the item it showed last.
    const unsigned state = (index == hoverIndex_ ? kItemHover : 0u) | (index == sel_ ? kItemCheck : 0u);
    const int type = adapter_->GetItemViewType(index, state);
    CourseItemPanel* panel = nullptr;
    const int was = oldFirst >= 0 ? index - oldFirst : -1;
    // An item keeps its panel between passes while its view type stays the same: with oldFirst 5,
    // item 7 looks at old[2]. A type changed by selection or hover sends it to a bin or a new
    // panel.
    if (was >= 0 && was < static_cast<int>(old.size()) && old[was].viewType == type) {
      panel = old[was].panel;
      taken[was] = true;
    } else if (auto& bin = bins_[type]; !bin.empty()) {
      panel = bin.back();
      bin.pop_back();
    } else {
      panel = new CourseItemPanel(this);
    }
    panel->SetPosition(index);
    // The second argument clears just the bits missing from `state`: hover alone gives add 1,
    // remove 4. The handler stays quiet because GetView fills the panel next.
    panel->ModifyState(state, ~state & (kItemHover | kItemCheck), /*notify=*/false);
    int height = locator_->Height(index);
    // A first placement with the height known so far, so the panel has its width when the adapter
    // fills and measures it.
    panel->setGeometry(0, top - scroll, width, height);
    adapter_->GetView(index, panel, templ);
    if (!locator_->IsFixed()) {
      height = adapter_->GetViewDesiredHeight(index, panel);
      locator_->SetHeight(index, height);
      panel->setGeometry(0, top - scroll, width, height);
    }
    panel->RelayoutChildren();
    visible_.push_back({panel, type});
    panel->show();
    top += height + locator_->Divider();
  }
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (taken[i]) continue;
    old[i].panel->ModifyState(0, kItemHover | kItemCheck, /*notify=*/false);
    old[i].panel->hide();
    // Binned under the type it was filled for, since GetView builds elements only for an empty
    // panel and a reused one keeps those it has.
    bins_[old[i].viewType].push_back(old[i].panel);
  }
  firstVisible_ = visible_.empty() ? -1 : first;
  scroll_->raise();
  update();
}

CourseItemPanel* SListViewCourse::GetItemPanel(int index) const {
  if (firstVisible_ < 0 || index < firstVisible_ || index >= firstVisible_ + VisibleCount())
    return nullptr;
  return visible_[index - firstVisible_].panel;
}

CourseItemPanel* SListViewCourse::PanelAt(const QPoint& point) const {
  for (const VisibleItem& item : visible_)
    if (item.panel->geometry().contains(point)) return item.panel;
  return nullptr;
}

void SListViewCourse::SetSel(int index, bool notify) {
  if (!adapter_ || index >= adapter_->GetCount()) return;
  if (index < 0) index = -1;
  const int old = std::exchange(sel_, index);
  // Selecting the selected item again fires no event and leaves the rename panel open.
  if (old == index) return;
  // GetItemPanel gives null for -1 and for items scrolled out of view, so only panels on screen
  // hear of the change.
  if (CourseItemPanel* panel = GetItemPanel(old)) panel->ModifyState(0, kItemCheck, true);
  if (CourseItemPanel* panel = GetItemPanel(index)) panel->ModifyState(kItemCheck, 0, true);
  // The selected item takes its own view type and height now, not at the next change.
  UpdateScrollBar();
  UpdateVisibleItems();
  if (notify) {
    EventArgs args{EventType::kSelChanged, this, index};
    FireEvent(args);
  }
  if (owner_) owner_->HideRenameWindow();
}

void SListViewCourse::EnsureVisible(int index) {
  if (!adapter_ || index < 0 || index >= adapter_->GetCount()) return;
  const int count = adapter_->GetCount();
  const int first = firstVisible_;
  const int last = first + VisibleCount();
  // The offset that puts the end of item `i` at the lower edge: items of 40 px, no divider and a
  // view of 200 px give 320 - 200 = 120 for item 7.
  auto bottomOf = [&](int i) {
    return i == count - 1 ? MaxScroll() : locator_->Position(i + 1) - height();
  };
  // Only the first and last visible panels can be cut off by an edge, so they are aligned to it;
  // items between them need no scrolling.
  if (first >= 0 && index >= first && index < last) {
    if (index == first)
      SetScrollPos(locator_->Position(index));
    else if (index == last - 1)
      SetScrollPos(bottomOf(index));
  } else if (first < 0 || index < first) {
    SetScrollPos(locator_->Position(index));
  } else {
    SetScrollPos(bottomOf(index));
  }
}

void SListViewCourse::OnItemPress(CourseItemPanel& panel) {
  // Noted before SetSel, which may replace this panel with one of another view type; the release
  // then compares indexes, not panels.
  pressIndex_ = panel.Position();
  setFocus(Qt::MouseFocusReason);
  if (panel.Position() != sel_) SetSel(panel.Position(), true);
}

void SListViewCourse::OnItemRelease(const QPoint& globalPoint) {
  // A click: press and release on the same item, whichever panel shows it by now.
  const int pressed = std::exchange(pressIndex_, -1);
  CourseItemPanel* panel = PanelAt(mapFromGlobal(globalPoint));
  if (panel && pressed >= 0 && panel->Position() == pressed) panel->FireRootCommand();
}

void SListViewCourse::OnItemEnter(CourseItemPanel& panel) {
  // A hidden panel no longer stands for an item on screen, so it must not take the hover.
  if (!panel.isVisible()) return;
  hoverIndex_ = panel.Position();
  panel.ModifyState(kItemHover, 0, true);
}

void SListViewCourse::OnItemLeave(CourseItemPanel& panel) {
  // Another item's enter may already have moved the hover on, so only this item's own index is
  // cleared.
  if (hoverIndex_ == panel.Position()) hoverIndex_ = -1;
  panel.ModifyState(0, kItemHover, panel.isVisible());
}

void SListViewCourse::resizeEvent(QResizeEvent*) {
  UpdateScrollBar();
  UpdateVisibleItems();
}

void SListViewCourse::wheelEvent(QWheelEvent* event) {
  // Raised before SetScrollPos, which refills the panels at once, so that the fill of this very
  // scroll can see it.
  g_bListWheelScrolled = 1;
  if (!locator_) return;
  // A notch counts 120, and turning down is negative: -240 with lines of 40 px moves the offset by
  // 2 * 3 * 40 = 240 px towards the end.
  const int notches = event->angleDelta().y() / 120;
  SetScrollPos(ScrollPos() - notches * kWheelLines * locator_->LineSize());
  event->accept();
}

void SListViewCourse::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Escape and Return belong to the window, and without an adapter every key does.
  if (!adapter_ || key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
    return event->ignore();
  const int count = adapter_->GetCount();
  auto lastVisible = [this] { return visible_.empty() ? -1 : firstVisible_ + VisibleCount() - 1; };
  // Stays -1 when there is nowhere to go, such as Down on the last item, and the selection is then
  // left alone. With nothing selected, Down picks item 0.
  int next = -1;
  switch (key) {
    case Qt::Key_Down:
      if (sel_ < count - 1) next = sel_ + 1;
      break;
    case Qt::Key_Up:
      if (sel_ > 0) next = sel_ - 1;
      break;
    case Qt::Key_PageUp:
      SetScrollPos(ScrollPos() - height());
      next = firstVisible_;
      break;
    case Qt::Key_PageDown:
      SetScrollPos(ScrollPos() + height());
      next = lastVisible();
      break;
    case Qt::Key_Home:
      SetScrollPos(0);
      next = firstVisible_;
      break;
    case Qt::Key_End:
      SetScrollPos(MaxScroll());
      next = lastVisible();
      break;
    default:
      return event->ignore();
  }
  if (next >= 0) {
    // Scrolling first brings the item's panel into view, so SetSel finds it. Keys select without
    // the kSelChanged event that a mouse press fires.
    EnsureVisible(next);
    SetSel(next, false);
  }
}

void RegisterListViewCourse() {
  platform::ui::WindowFactory::Instance().Register<SListViewCourse>("listviewcourse", "window");
}
