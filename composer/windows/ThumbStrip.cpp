/*
 * Shows a horizontal strip of slide thumbnails with panels for the visible items alone. The
 * adapter holds each item's texts and picture paths and fills a panel on request; the list view
 * keeps selection, scroll position and a pool of reusable panels. Changes in data, size or scroll
 * position all lead to UpdateItems, which lays the panels out again. Presses are turned into item
 * indexes by the locator and reported to the owner window, and a double click on a time opens the
 * shared time editor.
 */
#include "ThumbStrip.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <map>

#include "TimeEditCtrl.h"
#include "controls/image_controls.h"
#include "platform/file_status.h"
#include "platform/text.h"
#include "platform/ui/attributes.h"
#include "platform/ui/host.h"

namespace {

// By its UTF-8 name: a wide path's conversion follows the C locale and throws on Chinese.
bool FileExists(const std::wstring& path) {
  return !path.empty() && platform::IsFile(platform::ToUtf8(path));
}

}  // namespace

void CThumbMcAdapterFix::AddItem(int index, const std::wstring& time, const std::wstring&,
                                 const std::wstring& thumbnail, const std::wstring& defaultPicture,
                                 const std::wstring& framePath) {
  Item item;
  item.time = time;
  // Pages count from one, so index 0 shows "1".
  item.page = std::to_wstring(index + 1);
  item.picture = FileExists(thumbnail) ? thumbnail : defaultPicture;
  item.frame = FileExists(framePath) ? framePath : std::wstring();
  // An index past the end appends: index 9 with three items inserts at 3.
  const int at = std::clamp(index, 0, int(items_.size()));
  items_.insert(items_.begin() + at, std::move(item));
}

void CThumbMcAdapterFix::SetItemField(int n, const std::wstring& value, int field) {
  // An index outside the list is ignored without a notification. Inside it, an unknown field
  // changes nothing but still notifies.
  if (n < 0 || n >= int(items_.size())) return;
  Item& item = items_[n];
  switch (field) {
    case 0: item.time = value; break;
    case 1: item.label = value; break;
    case 4: item.frame = FileExists(value) ? value : std::wstring(); break;
    case 5: item.colour = value; break;
    default: break;
  }
  NotifyDataSetChanged();
}

void CThumbMcAdapterFix::GetView(int position, platform::ui::ItemPanel* panel,
                                 pugi::xml_node xmlTemplate) {
  // A panel is built from the template once. A reused one keeps its elements and gets this item's
  // values over those of the item it showed before.
  if (panel->IsEmpty()) panel->InitFromXml(xmlTemplate);
  const Item& item = items_.at(position);
  if (platform::ui::Element* time = panel->FindChildByName("thumbtime")) {
    time->SetWindowText(QString::fromStdWString(item.time));
    time->SetAttribute("colorText", QString::fromStdWString(item.colour));
  }
  if (platform::ui::Element* page = panel->FindChildByName("numpage"))
    page->SetWindowText(QString::fromStdWString(item.page));
  if (platform::ui::Element* label = panel->FindChildByName("page"))
    label->SetWindowText(QString::fromStdWString(item.label));
  if (auto* picture = panel->FindChildByName2<SImageWndEx>("thumb_btn"))
    if (!item.picture.empty()) picture->SetImageFile(QString::fromStdWString(item.picture), true);
  if (auto* frame = panel->FindChildByName2<SImageWndEx>("thumb_frame"))
    frame->SetImageFile(QString::fromStdWString(item.frame), true);
  // The delete question of a thumbnail press is left out: its answer deleted nothing.
}

SMyListViewH::SMyListViewH() : scroll_(new QScrollBar(Qt::Horizontal, this)) {
  SetClassName("listviewh");
  setFocusPolicy(Qt::ClickFocus);
  scroll_->hide();
  QObject::connect(scroll_, &QScrollBar::valueChanged, this, [this] { UpdateItems(); });
}

SMyListViewH::~SMyListViewH() {
  // The adapter is shared and can outlive the strip, so the strip takes itself off its observers.
  if (adapter_) adapter_->UnregisterObserver(this);
}

bool SMyListViewH::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("dividerSize")) {
    // The locator is replaced as a whole, so the item width is carried over, as
    // InitChildrenFromXml does with the divider; the two can be set in either order. An unreadable
    // or negative size becomes 0.
    locator_ = SListViewItemLocatorH(locator_.ItemWidth(), std::max(0, platform::ui::ParseInt(value).value_or(0)));
    return true;
  }
  return Element::SetAttribute(name, value);
}

void SMyListViewH::InitChildrenFromXml(pugi::xml_node node) {
  const pugi::xml_node templ = node.child("template");
  // The strip keeps its own copy of the template, as panels are built long after the layout was
  // read. A positive itemWidth wins, then defWidth, then 30.
  template_.reset();
  template_.append_copy(templ);
  const int itemWidth = templ.attribute("itemWidth").as_int(-1);
  const int width = itemWidth > 0 ? itemWidth : templ.attribute("defWidth").as_int(30);
  locator_ = SListViewItemLocatorH(width, locator_.Divider());
}

