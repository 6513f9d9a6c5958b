// The console's list, check box and edit controls: a list box whose items carry a check box,
// a check box with a partly-selected state, an edit that refuses the characters course and
// teacher names must not hold, and a text that opens its web address when clicked.
#pragma once

#include "platform/bus/window.h"
#include "platform/ui/controls.h"

#include <functional>
#include <vector>

// The check states of a list's items, in item order.
class CheckList {
 public:
  void Append() { states_.push_back(0); }
  void Clear() { states_.clear(); }
  int Count() const { return static_cast<int>(states_.size()); }
  bool Set(int index, int state);  // false (nothing changes) outside the list
  int Get(int index) const;        // -1 outside the list
  void SetAll(int state);
  bool IsAllChecked() const;   // also for an empty list
  bool IsPartChecked() const;  // some but not all
  void Toggle(int index);      // 0 becomes 1, anything else 0

 private:
  std::vector<int> states_;
};

class SListBoxWithCheckbox : public platform::ui::ListBox {
 public:
  // Sent to the notify window before a toggle by the mouse (wParam 0, lParam the item).
  static constexpr platform::bus::MessageId kToggleMessage = platform::bus::WM_USER + 85;

  SListBoxWithCheckbox();
  bool SetAttribute(const QString& name, const QString& value) override;
  int AddString(const QString& text, int icon = -1, qintptr data = 0);
  void SetCheck(int index, int state);
  int GetCheck(int index) const { return checks_.Get(index); }
  void SetAllCheck(int state);
  int IsAllChecked() const { return checks_.IsAllChecked() ? 1 : 0; }
  bool IsPartChecked() const { return checks_.IsPartChecked(); }
  void DeleteAll();
  void SetNotifyWnd(platform::bus::WindowId window) { notify_ = window; }

 protected:
  void DrawItem(QPainter& painter, const QRect& rect, int index) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  CheckList checks_;
  bool checkBox_ = false;
  const platform::ui::Skin* checkSkin_ = nullptr;
  platform::bus::WindowId notify_ = 0;
};

// The skin frame of a select-all box: 8-11 while partly selected, else 0-3 unchecked and 4-7
// checked (normal, hover, pushed, disabled; disabled over pushed over hover).
int PartSelectFrame(bool partSelected, bool checked, bool hover, bool pushed, bool disabled);

class SCheckBox_PartSelect : public platform::ui::Check {
 public:
  SCheckBox_PartSelect();
  void SetCheckState(bool partSelected);

 protected:
  int SkinFrame() const override;

 private:
  bool partSelected_ = false;
};

// The 15 characters a path edit refuses.
bool IsPathEditForbidden(QChar c);
// `text` without them; `refused` tells whether any were taken out.
QString FilterPathText(const QString& text, bool* refused);

class SPathEdit : public platform::ui::Edit {
 public:
  // `warn` runs each time entered text loses characters: the program's own warning (each
  // program registers the tag with its own).
  explicit SPathEdit(std::function<void()> warn = {});
  // Typed, pasted, dropped and input-method text all pass here; refusing any character warns.
  QString FilterInput(const QString& text) override;

 private:
  std::function<void()> warn_;
};

// Where a text of `textSize` is drawn inside `drawRect` by the alignment flags.
QRect LinkTextRect(const QRect& drawRect, QSize textSize, int alignFlags);

class SEditLink : public platform::ui::Element {
 public:
  SEditLink();
  bool SetAttribute(const QString& name, const QString& value) override;
  const QString& Target() const { return href_; }
  QRect TextRect() const;

 protected:
  void OnPaint(QPainter& painter) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString href_;
  bool overText_ = false;
};
