/*
 * Turns a line edit into an in-place editor that leaves the outcome to others. A filter on the
 * inner line edit swallows Enter and Escape and reports them to a target, which decides what
 * becomes of the text; other keys pass through.
 */
#include "EditEx.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

CEditEx::CEditEx() {
  SetClassName("editex");
  LineEdit()->installEventFilter(this);
}

void CEditEx::BeginEdit(const QString& text) {
  SetWindowText(text);
  show();
  raise();
  LineEdit()->setFocus(Qt::OtherFocusReason);
  LineEdit()->selectAll();
}

bool CEditEx::ContainsWindowPoint(QPoint windowPoint) const {
  return isVisible() && rect().contains(mapFrom(window(), windowPoint));
}

// A target set explicitly wins. Otherwise the parents are searched again for each key, so nothing
// is cached that a reparenting could make stale.
IEditExTarget* CEditEx::KeyTarget() const {
  if (keyTarget_) return keyTarget_;
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* target = dynamic_cast<IEditExTarget*>(w)) return target;
  return nullptr;
}

bool CEditEx::eventFilter(QObject* watched, QEvent* event) {
  if (watched != LineEdit()) return false;
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const int code = key == Qt::Key_Return || key == Qt::Key_Enter ? IEditExTarget::kEnter
                     : key == Qt::Key_Escape                       ? IEditExTarget::kEscape
                                                                   : 0;
    if (!code) return false;
    // The key ends the edit here: it must not also reach the window (a dialog would close).
    if (IEditExTarget* target = KeyTarget()) target->OnEditExKey(*this, code);
    return true;
  }
  // This only reports; the line edit still handles its own focus loss.
  if (event->type() == QEvent::FocusOut && focusTarget_) focusTarget_->OnEditExFocusLost(*this);
  return false;
}