void SMyListViewH::SetAdapter(std::shared_ptr<CThumbMcAdapterFix> adapter) {
  // The old adapter is left before the new one is joined, so only one can notify the strip. New
  // data starts with no selection and at the left edge.
  if (adapter_) adapter_->UnregisterObserver(this);
  adapter_ = std::move(adapter);
  if (adapter_) adapter_->RegisterObserver(this);
  OnDataSetInvalidated();
}

// An index past the end changes nothing, and a negative one clears the selection. The owner is not
// told; only Press does that.
void SMyListViewH::SetSel(int index, bool) {
  const int count = adapter_ ? adapter_->GetCount() : 0;
  if (index >= count) return;
  sel_ = index < 0 ? -1 : index;
  for (auto& [position, panel] : visible_) panel->SetCheck(position == sel_);
}

int SMyListViewH::ScrollPos() const { return scroll_->value(); }

platform::ui::ItemPanel* SMyListViewH::GetItemPanel(int index) const {
  const auto found = visible_.find(index);
  return found == visible_.end() ? nullptr : found->second;
}

void SMyListViewH::EnsureVisible(int index) {
  if (!adapter_ || index < 0 || index >= adapter_->GetCount()) return;
  // Scrolls no further than needed. In a strip 500 wide at scroll 0, an item 100 wide at 450 ends
  // at 550, so the scroll becomes 50.
  const int left = locator_.Position(index);
  if (left < scroll_->value()) {
    scroll_->setValue(left);
  } else if (left + locator_.ItemWidth() > scroll_->value() + width()) {
    scroll_->setValue(left + locator_.ItemWidth() - width());
  }
}

void SMyListViewH::Empty() {
  // Deletes the panels, shown and pooled, but keeps the adapter and the selection; the next
  // UpdateItems builds new ones.
  for (auto& [index, panel] : visible_) delete panel;
  visible_.clear();
  for (platform::ui::ItemPanel* panel : recycled_) delete panel;
  recycled_.clear();
}

void SMyListViewH::OnDataSetChanged() {
  // The panels go back to the pool and are filled afresh; selection and scroll position stay.
  for (auto& [index, panel] : visible_) Recycle(panel);
  visible_.clear();
  UpdateItems();
}

void SMyListViewH::OnDataSetInvalidated() {
  sel_ = -1;
  Empty();
  scroll_->setValue(0);
  // Called outright because the scroll bar signals nothing when it already stood at 0.
  UpdateItems();
}

void SMyListViewH::Recycle(platform::ui::ItemPanel* panel) {
  panel->hide();
  recycled_.push_back(panel);
}

