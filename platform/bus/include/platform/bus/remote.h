// The sending side of the window-message bus: find a window of another program of this user by
// its title and send or post it messages. No Qt and no global state, so the presentation
// add-in can link it inside the presentation program.
//
// Every wait is bounded: a window that is gone, or never answers, gives a result, never a hang.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/bus/messages.h"

namespace platform::bus {

// Largest copy-data payload a window takes from another process.
inline constexpr std::uint32_t kMaxCopyDataBytes = 1024 * 1024;

// The time a SendMessage without its own limit waits for the window's answer.
inline constexpr std::chrono::milliseconds kDefaultSendLimit{30000};

// A connection to one window of another process. Messages posted or sent through one
// RemoteWindow arrive in the order they were given. Thread-safe; movable.
class RemoteWindow {
 public:
  RemoteWindow();
  RemoteWindow(RemoteWindow&&) noexcept;
  RemoteWindow& operator=(RemoteWindow&&) noexcept;
  ~RemoteWindow();

  // True when FindWindow found the window (it may have gone since).
  explicit operator bool() const;

  // Sends and waits at most `limit` for the answer. A message that could not even be written
  // in time (the window does not read) cuts the connection: later calls give kGone.
  SendResult SendMessageTimeout(MessageId message, WParam wParam, LParam lParam,
                                std::chrono::milliseconds limit);
  SendResult SendMessage(MessageId message, WParam wParam, LParam lParam) {
    return SendMessageTimeout(message, wParam, lParam, kDefaultSendLimit);
  }

  // WM_COPYDATA: the receiver's handler gets a CopyDataStruct with these bytes.
  // More than kMaxCopyDataBytes is refused here without sending.
  SendResult SendCopyData(std::uintptr_t dwData, std::string_view bytes,
                          std::chrono::milliseconds limit = kDefaultSendLimit, WParam wParam = 0);

  // Queues the message at the window and returns; false when the window is gone or does not
  // read within a short bound. A refused number is dropped (and logged) by the receiver.
  bool PostMessage(MessageId message, WParam wParam, LParam lParam);

  // The process id of the window's program, 0 when not connected.
  int peerPid() const;

 private:
  friend RemoteWindow FindWindow(std::string_view titleUtf8);
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// The window of this user whose registered title is `titleUtf8` (or `title`); an empty
// RemoteWindow when there is none, or when the name is held by a process of another user.
RemoteWindow FindWindow(std::string_view titleUtf8);
RemoteWindow FindWindow(std::wstring_view title);

}  // namespace platform::bus
