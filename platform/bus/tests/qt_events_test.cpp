/*
 * Checks how Qt events turn into Windows-style messages, with no window or event loop involved:
 * the functions get plain Qt values and their return values are compared. The first test covers
 * which message is chosen. The second pins the message numbers at compile time, then checks how
 * points, buttons, keys and window states are packed into parameters.
 */
#include "platform/bus/qt_events.h"

#include <gtest/gtest.h>

namespace platform::bus {
namespace {

TEST(QtEvents, EventsBecomeTheirWindowMessages) {
  // The button matters for press, release and double-click rows; the others pass NoButton. WM_NULL
  // marks input that has no message here, such as the back button.
  struct Case {
    QEvent::Type type;
    Qt::MouseButton button;
    MessageId message;
  } cases[] = {
      {QEvent::MouseButtonPress, Qt::LeftButton, WM_LBUTTONDOWN},
      {QEvent::MouseButtonRelease, Qt::RightButton, WM_RBUTTONUP},
      {QEvent::MouseButtonDblClick, Qt::LeftButton, WM_LBUTTONDBLCLK},
      {QEvent::MouseButtonPress, Qt::BackButton, WM_NULL},
      {QEvent::MouseMove, Qt::NoButton, WM_MOUSEMOVE},
      {QEvent::Wheel, Qt::NoButton, WM_MOUSEWHEEL},
      {QEvent::KeyPress, Qt::NoButton, WM_KEYDOWN},
      {QEvent::Resize, Qt::NoButton, WM_SIZE},
      {QEvent::WindowStateChange, Qt::NoButton, WM_SIZE},
      {QEvent::Show, Qt::NoButton, WM_SHOWWINDOW},
      {QEvent::Hide, Qt::NoButton, WM_SHOWWINDOW},
      {QEvent::Close, Qt::NoButton, WM_CLOSE},
      {QEvent::Timer, Qt::NoButton, WM_TIMER},
      {QEvent::DragEnter, Qt::NoButton, WM_NULL},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageForQtEvent(c.type, c.button), c.message) << c.type;
}

TEST(QtEvents, ParametersArePackedAsOnWindows) {
  // Other programs send these numbers: they keep their Windows values.
  static_assert(WM_CLOSE == 0x0010 && WM_QUIT == 0x0012 && WM_SHOWWINDOW == 0x0018);
  static_assert(WM_COPYDATA == 0x004A && WM_TIMER == 0x0113 && WM_USER == 0x0400);
  static_assert(WM_SIZE == 0x0005 && WM_COMMAND == 0x0111 && WM_SYSCOMMAND == 0x0112);
  static_assert(WM_KEYDOWN == 0x0100 && WM_LBUTTONDOWN == 0x0201 && WM_MOUSEWHEEL == 0x020A);
  static_assert(kMsgUploadProgress == 0x1403 && kMsgUploadComplete == 0x1404);
  static_assert(kMsgCourseItemCommand == 0x1409 && kMsgCloseTool == 0x1410);
  static_assert(kMsgFirstShow == 0x1411 && kMsgRecordBack == 0x1412 && kMsgRecordClose == 0x1413);
  // Both halves are read back as signed 16-bit values: -5 is stored as 0xFFFB, which an unsigned
  // read would return as 65531.
  const LParam point = MakeLParam(-5, 300);
  EXPECT_EQ(LowWord(point), -5);
  EXPECT_EQ(HighWord(point), 300);
  EXPECT_EQ(MouseKeyState(Qt::LeftButton | Qt::MiddleButton, Qt::ControlModifier),
            MK_LBUTTON | MK_MBUTTON | MK_CONTROL);
  // The wheel delta goes in the high word and the key state in the low word, so a negative delta
  // must not disturb MK_SHIFT.
  const WParam wheel = WheelWParam(-120, Qt::NoButton, Qt::ShiftModifier);
  EXPECT_EQ(HighWord(static_cast<LParam>(wheel)), -120);
  EXPECT_EQ(wheel & 0xFFFF, MK_SHIFT);
  EXPECT_EQ(VirtualKey(Qt::Key_A), 0x41u);
  EXPECT_EQ(VirtualKey(Qt::Key_7), 0x37u);
  EXPECT_EQ(VirtualKey(Qt::Key_F9), 0x78u);
  EXPECT_EQ(VirtualKey(Qt::Key_Escape), VK_ESCAPE);
  EXPECT_EQ(VirtualKey(Qt::Key_Enter), VK_RETURN);
  EXPECT_EQ(VirtualKey(Qt::Key_Launch0), 0u);
  EXPECT_EQ(SizeType(Qt::WindowMaximized), SIZE_MAXIMIZED);
  // With both flags set, minimized wins over maximized.
  EXPECT_EQ(SizeType(Qt::WindowMinimized | Qt::WindowMaximized), SIZE_MINIMIZED);
  EXPECT_EQ(SizeType(Qt::WindowNoState), SIZE_RESTORED);
}

}  // namespace
}  // namespace platform::bus
