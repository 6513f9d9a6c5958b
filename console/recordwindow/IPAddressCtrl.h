// `ipctrl`: the IPv4 address control of the typed-address dialog, four `ipedit` fields side by
// side with grey dots between them. A field takes digits only (at most three); "." or a third
// digit moves on to the next field ("." in an empty field does not: the third digit before it
// moved on already, so "192.168.1.10" types as it reads); a value above 255 becomes 255 when the field loses the focus;
// no input method works in a field.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <QString>

#include "platform/ui/controls.h"

namespace recordwindow {

struct IpFieldInput {
  QString insert;       // what goes into the field
  bool next = false;    // the focus moves on to the next field
};
// The field rules for text being typed into a field that holds `current`.
IpFieldInput FilterIpFieldInput(const QString& current, const QString& typed);
// The text a field keeps when it loses the focus: a value above 255 becomes "255".
QString ClampIpField(const QString& text);
// The field's number kept in a byte (its low 8 bits); an empty field reads 0.
std::uint8_t IpFieldValue(const QString& text);

}  // namespace recordwindow

class SEditIP : public platform::ui::Edit {
 public:
  SEditIP();
  QString FilterInput(const QString& text) override;
  std::uint8_t GetValue() const { return recordwindow::IpFieldValue(GetWindowText()); }
  void SetValue(std::uint8_t value) { SetWindowText(QString::number(value)); }
  void Clear() { SetWindowText(QString()); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FocusNext();
};

class SIPAddressCtrl : public platform::ui::Element {
 public:
  SIPAddressCtrl();

  bool IsBlank() const;
  void ClearAddress();
  // The four values (first field first), and the same packed with the first in the lowest byte.
  std::array<std::uint8_t, 4> GetAddress() const;
  std::uint32_t GetPackedAddress() const;
  void SetAddress(const std::array<std::uint8_t, 4>& bytes);
  void SetAddress(std::uint32_t packed);
  // The fields' texts joined by ".", as typed.
  QString GetAddressText() const;
  std::array<std::wstring, 4> FieldTexts() const;
  SEditIP* Field(int index) const { return fields_[index]; }

 protected:
  void OnPaint(QPainter& painter) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int FieldWidth() const { return (width() - 6) / 4; }

  std::array<SEditIP*, 4> fields_{};
};

// Registers `ipctrl` with the window factory (before the first layout that uses it loads).
void RegisterIPAddressControl();
