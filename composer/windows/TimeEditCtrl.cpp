/*
 * Takes a time as three small number fields and keeps each text valid while it is typed. Typed
 * characters pass through FilterInput, which sets the text itself and may move the focus to the
 * next field; leaving a field can rewrite its text once more. The control fills fields_ in
 * OnCreated, and its methods test the pointers, so calls before that find no field to change. Both
 * classes filter the events of the same line edits: the field for its own focus, the control for
 * Enter and for focus that leaves it altogether.
 */
#include "TimeEditCtrl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <pugixml.hpp>

#include "platform/bus/window.h"
#include "platform/ui/host.h"

namespace {

// The fixed description of each field.
constexpr char kFieldXml[] =
    R"(<timeedit margin="0" number="1" transparent="1" font="face:宋体" align="center" maxBuf="2" mouseRelay="1"/>)";

constexpr platform::bus::MessageId kCommitMessage = 1025;  // WM_USER + 1

}  // namespace

STimeEdit::STimeEdit() {
  SetClassName("timeedit");
  LineEdit()->installEventFilter(this);
}

std::uint8_t STimeEdit::GetNumber() const { return composer::FieldNumber(GetWindowText().toStdWString()); }

std::wstring STimeEdit::GetTwoDigitText() const {
  return composer::FieldTwoDigitText(GetWindowText().toStdWString());
}

void STimeEdit::SetNumber(unsigned n) {
  SetWindowText(QString::fromStdWString(composer::FieldTextOf(n)));
}

QString STimeEdit::FilterInput(const QString& text) {
  QLineEdit* line = LineEdit();
  QString current = line->text();
  // The selected part goes first, so a typed character replaces it: with "05" fully selected, a 7
  // is judged against an empty text.
  if (line->hasSelectedText()) current.remove(line->selectionStart(), line->selectedText().size());
  for (QChar c : text) {
    const composer::TypedChar typed = composer::TypeTimeChar(current.toStdWString(), c.unicode(), max_);
    if (!typed.taken) continue;
    current = QString::fromStdWString(typed.text);
    SetWindowText(current);
    if (typed.moveOn) {
      FocusNextField();
      // The focus has moved on, so the rest of a longer input is dropped, not carried into the
      // next field.
      break;
    }
  }
  return {};  // the text is set above
}

void STimeEdit::FocusNextField() {
  const std::vector<Element*> siblings = ParentElement() ? ParentElement()->ChildElements()
                                                         : std::vector<Element*>{};
  // Written as n + 1 < size() because the size is unsigned: with no siblings, size() - 1 would
  // wrap to a huge number. The last child has no successor and is never tested.
  for (std::size_t n = 0; n + 1 < siblings.size(); ++n) {
    if (siblings[n] != this) continue;
    if (auto* next = dynamic_cast<STimeEdit*>(siblings[n + 1])) {
      next->LineEdit()->setFocus(Qt::TabFocusReason);
      // With the whole text selected, the next typed character overwrites it in FilterInput.
      next->LineEdit()->selectAll();
    }
    return;
  }
}

bool STimeEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LineEdit()) {
    if (event->type() == QEvent::FocusIn) {
      // No input-method composition while a field has the focus.
      LineEdit()->setAttribute(Qt::WA_InputMethodEnabled, false);
    } else if (event->type() == QEvent::FocusOut) {
      LineEdit()->setAttribute(Qt::WA_InputMethodEnabled, true);
      const std::wstring text = GetWindowText().toStdWString();
      const std::wstring shown = composer::FieldTextOnLeave(text, max_);
      if (shown != text) SetWindowText(QString::fromStdWString(shown));
    }
  }
  return Edit::eventFilter(watched, event);
}

STimeEditCtrl::STimeEditCtrl() { SetClassName("timeeditctrl"); }

