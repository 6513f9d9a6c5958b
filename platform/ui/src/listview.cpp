/*
 * Shows an adapter's items through panels that are reused while scrolling, so the number of panels
 * follows the view's height and not the item count. Scrolling, resizing and data changes end in
 * UpdateRows, which pools panels that left the view and has the adapter fill those that came in.
 * visible_ maps a position to its panel, recycled_ holds spare panels by view type, and typeOf_
 * remembers a panel's type. Panels report clicks back through SetSel.
 */
#include "platform/ui/listview.h"

#include "platform/ui/layout.h"

#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstring>

namespace platform::ui {

ItemPanel::ItemPanel() { SetClassName("itempanel"); }

void ItemPanel::InitFromXml(pugi::xml_node xmlTemplate) {
  for (pugi::xml_attribute a : xmlTemplate.attributes())
    if (strcmp(a.name(), "itemHeight") != 0)
      SetAttribute(QString::fromUtf8(a.name()), QString::fromUtf8(a.value()));
  {
    LayoutBuild build;
    InitChildrenFromXml(xmlTemplate);
  }
  RelayoutChildren();
}

void ItemPanel::mousePressEvent(QMouseEvent* event) {
  // Accepting the press makes the release come here, so a click on a row's text selects it.
  if (event->button() == Qt::LeftButton) event->accept();
  else event->ignore();
}

void ItemPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    if (auto* view = dynamic_cast<ListView*>(ParentElement())) view->SetSel(position_, true);
}

void ListAdapter::RegisterObserver(DataSetObserver* observer) { observers_.push_back(observer); }

void ListAdapter::UnregisterObserver(DataSetObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void ListAdapter::NotifyDataSetChanged() {
  // Walks a copy, so an observer may register or unregister from inside its callback without
  // breaking the loop.
  for (DataSetObserver* o : std::vector<DataSetObserver*>(observers_)) o->OnDataSetChanged();
}

void ListAdapter::NotifyDataSetInvalidated() {
  for (DataSetObserver* o : std::vector<DataSetObserver*>(observers_)) o->OnDataSetInvalidated();
}

ListView::ListView() : scroll_(new QScrollBar(Qt::Vertical, this)) {
  SetClassName("listview");
  scroll_->hide();
  QObject::connect(scroll_, &QScrollBar::valueChanged, this, [this] { UpdateRows(); });
}

ListView::~ListView() {
  if (adapter_) adapter_->UnregisterObserver(this);
}

bool ListView::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("dividerSize")) {
    divider_ = std::max(0, ParseInt(value).value_or(0));
    return true;
  }
  return Element::SetAttribute(name, value);
}

// The template is copied because rows are made from it later, when the source document may be
// gone; no children are built here. The minimum of 1 keeps UpdateRows from dividing by zero.
void ListView::InitChildrenFromXml(pugi::xml_node node) {
  pugi::xml_node templ = node.child("template");
  template_.reset();
  template_.append_copy(templ);
  itemHeight_ = std::max(1, templ.attribute("itemHeight").as_int(itemHeight_));
}

void ListView::SetAdapter(std::shared_ptr<ListAdapter> adapter) {
  if (adapter_) adapter_->UnregisterObserver(this);
  adapter_ = std::move(adapter);
  if (adapter_) adapter_->RegisterObserver(this);
  // Pooled panels are sorted by the old adapter's view types, so a new adapter needs the full
  // reset and not just OnDataSetChanged.
  OnDataSetInvalidated();
}

// A position out of range becomes -1, and an unchanged selection sends no event even with notify
// set.
void ListView::SetSel(int position, bool notify) {
  int count = adapter_ ? adapter_->GetCount() : 0;
  int sel = (position >= 0 && position < count) ? position : -1;
  if (sel == sel_) return;
  sel_ = sel;
  if (notify) {
    EventArgs args{EventType::kSelChanged, this, sel_};
    FireEvent(args);
  }
}

