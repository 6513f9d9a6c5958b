/*
 * Translates Qt event types, buttons, modifiers, keys and window states into the message numbers
 * and parameter words of Windows. The functions are lookups that keep no state, so the caller
 * combines them: MessageForQtEvent picks the message, and the others build the wParam values that
 * go with it. What has no counterpart in the tables comes out as WM_NULL for a message and as 0
 * for a key.
 */
#include "platform/bus/qt_events.h"

namespace platform::bus {
namespace {

// Press, release and double click each pass their own three numbers, so the choice by button is
// made in one place. Side buttons and Qt::NoButton give WM_NULL.
MessageId ButtonMessage(Qt::MouseButton button, MessageId left, MessageId right, MessageId middle) {
  switch (button) {
    case Qt::LeftButton: return left;
    case Qt::RightButton: return right;
    case Qt::MiddleButton: return middle;
    default: return WM_NULL;
  }
}

}  // namespace

// `button` matters only for press, release and double click. Some Qt events share one number, so
// the caller has to add what tells them apart: Show and Hide both give WM_SHOWWINDOW, and
// WindowActivate and WindowDeactivate both give WM_ACTIVATE.
MessageId MessageForQtEvent(QEvent::Type type, Qt::MouseButton button) {
  switch (type) {
    case QEvent::MouseMove: return WM_MOUSEMOVE;
    case QEvent::MouseButtonPress:
      return ButtonMessage(button, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN);
    case QEvent::MouseButtonRelease:
      return ButtonMessage(button, WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP);
    case QEvent::MouseButtonDblClick:
      return ButtonMessage(button, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK);
    case QEvent::Wheel: return WM_MOUSEWHEEL;
    case QEvent::Leave: return WM_MOUSELEAVE;
    case QEvent::KeyPress: return WM_KEYDOWN;
    case QEvent::KeyRelease: return WM_KEYUP;
    case QEvent::Resize:
    case QEvent::WindowStateChange: return WM_SIZE;
    case QEvent::Move: return WM_MOVE;
    case QEvent::Show:
    case QEvent::Hide: return WM_SHOWWINDOW;
    case QEvent::Close: return WM_CLOSE;
    case QEvent::FocusIn: return WM_SETFOCUS;
    case QEvent::FocusOut: return WM_KILLFOCUS;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate: return WM_ACTIVATE;
    case QEvent::Paint: return WM_PAINT;
    case QEvent::Timer: return WM_TIMER;
    default: return WM_NULL;
  }
}

WParam MouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  WParam state = 0;
  if (buttons & Qt::LeftButton) state |= MK_LBUTTON;
  if (buttons & Qt::RightButton) state |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) state |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) state |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) state |= MK_CONTROL;
  return state;
}

WParam WheelWParam(int angleDeltaY, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  // Qt's angle delta is in eighths of a degree, 120 per notch, as Windows' wheel delta.
  const auto delta = static_cast<std::uint16_t>(static_cast<std::int16_t>(angleDeltaY));
  // The delta fills the high word and the key state the low one. Passing through 16 unsigned bits
  // keeps the sign of a negative delta from spreading upwards: -120 becomes 0xFF88, and with only
  // the left button held (MK_LBUTTON is 1) the result is 0xFF880001.
  return (static_cast<WParam>(delta) << 16) | (MouseKeyState(buttons, modifiers) & 0xFFFF);
}

WParam VirtualKey(int qtKey) {
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
    return static_cast<WParam>(qtKey);  // Qt uses the ASCII codes, as the virtual keys do
  // The function keys are consecutive on both sides, so the offset carries over: Key_F5 is 4 past
  // Key_F1 and gives VK_F1 + 4.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
    return VK_F1 + static_cast<WParam>(qtKey - Qt::Key_F1);
  switch (qtKey) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
  }
}

// Qt's states are flags that can be set together. A maximized window that is then minimized can
// carry both and has to report SIZE_MINIMIZED, so that test comes first. Full screen alone counts
// as restored.
WParam SizeType(Qt::WindowStates states) {
  if (states & Qt::WindowMinimized) return SIZE_MINIMIZED;
  if (states & Qt::WindowMaximized) return SIZE_MAXIMIZED;
  return SIZE_RESTORED;
}

}  // namespace platform::bus
