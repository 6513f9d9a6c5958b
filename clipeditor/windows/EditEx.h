// CEditEx ("editex"), the in-place edit of the time line and the lists: Enter and Escape go to
// its key target (else the nearest ancestor that takes them), the loss of the focus to its focus
// target when one is set.
#pragma once

#include <QString>

#include "platform/ui/controls.h"

class CEditEx;

class IEditExTarget {
 public:
  // The keys reported, as the window keys' numbers.
  static constexpr int kEnter = 13;
  static constexpr int kEscape = 27;
  virtual ~IEditExTarget() = default;
  virtual void OnEditExKey(CEditEx& edit, int key) = 0;
  virtual void OnEditExFocusLost(CEditEx& /*edit*/) {}
};

class CEditEx : public platform::ui::Edit {
 public:
  CEditEx();
  void SetKeyTarget(IEditExTarget* target) { keyTarget_ = target; }
  void SetFocusTarget(IEditExTarget* target) { focusTarget_ = target; }
  // Shows the edit with `text`, takes the focus and selects the text.
  void BeginEdit(const QString& text);
  // Whether a point of the top-level window lies inside the shown edit.
  bool ContainsWindowPoint(QPoint windowPoint) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  IEditExTarget* KeyTarget() const;
  IEditExTarget* keyTarget_ = nullptr;
  IEditExTarget* focusTarget_ = nullptr;
};
