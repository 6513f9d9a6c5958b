/*
 * Adds check states to a list box, a third look to a check box, character filtering to an edit,
 * and a clickable address to a text. The list box keeps its states in a CheckList beside the base
 * class's items; the two are matched by index, so they must grow and empty together. The link text
 * computes one rectangle for both drawing and mouse tests, and a left release inside it hands the
 * address to OpenLink. The check box and the edit leave their decisions to free functions that
 * hold no control state.
 */
#include "controls/list_controls.h"

#include "controls/link_open.h"

#include "platform/ui/skin.h"
#include "platform/ui/theme.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

using namespace platform::ui;

// ---- check list ----

bool CheckList::Set(int index, int state) {
  if (index < 0 || index >= Count()) return false;
  states_[index] = state;
  return true;
}

int CheckList::Get(int index) const {
  return (index < 0 || index >= Count()) ? -1 : states_[index];
}

void CheckList::SetAll(int state) { std::fill(states_.begin(), states_.end(), state); }

bool CheckList::IsAllChecked() const {
  return std::all_of(states_.begin(), states_.end(), [](int s) { return s != 0; });
}

// States 1,0 give true, while 1,1 and 0,0 give false. An empty list gives false too, although
// IsAllChecked is true for it, because no item is checked.
bool CheckList::IsPartChecked() const {
  bool any = std::any_of(states_.begin(), states_.end(), [](int s) { return s != 0; });
  return any && !IsAllChecked();
}

void CheckList::Toggle(int index) {
  if (index >= 0 && index < Count()) states_[index] = states_[index] == 0 ? 1 : 0;
}

// ---- list box with check boxes ----

SListBoxWithCheckbox::SListBoxWithCheckbox() { SetClassName("listboxwithcheckbox"); }

bool SListBoxWithCheckbox::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("checkBox")) {
    auto n = ParseInt(value);
    if (!n) return false;
    checkBox_ = *n != 0;
  } else if (name == QLatin1String("skinCheckBox")) {
    checkSkin_ = Theme::Instance().FindSkin(value);
  } else {
    return ListBox::SetAttribute(name, value);
  }
  update();
  return true;
}

int SListBoxWithCheckbox::AddString(const QString& text, int icon, qintptr data) {
  // Append a state for each new item, so that the item's index also finds its check state.
  checks_.Append();
  return ListBox::AddString(text, icon, data);
}

void SListBoxWithCheckbox::SetCheck(int index, int state) {
  if (checks_.Set(index, state)) update();
}

void SListBoxWithCheckbox::SetAllCheck(int state) {
  checks_.SetAll(state);
  update();
}

void SListBoxWithCheckbox::DeleteAll() {
  checks_.Clear();
  ListBox::DeleteAll();
}

void SListBoxWithCheckbox::DrawItem(QPainter& painter, const QRect& rect, int index) {
  DrawItemBackground(painter, rect, index);
  const Item& item = GetItem(index);
  // The text starts at the item's left edge unless an icon or check box pushes it right.
  int textLeft = rect.left();
  // The icon and the check box share one place.
  auto place = [&](const Skin* skin) {
    QSize s = skin->FrameSize();
    return QRect(QPoint(rect.left() + IconX(), IconY(rect, s.height())), s);
  };
  if (const Skin* icons = IconSkin(); icons && item.icon >= 0) {
    QRect r = place(icons);
    icons->Draw(painter, r, item.icon);
    // right() is the last pixel inside the rectangle, hence the + 1; the gap is a sixth of the
    // item height. A 16-pixel icon at 10 in a 30-pixel item puts the text at 25 + 1 + 5 = 31.
    textLeft = r.right() + 1 + ItemHeight() / 6;
  }
  // Drawn after the icon, so the box lies over it and its own width decides where the text starts.
  if (checkBox_ && checkSkin_) {
    QRect r = place(checkSkin_);
    // Only state 1 draws frame 1; any other value draws frame 0.
    checkSkin_->Draw(painter, r, checks_.Get(index) == 1 ? 1 : 0);
    textLeft = r.right() + 1 + ItemHeight() / 6;
  }
  DrawItemText(painter, rect, index, textLeft);
}

void SListBoxWithCheckbox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    int index = HitTest(event->position().toPoint());
    SetHot(index);
    // The click is matched to the item and not to the box's own rectangle. The message goes out
    // before the toggle, while GetCheck still gives the old state.
    if (index >= 0 && index < checks_.Count()) {
      if (notify_) platform::bus::SendMessage(notify_, kToggleMessage, 0, index);
      checks_.Toggle(index);
      update();
    }
  }
  ListBox::mouseReleaseEvent(event);
}

