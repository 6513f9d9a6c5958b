// Window-message numbers and parameter types. The numbers keep their Windows values, so the
// programs' message maps and the messages other programs send mean the same as there.
// No Qt here: the sending side (remote.h) uses this header inside the presentation program.
#pragma once

#include <cstdint>

namespace platform::bus {

using MessageId = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// Window handle inside one process. 0 is no window; a handle is never reused in a process, so
// a handle to a window that is gone simply fails (PostMessage false, SendMessage 0).
using WindowId = std::uint64_t;

enum class SendStatus {
  kDelivered,  // the window handled the message; `result` is its answer
  kTimedOut,   // no answer within the time limit (the window may still handle it later)
  kRefused,    // the window does not take this message from other processes, or it was too big
  kGone,       // the window went away (or was never reachable); nothing was handled
};

struct SendResult {
  SendStatus status = SendStatus::kGone;
  LResult result = 0;
  bool delivered() const { return status == SendStatus::kDelivered; }
};

// The record behind WM_COPYDATA's lParam; lpData is valid only during the call.
struct CopyDataStruct {
  std::uintptr_t dwData = 0;
  std::uint32_t cbData = 0;  // bytes at lpData (a UTF-16 text: 2 x its code units)
  const void* lpData = nullptr;
};

// Window messages of the system.
inline constexpr MessageId WM_NULL = 0x0000;
inline constexpr MessageId WM_CREATE = 0x0001;
inline constexpr MessageId WM_DESTROY = 0x0002;
inline constexpr MessageId WM_MOVE = 0x0003;
inline constexpr MessageId WM_SIZE = 0x0005;
inline constexpr MessageId WM_ACTIVATE = 0x0006;
inline constexpr MessageId WM_SETFOCUS = 0x0007;
inline constexpr MessageId WM_KILLFOCUS = 0x0008;
inline constexpr MessageId WM_PAINT = 0x000F;
inline constexpr MessageId WM_CLOSE = 0x0010;
inline constexpr MessageId WM_QUIT = 0x0012;
inline constexpr MessageId WM_SHOWWINDOW = 0x0018;
inline constexpr MessageId WM_COPYDATA = 0x004A;
inline constexpr MessageId WM_KEYDOWN = 0x0100;
inline constexpr MessageId WM_KEYUP = 0x0101;
inline constexpr MessageId WM_CHAR = 0x0102;
inline constexpr MessageId WM_INITDIALOG = 0x0110;
inline constexpr MessageId WM_COMMAND = 0x0111;
inline constexpr MessageId WM_SYSCOMMAND = 0x0112;
inline constexpr MessageId WM_TIMER = 0x0113;
inline constexpr MessageId WM_MOUSEFIRST = 0x0200;
inline constexpr MessageId WM_MOUSEMOVE = 0x0200;
inline constexpr MessageId WM_LBUTTONDOWN = 0x0201;
inline constexpr MessageId WM_LBUTTONUP = 0x0202;
inline constexpr MessageId WM_LBUTTONDBLCLK = 0x0203;
inline constexpr MessageId WM_RBUTTONDOWN = 0x0204;
inline constexpr MessageId WM_RBUTTONUP = 0x0205;
inline constexpr MessageId WM_RBUTTONDBLCLK = 0x0206;
inline constexpr MessageId WM_MBUTTONDOWN = 0x0207;
inline constexpr MessageId WM_MBUTTONUP = 0x0208;
inline constexpr MessageId WM_MBUTTONDBLCLK = 0x0209;
inline constexpr MessageId WM_MOUSEWHEEL = 0x020A;
inline constexpr MessageId WM_MOUSELAST = 0x020E;
inline constexpr MessageId WM_DEVICECHANGE = 0x0219;
inline constexpr MessageId WM_MOUSEHOVER = 0x02A1;
inline constexpr MessageId WM_MOUSELEAVE = 0x02A3;
inline constexpr MessageId WM_HOTKEY = 0x0312;
inline constexpr MessageId WM_USER = 0x0400;
inline constexpr MessageId WM_APP = 0x8000;

// wParam of WM_SIZE.
inline constexpr WParam SIZE_RESTORED = 0;
inline constexpr WParam SIZE_MINIMIZED = 1;
inline constexpr WParam SIZE_MAXIMIZED = 2;

// wParam of WM_SYSCOMMAND.
inline constexpr WParam SC_MINIMIZE = 0xF020;
inline constexpr WParam SC_MAXIMIZE = 0xF030;
inline constexpr WParam SC_CLOSE = 0xF060;
inline constexpr WParam SC_RESTORE = 0xF120;

// wParam of WM_ACTIVATE.
inline constexpr WParam WA_INACTIVE = 0;
inline constexpr WParam WA_ACTIVE = 1;

// Key and button state flags in wParam of mouse messages.
inline constexpr WParam MK_LBUTTON = 0x0001;
inline constexpr WParam MK_RBUTTON = 0x0002;
inline constexpr WParam MK_SHIFT = 0x0004;
inline constexpr WParam MK_CONTROL = 0x0008;
inline constexpr WParam MK_MBUTTON = 0x0010;

// Virtual-key codes in wParam of WM_KEYDOWN / WM_KEYUP ('0'-'9' and 'A'-'Z' are their ASCII).
inline constexpr WParam VK_BACK = 0x08;
inline constexpr WParam VK_TAB = 0x09;
inline constexpr WParam VK_RETURN = 0x0D;
inline constexpr WParam VK_SHIFT = 0x10;
inline constexpr WParam VK_CONTROL = 0x11;
inline constexpr WParam VK_MENU = 0x12;
inline constexpr WParam VK_ESCAPE = 0x1B;
inline constexpr WParam VK_SPACE = 0x20;
inline constexpr WParam VK_PRIOR = 0x21;
inline constexpr WParam VK_NEXT = 0x22;
inline constexpr WParam VK_END = 0x23;
inline constexpr WParam VK_HOME = 0x24;
inline constexpr WParam VK_LEFT = 0x25;
inline constexpr WParam VK_UP = 0x26;
inline constexpr WParam VK_RIGHT = 0x27;
inline constexpr WParam VK_DOWN = 0x28;
inline constexpr WParam VK_INSERT = 0x2D;
inline constexpr WParam VK_DELETE = 0x2E;
inline constexpr WParam VK_F1 = 0x70;  // VK_F1 + n - 1 is Fn, up to F24

// The private messages the programs exchange (their meaning belongs to the programs).
inline constexpr MessageId kMsgUploadProgress = 0x1403;  // in-process only: wParam is a pointer
inline constexpr MessageId kMsgUploadComplete = 0x1404;  // in-process only: wParam is a pointer
inline constexpr MessageId kMsgCourseItemCommand = 0x1409;
inline constexpr MessageId kMsgCloseTool = 0x1410;  // console -> tools: quit at once
inline constexpr MessageId kMsgFirstShow = 0x1411;
inline constexpr MessageId kMsgRecordBack = 0x1412;
inline constexpr MessageId kMsgRecordClose = 0x1413;

// Mouse messages carry the point as MAKELPARAM(x, y) of 16-bit values, as on Windows.
constexpr LParam MakeLParam(int low, int high) {
  return static_cast<LParam>(static_cast<std::uint32_t>((low & 0xFFFF) | ((high & 0xFFFF) << 16)));
}
// Signed halves of an lParam (as GET_X_LPARAM / GET_Y_LPARAM).
constexpr int LowWord(std::intptr_t value) { return static_cast<std::int16_t>(value & 0xFFFF); }
constexpr int HighWord(std::intptr_t value) {
  return static_cast<std::int16_t>((value >> 16) & 0xFFFF);
}

}  // namespace platform::bus
