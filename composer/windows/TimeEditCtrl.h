// The in-place time editor: STimeEditCtrl ("timeeditctrl") holds three STimeEdit number fields
// ("timeedit": hours, minutes, seconds) with drawn colons between them. Enter sends 1025 to the
// host; losing the focus to anything outside the control hides it.
#pragma once

#include <cstdint>

#include "TimeFieldInput.h"
#include "platform/ui/controls.h"

class STimeEdit : public platform::ui::Edit {
 public:
  STimeEdit();
  void SetMax(int max) { max_ = max; }
  std::uint8_t GetNumber() const;
  std::wstring GetTwoDigitText() const;
  void SetNumber(unsigned n);
  void Clear() { SetNumber(0); }
  // Each typed character goes through TypeTimeChar; the field sets its text itself.
  QString FilterInput(const QString& text) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FocusNextField();
  int max_ = composer::kMinutesMax;
};

class STimeEditCtrl : public platform::ui::Element {
 public:
  STimeEditCtrl();
  void OnCreated() override;

  std::int64_t GetSeconds() const { return composer::FieldsSeconds(Fields()); }
  void GetParts(std::uint8_t& hours, std::uint8_t& minutes, std::uint8_t& seconds) const;
  std::wstring GetTimeText() const { return composer::FieldsTimeText(Fields()); }
  void SetParts(unsigned hours, unsigned minutes, unsigned seconds);
  void SetPacked(std::uint32_t value) { SetFields(composer::FieldsOfPacked(value)); }
  // Only a text of exactly three parts changes the fields.
  void SetTimeText(const std::wstring& text);
  void Clear();
  bool IsEmpty() const;
  // The hours field takes the focus.
  void FocusFirst();

 protected:
  void OnPaint(QPainter& painter) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  composer::TimeFields Fields() const;
  void SetFields(const composer::TimeFields& fields);
  int FieldWidth() const { return (width() - 4) / 3; }

  STimeEdit* fields_[3] = {nullptr, nullptr, nullptr};
};
