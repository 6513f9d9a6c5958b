/*
 * Shows an IPv4 address as four sibling edit fields and moves the focus along them while the
 * address is typed. FilterInput in each field passes typed text through FilterIpFieldInput, which
 * decides what is inserted and whether the focus goes on. When a field loses the focus,
 * eventFilter writes the clamped text back. The surrounding control keeps no copy of the address:
 * its getters and setters read and write the four fields directly.
 */
#include "IPAddressCtrl.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include "platform/ui/factory.h"

using namespace platform::ui;

namespace recordwindow {

constexpr int kFieldDigits = 3;

// Works on the text that stays in the field plus the typed text. With "19" in the field, typing
// "2" fills it and sets next. Pasting "12.5" into an empty field inserts "12", sets next at the
// dot and drops the "5".
IpFieldInput FilterIpFieldInput(const QString& current, const QString& typed) {
  IpFieldInput out;
  int room = kFieldDigits - static_cast<int>(current.size());
  for (QChar c : typed) {
    if (c == QLatin1Char('.')) {
      // In a field still empty the "." is the one after a full field that already moved on.
      out.next = !(current.isEmpty() && out.insert.isEmpty());
      break;  // what follows belongs to the next field
    }
    // The test below 128 keeps out decimal digits of other scripts, which isDigit accepts too.
    // Room may be zero or negative when the field is already full, and then nothing is added.
    if (c.isDigit() && c.unicode() < 128 && room > 0) {
      out.insert += c;
      --room;
    }
  }
  if (current.size() + out.insert.size() >= kFieldDigits) out.next = true;
  return out;
}

// Text that is no number, such as an empty field, comes back unchanged, and so do leading zeros:
// "007" stays, "256" becomes "255".
QString ClampIpField(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok && value > 255 ? QStringLiteral("255") : text;
}

std::uint8_t IpFieldValue(const QString& text) {
  return static_cast<std::uint8_t>(text.toUInt() & 0xffu);
}

}  // namespace recordwindow

SEditIP::SEditIP() {
  SetClassName("ipedit");
  for (const auto& [name, value] : {std::pair{"margin", "0"}, {"number", "1"}, {"transparent", "1"},
                                    {"align", "center"}, {"maxBuf", "3"}, {"mouseRelay", "1"}})
    SetAttribute(name, value);
  if (QLineEdit* line = LineEdit()) {
    // No input method in an address field.
    line->setAttribute(Qt::WA_InputMethodEnabled, false);
    line->installEventFilter(this);
  }
}

QString SEditIP::FilterInput(const QString& text) {
  const QLineEdit* line = LineEdit();
  QString current = line ? line->text() : GetWindowText();
  // Typing replaces the selection, so it must not count against the three digits: with "192" fully
  // selected, "5" starts a new number instead of finding a full field.
  if (line && line->hasSelectedText()) current.remove(line->selectionStart(), line->selectedText().size());
  const recordwindow::IpFieldInput in = recordwindow::FilterIpFieldInput(current, text);
  // The focus moves once the text is in.
  if (in.next) QTimer::singleShot(0, this, [this] { FocusNext(); });
  return in.insert;
}

bool SEditIP::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    const QString clamped = recordwindow::ClampIpField(GetWindowText());
    if (clamped != GetWindowText()) SetWindowText(clamped);
  }
  return Edit::eventFilter(watched, event);
}

void SEditIP::FocusNext() {
  Element* parent = ParentElement();
  if (!parent) return;
  const std::vector<Element*> siblings = parent->ChildElements();
  // Comparing i + 1 with the size avoids the unsigned wrap that size() - 1 would give on an empty
  // list. The last field finds no following ipedit and keeps the focus.
  for (std::size_t i = 0; i + 1 < siblings.size(); ++i) {
    if (siblings[i] == this && siblings[i + 1]->IsClass("ipedit")) {
      siblings[i + 1]->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

SIPAddressCtrl::SIPAddressCtrl() {
  SetClassName("ipctrl");
  for (auto& field : fields_) {
    field = new SEditIP;
    field->setParent(this);
    field->show();
  }
}

bool SIPAddressCtrl::IsBlank() const {
  for (const SEditIP* f : fields_)
    if (!f->GetWindowText().isEmpty()) return false;
  return true;
}

void SIPAddressCtrl::ClearAddress() {
  for (SEditIP* f : fields_) f->Clear();
}

std::array<std::uint8_t, 4> SIPAddressCtrl::GetAddress() const {
  std::array<std::uint8_t, 4> bytes{};
  for (int i = 0; i < 4; ++i) bytes[i] = fields_[i]->GetValue();
  return bytes;
}

std::uint32_t SIPAddressCtrl::GetPackedAddress() const {
  const auto b = GetAddress();
  return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
}

void SIPAddressCtrl::SetAddress(const std::array<std::uint8_t, 4>& bytes) {
  for (int i = 0; i < 4; ++i) fields_[i]->SetValue(bytes[i]);
}

void SIPAddressCtrl::SetAddress(std::uint32_t packed) {
  SetAddress({static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8),
              static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 24)});
}

QString SIPAddressCtrl::GetAddressText() const {
  QStringList parts;
  for (const SEditIP* f : fields_) parts << f->GetWindowText();
  return parts.join(QLatin1Char('.'));
}

std::array<std::wstring, 4> SIPAddressCtrl::FieldTexts() const {
  std::array<std::wstring, 4> texts;
  for (int i = 0; i < 4; ++i) texts[i] = fields_[i]->GetWindowText().toStdWString();
  return texts;
}

void SIPAddressCtrl::resizeEvent(QResizeEvent* event) {
  Element::resizeEvent(event);
  const int w = FieldWidth();
  // The gaps of 2 pixels use up the 6 that FieldWidth takes off: at width 150 the fields are 36
  // wide and start at 0, 38, 76 and 114.
  for (int k = 0; k < 4; ++k) fields_[k]->Move(QRect(k * (w + 2), 0, w, height()));
}

void SIPAddressCtrl::OnPaint(QPainter& painter) {
  Element::OnPaint(painter);
  const int w = FieldWidth();
  for (int k = 0; k < 3; ++k)
    painter.fillRect(QRect(w + k * (w + 2), (height() - 2) / 2, 3, 3), QColor(0x99, 0x99, 0x99));
}

void RegisterIPAddressControl() {
  WindowFactory::Instance().Register<SIPAddressCtrl>("ipctrl", "window");
}