ItemPanel* ListView::GetItemPanel(int position) const {
  auto it = visible_.find(position);
  return it == visible_.end() ? nullptr : it->second;
}

void ListView::SetScrollPos(int pixels) { scroll_->setValue(pixels); }

void ListView::EnsureVisible(int position) {
  int top = position * (itemHeight_ + divider_);
  if (top < scroll_->value())
    scroll_->setValue(top);
  else if (top + itemHeight_ > scroll_->value() + height())
    scroll_->setValue(top + itemHeight_ - height());
}

void ListView::OnDataSetChanged() {
  // Every visible row is filled again from the adapter.
  for (auto& [position, panel] : visible_) Recycle(panel);
  visible_.clear();
  UpdateRows();
}

// Visible panels go to the pools first so that one loop deletes them all, and typeOf_ is cleared
// afterwards because Recycle reads it. The panels are dropped before the scroll bar is reset,
// since its valueChanged signal can run UpdateRows at once.
void ListView::OnDataSetInvalidated() {
  sel_ = -1;
  for (auto& [position, panel] : visible_) Recycle(panel);
  visible_.clear();
  for (auto& [type, panels] : recycled_)
    for (ItemPanel* p : panels) delete p;
  recycled_.clear();
  typeOf_.clear();
  scroll_->setValue(0);
  UpdateRows();
}

void ListView::Recycle(ItemPanel* panel) {
  panel->hide();
  recycled_[typeOf_[panel]].push_back(panel);
}

void ListView::UpdateRows() {
  int count = adapter_ ? adapter_->GetCount() : 0;
  int rowStep = itemHeight_ + divider_;
  // No divider follows the last row: ten rows of 20 with a divider of 2 take 10 * 22 - 2 = 218
  // pixels, and a height of 100 gives a scroll range of 118.
  int total = count * rowStep - (count ? divider_ : 0);
  bool needed = total > height() && height() > 0;
  scroll_->setVisible(needed);
  scroll_->setRange(0, needed ? total - height() : 0);
  scroll_->setPageStep(std::max(1, height()));
  scroll_->setSingleStep(rowStep);
  int barWidth = scroll_->sizeHint().width();
  scroll_->setGeometry(width() - barWidth, 0, barWidth, height());
  if (sel_ >= count) sel_ = -1;

  // Read after setRange, which can clamp the value and re-enter this method through valueChanged.
  // Offset 50 with a step of 22 and a height of 100 gives rows 2 to 6, and row 2 sits at -6.
  int offset = scroll_->value();
  int first = count ? offset / rowStep : 0;
  int last = count ? std::min(count - 1, (offset + height()) / rowStep) : -1;
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (it->first < first || it->first > last) {
      Recycle(it->second);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }
  int w = width() - (needed ? barWidth : 0);
  for (int position = first; position <= last; ++position) {
    ItemPanel* panel = GetItemPanel(position);
    if (!panel) {
      int type = adapter_->GetItemViewType(position);
      // A panel is reused only for its own view type. New or reused, it goes to the adapter to be
      // filled; panels already in visible_ are just moved.
      auto& pool = recycled_[type];
      if (!pool.empty()) {
        panel = pool.back();
        pool.pop_back();
      } else {
        panel = new ItemPanel;
        panel->setParent(this);
        typeOf_[panel] = type;
      }
      panel->SetPosition(position);
      adapter_->GetView(position, panel, template_.first_child());
      visible_[position] = panel;
    }
    panel->setGeometry(0, position * rowStep - offset, w, itemHeight_);
    panel->show();
    panel->raise();
  }
  scroll_->raise();
}

void ListView::resizeEvent(QResizeEvent*) { UpdateRows(); }

void ListView::wheelEvent(QWheelEvent* event) {
  if (scroll_->isVisible())
    scroll_->setValue(scroll_->value() - event->angleDelta().y() / 120 * (itemHeight_ + divider_));
}

}  // namespace platform::ui
