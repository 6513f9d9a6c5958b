// The command link of the recording window to its teacher station: the connect runs on the
// worker "cmd-connect" while the caller's events turn, so the window stays drawn; commands may
// come from the window's thread and from the stop worker, so every use is under one lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "ClientSocket.h"
#include "teacherlink/LinkWire.h"

namespace recordwindow {

class StationLink {
 public:
  // Closes a previous link and connects within `timeoutMs`; true when the link is up.
  bool Connect(const std::string& address, std::uint16_t port,
               int timeoutMs = teacherlink::kConnectTimeoutMs);
  // Sends one command; false without a link (the result is only logged).
  bool Send(teacherlink::Command command, int recordMode = 0);
  bool IsUp() const;
  void Close();

 private:
  mutable std::mutex mutex_;
  recording::CClientSocket socket_;
  bool up_ = false;
};

}  // namespace recordwindow