// ---- partly-selected check box ----

int PartSelectFrame(bool partSelected, bool checked, bool hover, bool pushed, bool disabled) {
  // Partly selected wins over checked. A checked, hovered box gives 4 + 1 = 5; a partly selected,
  // disabled one gives 8 + 3 = 11.
  int base = partSelected ? 8 : (checked ? 4 : 0);
  if (disabled) return base + 3;
  if (pushed) return base + 2;
  if (hover) return base + 1;
  return base;
}

SCheckBox_PartSelect::SCheckBox_PartSelect() { SetClassName("check_partselect"); }

void SCheckBox_PartSelect::SetCheckState(bool partSelected) {
  // Kept apart from the checked state: only this call changes it, so the caller must clear it once
  // the selection is whole or empty.
  partSelected_ = partSelected;
  update();
}

int SCheckBox_PartSelect::SkinFrame() const {
  if (!GetSkin()) return -1;
  return PartSelectFrame(partSelected_, IsChecked(), IsHover(), IsPushed(), !isEnabled());
}

// ---- path edit ----

bool IsPathEditForbidden(QChar c) {
  static const QString kForbidden = QStringLiteral("\"#%&*+/:<=>?\\^|");
  return kForbidden.contains(c);
}

// Keeps the order of the remaining characters: "a?b" becomes "ab" and sets refused. A null refused
// is allowed.
QString FilterPathText(const QString& text, bool* refused) {
  QString kept;
  bool any = false;
  for (QChar c : text) {
    if (IsPathEditForbidden(c))
      any = true;
    else
      kept.append(c);
  }
  if (refused) *refused = any;
  return kept;
}

SPathEdit::SPathEdit(std::function<void()> warn) : warn_(std::move(warn)) {
  SetClassName("pathedit");
}

QString SPathEdit::FilterInput(const QString& text) {
  bool refused = false;
  QString kept = FilterPathText(text, &refused);
  // Warns once per call, however many characters were taken out.
  if (refused && warn_) warn_();
  return kept;
}

// ---- link text ----

QRect LinkTextRect(const QRect& drawRect, QSize textSize, int alignFlags) {
  // Without a matching flag the text sits at the left and top. A 40-pixel text in a 100-pixel
  // rectangle at 0 starts at 30 when centred and at 99 + 1 - 40 = 60 when right-aligned.
  int left = drawRect.left();
  if (alignFlags & Qt::AlignHCenter)
    left = drawRect.left() + (drawRect.width() - textSize.width()) / 2;
  else if (alignFlags & Qt::AlignRight)
    left = drawRect.right() + 1 - textSize.width();
  int top = drawRect.top();
  if (alignFlags & Qt::AlignVCenter)
    top = drawRect.top() + (drawRect.height() - textSize.height()) / 2;
  else if (alignFlags & Qt::AlignBottom)
    top = drawRect.bottom() + 1 - textSize.height();
  return QRect(QPoint(left, top), textSize);
}

SEditLink::SEditLink() { SetClassName("editlink"); }

bool SEditLink::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("href")) {
    href_ = value;
    return true;
  }
  return Element::SetAttribute(name, value);
}

QRect SEditLink::TextRect() const {
  QSize size = fontMetrics().size(Qt::TextSingleLine, text_);
  return LinkTextRect(rect().marginsRemoved(Inset()), size, TextFlags());
}

void SEditLink::OnPaint(QPainter& painter) {
  PaintBackground(painter);
  painter.setPen(TextColor());
  painter.setFont(font());
  painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text_);
}

void SEditLink::mouseMoveEvent(QMouseEvent* event) {
  bool over = TextRect().contains(event->position().toPoint());
  // Acts only when the mouse crosses the text's edge, so moves within the text cause no repaint.
  if (over != overText_) {
    overText_ = over;
    hover_ = over;
    // The element's cursor only over the text.
    QString cursorName = Attribute("cursor");
    setCursor(over && cursorName == QLatin1String("hand") ? Qt::PointingHandCursor
                                                          : Qt::ArrowCursor);
    update();
  }
}

// Accepting the press makes Qt send the matching release here; an ignored press outside the text
// goes on to the parent widget.
void SEditLink::mousePressEvent(QMouseEvent* event) {
  if (TextRect().contains(event->position().toPoint()))
    event->accept();
  else
    event->ignore();
}

void SEditLink::mouseReleaseEvent(QMouseEvent* event) {
  // The position is tested again, so dragging off the text before letting go cancels the click.
  if (event->button() != Qt::LeftButton || !TextRect().contains(event->position().toPoint()))
    return;
  if (!href_.isEmpty()) OpenLink(href_);
}
