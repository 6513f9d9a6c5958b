// Windows of this process and their message queues, on Qt Core's event loop.
//
// A Window belongs to the thread that made it; that thread runs a Qt event loop (a
// QCoreApplication exists). Its messages are dispatched on that thread, one at a time, through
// its message map. Posted messages to one window arrive in the order posted. The UI kit's host
// windows own a Window and dispatch the messages they make from Qt events (qt_events.h)
// through Dispatch().
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/bus/messages.h"

namespace platform::bus {

using Handler = std::function<LResult(WParam wParam, LParam lParam)>;
using DefaultHandler = std::function<LResult(MessageId message, WParam wParam, LParam lParam)>;

class Window {
 public:
  Window();
  ~Window();  // on the window's thread; waiting senders are released with a failure
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowId id() const;

  // Message map by number; set on the window's thread. An empty handler removes the entry.
  // For WM_COPYDATA, lParam points to a CopyDataStruct valid during the call.
  void SetHandler(MessageId message, Handler handler);
  // Called for messages without a handler (the kit's own processing); result 0 without one.
  void SetDefaultHandler(DefaultHandler handler);
  LResult CallDefault(MessageId message, WParam wParam, LParam lParam);

  // Runs the message map for one message now. Only on the window's thread.
  LResult Dispatch(MessageId message, WParam wParam, LParam lParam);

  // Makes the window findable by other programs of this user under `titleUtf8` (FindWindow in
  // remote.h). Only the listed messages are taken from other processes; numbers whose
  // parameter is a pointer (0x1403, 0x1404) are never taken. False when the title is already
  // held (by another window of this user, or squatted by another user): the window still
  // works inside the process. The window may be hidden; registration ends with the window.
  bool RegisterTitle(std::string_view titleUtf8, std::vector<MessageId> acceptedFromOtherProcesses);
  // The registered title's listening socket, -1 when none: a crash handler closes it, so that a
  // restarted copy gets the title while this process is still going.
  int titleDescriptor() const;

  // WM_TIMER with wParam = timerId every `interval`, until KillTimer or the window ends.
  // Setting an existing id restarts it. On the window's thread.
  bool SetTimer(WParam timerId, std::chrono::milliseconds interval);
  bool KillTimer(WParam timerId);

  struct Core;  // implementation detail (window.cpp)

 private:
  std::shared_ptr<Core> core_;
};

// Thread-safe; never blocks. False when the window is gone. WM_COPYDATA cannot be posted.
// WM_QUIT posted to a window ends the event loops of the window's thread, nested modal loops
// included, with wParam as the exit code (it reaches no handler).
bool PostMessage(WindowId window, MessageId message, WParam wParam, LParam lParam);

// On the window's thread: a direct call. From another thread: waits until the window's thread
// has handled it (it also does so inside a nested modal loop). 0 when the window is gone or
// ends before it handled the message. WM_COPYDATA's bytes are copied for the window.
// Call it from a thread that owns no window another thread may be sending to: a waiting
// thread does not handle messages sent to its own windows.
LResult SendMessage(WindowId window, MessageId message, WParam wParam, LParam lParam);
// As SendMessage, waiting at most `limit`; a message the window has not begun by then is
// dropped (kTimedOut), one it is handling finishes without the caller.
SendResult SendMessageTimeout(WindowId window, MessageId message, WParam wParam, LParam lParam,
                              std::chrono::milliseconds limit);

// Ends the calling thread's event loops (nested ones too) with `exitCode`, at once: messages
// still queued are not dispatched.
void PostQuitMessage(int exitCode);

bool IsWindow(WindowId window);

}  // namespace platform::bus
