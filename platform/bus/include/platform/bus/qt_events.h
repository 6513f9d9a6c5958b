// Which Qt events the UI kit turns into which window messages, so the kit and the programs'
// message maps agree. Qt Core only (event types, keys, buttons); the kit reads positions and
// sizes from the Qt Gui event and packs them as the table says.
//
// | Qt event                           | message                      | wParam             | lParam                      |
// |------------------------------------|------------------------------|--------------------|-----------------------------|
// | MouseMove                          | WM_MOUSEMOVE                 | MouseKeyState      | MakeLParam(x, y), client px |
// | MouseButtonPress (left/right/mid)  | WM_LBUTTONDOWN / R / M       | MouseKeyState      | MakeLParam(x, y)            |
// | MouseButtonRelease                 | WM_LBUTTONUP / R / M         | MouseKeyState      | MakeLParam(x, y)            |
// | MouseButtonDblClick                | WM_LBUTTONDBLCLK / R / M     | MouseKeyState      | MakeLParam(x, y)            |
// | Wheel                              | WM_MOUSEWHEEL                | WheelWParam        | MakeLParam(x, y), screen px |
// | Leave                              | WM_MOUSELEAVE                | 0                  | 0                           |
// | (the mouse rests 400 ms; the kit's | WM_MOUSEHOVER                | MouseKeyState      | MakeLParam(x, y)            |
// |  own timer, no Qt event)           |                              |                    |                             |
// | KeyPress                           | WM_KEYDOWN, then WM_CHAR for | VirtualKey / the   | 1 (repeat count)            |
// |                                    | each UTF-16 unit of text()   | character          |                             |
// | KeyRelease                         | WM_KEYUP                     | VirtualKey         | 1                           |
// | Resize, WindowStateChange          | WM_SIZE                      | SizeType           | MakeLParam(width, height)   |
// | Move                               | WM_MOVE                      | 0                  | MakeLParam(x, y), screen px |
// | Show / Hide                        | WM_SHOWWINDOW                | 1 / 0              | 0                           |
// | Close                              | WM_CLOSE (the kit accepts    | 0                  | 0                           |
// |                                    | the close only by its map)   |                    |                             |
// | FocusIn / FocusOut                 | WM_SETFOCUS / WM_KILLFOCUS   | 0                  | 0                           |
// | WindowActivate / WindowDeactivate  | WM_ACTIVATE                  | WA_ACTIVE/INACTIVE | 0                           |
// | Paint                              | WM_PAINT                     | 0                  | 0                           |
// | Timer                              | WM_TIMER (Window::SetTimer)  | the timer id       | 0                           |
#pragma once

#include <QEvent>
#include <Qt>

#include "platform/bus/messages.h"

namespace platform::bus {

// The message for a Qt event, WM_NULL for events that are not window messages. `button` picks
// the message of mouse button events (Qt::LeftButton, RightButton, MiddleButton).
MessageId MessageForQtEvent(QEvent::Type type, Qt::MouseButton button = Qt::NoButton);

// wParam of mouse messages: MK_* flags of the buttons held and of Shift and Ctrl.
WParam MouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

// wParam of WM_MOUSEWHEEL: the delta (120 per notch, positive away from the user) in the high
// word, MouseKeyState in the low word.
WParam WheelWParam(int angleDeltaY, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

// The virtual-key code (VK_*, '0'-'9', 'A'-'Z') for a Qt::Key; 0 for keys without one.
WParam VirtualKey(int qtKey);

// wParam of WM_SIZE for a window in these states.
WParam SizeType(Qt::WindowStates states);

}  // namespace platform::bus