void STimeEditCtrl::OnCreated() {
  pugi::xml_document doc;
  pugi::xml_node holder = doc.append_child("fields");
  for (int n = 0; n < 3; ++n) {
    pugi::xml_document field;
    field.load_string(kFieldXml);
    // append_copy copies the node with its attributes, which is needed because the field document
    // is destroyed at the end of each pass.
    holder.append_copy(field.first_child());
  }
  InitChildrenFromXml(holder);
  int n = 0;
  for (Element* child : ChildElements()) {
    auto* field = dynamic_cast<STimeEdit*>(child);
    // The n == 3 test keeps the writes inside fields_.
    if (!field || n == 3) continue;
    field->LineEdit()->installEventFilter(this);
    fields_[n++] = field;
  }
  // Only the hours get their own limit; the other two keep the default of max_.
  if (fields_[0]) fields_[0]->SetMax(composer::kHoursMax);
}

composer::TimeFields STimeEditCtrl::Fields() const {
  composer::TimeFields fields;
  for (int n = 0; n < 3; ++n)
    if (fields_[n]) fields[n] = fields_[n]->GetWindowText().toStdWString();
  return fields;
}

void STimeEditCtrl::SetFields(const composer::TimeFields& fields) {
  for (int n = 0; n < 3; ++n)
    if (fields_[n]) fields_[n]->SetWindowText(QString::fromStdWString(fields[n]));
}

void STimeEditCtrl::GetParts(std::uint8_t& hours, std::uint8_t& minutes, std::uint8_t& seconds) const {
  const composer::TimeFields fields = Fields();
  hours = composer::FieldNumber(fields[0]);
  minutes = composer::FieldNumber(fields[1]);
  seconds = composer::FieldNumber(fields[2]);
}

void STimeEditCtrl::SetParts(unsigned hours, unsigned minutes, unsigned seconds) {
  SetFields({composer::FieldTextOf(hours), composer::FieldTextOf(minutes),
             composer::FieldTextOf(seconds)});
}

void STimeEditCtrl::SetTimeText(const std::wstring& text) {
  composer::TimeFields fields = Fields();
  if (composer::SplitTimeText(text, fields)) SetFields(fields);
}

void STimeEditCtrl::Clear() {
  for (STimeEdit* field : fields_)
    if (field) field->Clear();
}

// Looks at the texts, not the numbers: a field that shows "00" counts as filled.
bool STimeEditCtrl::IsEmpty() const {
  for (const std::wstring& text : Fields())
    if (!text.empty()) return false;
  return true;
}

void STimeEditCtrl::FocusFirst() {
  if (!fields_[0]) return;
  fields_[0]->LineEdit()->setFocus(Qt::OtherFocusReason);
  fields_[0]->LineEdit()->selectAll();
}

void STimeEditCtrl::resizeEvent(QResizeEvent* event) {
  Element::resizeEvent(event);
  const int w = FieldWidth();
  // The 4 that FieldWidth takes off are two gaps of 2 pixels. At a width of 200 each field gets
  // 65, they start at 0, 67 and 134, and one pixel is left over at the right.
  for (int n = 0; n < 3; ++n)
    if (fields_[n]) fields_[n]->setGeometry(n * (w + 2), 0, w, height());
}

void STimeEditCtrl::OnPaint(QPainter& painter) {
  Element::OnPaint(painter);
  const int w = FieldWidth();
  for (int left : {w, 2 * w + 2})
    painter.drawText(QRect(left, 0, 4, height()), Qt::AlignCenter | Qt::TextSingleLine, ":");
}

bool STimeEditCtrl::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Taken here: the window's own Enter (a mark) must not follow.
      if (Host()) platform::bus::SendMessage(Host()->Hwnd(), kCommitMessage, 0, 0);
      return true;
    }
  } else if (event->type() == QEvent::FocusOut) {
    // Qt has already set the new focus widget when FocusOut arrives. A move between the fields
    // therefore finds a descendant and the control stays; null, as when the application loses the
    // focus, hides it.
    QWidget* now = QApplication::focusWidget();
    if (!now || !isAncestorOf(now)) hide();
  }
  return Element::eventFilter(watched, event);
}