void SMyListViewH::UpdateItems() {
  locator_.SetCount(adapter_ ? adapter_->GetCount() : -1);
  const int total = locator_.TotalWidth();
  const bool needed = total > width() && width() > 0;
  scroll_->setVisible(needed);
  // A total of 1200 in a strip 500 wide gives a range of 0 to 700. A shrinking range can move the
  // value and so run UpdateItems again through valueChanged, which is why this stands before any
  // panel is touched.
  scroll_->setRange(0, needed ? total - width() : 0);
  scroll_->setPageStep(std::max(1, width()));
  scroll_->setSingleStep(locator_.LineSize());
  const int barHeight = scroll_->sizeHint().height();
  scroll_->setGeometry(0, height() - barHeight, width(), barHeight);
  if (!adapter_) return;
  const int first = std::max(0, locator_.ItemAt(scroll_->value()));
  const int count = adapter_->GetCount();
  std::map<int, platform::ui::ItemPanel*> shown;
  for (int i = first; i < count && locator_.Position(i) - scroll_->value() < width(); ++i) {
    platform::ui::ItemPanel* panel = nullptr;
    // A panel already showing this item is preferred, then a pooled one, then a new one. Kept
    // panels are taken out of visible_, so what is left there after the loop has scrolled out of
    // view and goes to the pool.
    if (auto kept = visible_.find(i); kept != visible_.end()) {
      panel = kept->second;
      visible_.erase(kept);
    } else if (!recycled_.empty()) {
      panel = recycled_.back();
      recycled_.pop_back();
    } else {
      panel = new platform::ui::ItemPanel;
      panel->setParent(this);
      // Mouse presses land on the panel, so the strip watches it; once is enough, as the panel is
      // reused.
      panel->installEventFilter(this);
    }
    panel->SetPosition(i);
    // Has to be read before GetView, which fills an empty panel.
    const bool fresh = panel->IsEmpty();
    adapter_->GetView(i, panel, template_.first_child());
    // The item's pictures and texts leave the mouse to the panel, where the strip sees it.
    if (fresh)
      for (QWidget* child : panel->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel->SetCheck(i == sel_);
    panel->setGeometry(locator_.Position(i) - scroll_->value(), 0, locator_.ItemWidth(), height());
    panel->show();
    shown[i] = panel;
  }
  for (auto& [index, panel] : visible_) Recycle(panel);
  visible_ = std::move(shown);
  // The panels take the full height, so the scroll bar is lifted above them.
  scroll_->raise();
}

void SMyListViewH::resizeEvent(QResizeEvent* event) {
  Element::resizeEvent(event);
  UpdateItems();
}

void SMyListViewH::wheelEvent(QWheelEvent* event) {
  // One wheel notch is 120 units: a turn of 240 scrolls back by two lines, and -120 forward by
  // one.
  const int notches = event->angleDelta().y() / 120;
  scroll_->setValue(scroll_->value() - notches * locator_.LineSize());
  event->accept();
}

void SMyListViewH::keyPressEvent(QKeyEvent* event) {
  using Key = SListViewItemLocatorH::Key;
  static const std::map<int, Key> kKeys = {{Qt::Key_Down, Key::kNext},       {Qt::Key_Up, Key::kPrevious},
                                           {Qt::Key_PageUp, Key::kPageBack}, {Qt::Key_PageDown, Key::kPageOn},
                                           {Qt::Key_Home, Key::kHome},       {Qt::Key_End, Key::kEnd}};
  const auto key = kKeys.find(event->key());
  // A key with a modifier, or one not in the table, is left for the parent widget.
  if (key == kKeys.end() || event->modifiers() != Qt::NoModifier) return event->ignore();
  event->accept();
  const auto move = locator_.KeyMove(key->second, sel_, scroll_->value(), width());
  if (!move) return;
  scroll_->setValue(move->scroll);
  SetSel(move->selection, false);
  EnsureVisible(move->selection);
}

void SMyListViewH::Press(int x) {
  const int pressed = locator_.ItemAt(x + scroll_->value());
  // The earlier selection is saved before SetSel overwrites it, because the owner needs both. The
  // message is sent, not posted, so the owner has dealt with it before Press returns.
  const int before = sel_;
  const int index = pressed >= 0 ? pressed : sel_;
  if (index >= 0) SetSel(index, true);
  if (pressed != -1 && owner_ != 0)
    platform::bus::SendMessage(owner_, kStripSelectedMessage, platform::bus::WParam(pressed),
                               platform::bus::LParam(before));
}

void SMyListViewH::DoubleClick(const QPoint& point) {
  const int t = locator_.ItemAt(point.x() + scroll_->value());
  // The first item never opens the editor, nor does a press that hits no item.
  if (t <= 0 || !Host()) return;
  const int itemLeft = locator_.Position(t) - scroll_->value();
  // The time area is given relative to an item, so the item's left edge is taken off the point
  // first.
  if (!timeArea_.contains(point - QPoint(itemLeft, 0))) return;
  auto* editor = Host()->FindChildByName2<STimeEditCtrl>("edit_time");
  if (!editor || !hasTime_ || !hasTime_(t) || !editor->parentWidget()) return;
  // The first visible item partly scrolled out, or an editor past the right edge: nothing.
  if (itemLeft < 0) return;
  // Centres the editor on the item: 80 wide in an item of 120, it starts 20 pixels in.
  const int x = itemLeft + (locator_.ItemWidth() - editor->width()) / 2;
  if (x + editor->width() > width()) return;
  const int bottom = timeArea_.bottom() - 5;
  // The editor belongs to another parent, so the place is worked out in the strip and then mapped
  // there.
  const QPoint at = mapTo(editor->parentWidget(), QPoint(x, bottom - editor->height()));
  editor->SetTimeText(adapter_->At(t).time);
  editor->move(at);
  editor->show();
  editor->raise();
  editor->FocusFirst();
  // Posted, so the owner pauses the video after this click has been handled.
  if (owner_ != 0) platform::bus::PostMessage(owner_, kTimeEditorOpenedMessage, 0, 0);
}

void SMyListViewH::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Press(event->position().toPoint().x());
  event->accept();
}

void SMyListViewH::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) DoubleClick(event->position().toPoint());
  event->accept();
}

bool SMyListViewH::eventFilter(QObject* watched, QEvent* event) {
  auto* panel = dynamic_cast<platform::ui::ItemPanel*>(watched);
  if (panel && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The point is relative to the panel, while Press and DoubleClick expect strip coordinates.
    const QPoint point = panel->mapTo(this, mouse->position().toPoint());
    if (mouse->button() == Qt::LeftButton) {
      if (event->type() == QEvent::MouseButtonPress) Press(point.x());
      else DoubleClick(point);
    }
  }
  return Element::eventFilter(watched, event);
}
