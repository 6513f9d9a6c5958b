// The console's command link to a teacher station (TCP 26831). The console only writes it: a
// station that goes away is noticed through its stream. What the station sends (its
// "CMD<SEND_FILE_OVER>") is read only at the close, which ends the link in order.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "teacherlink/LinkWire.h"
#include "teacherlink/Sockets.h"

namespace recording {

class CClientSocket : public teacherlink::SSocket {
 public:
  // A station on Windows acts only on the first command of one receive, so commands leave with
  // Nagle off and at least this far apart.
  static constexpr int kCommandGapMs = 150;
  // How long a close waits for the station to close its end.
  static constexpr int kCloseWaitMs = 1000;

  ~CClientSocket() override { Close(); }

  // Closes a previous link and connects anew within `timeoutMs`. A port below 1024 or an address
  // that is not dotted IPv4 fails without any network activity.
  bool ConnectStation(const std::string& address, std::uint16_t port,
                      int timeoutMs = teacherlink::kConnectTimeoutMs);
  // Sends one command with its NUL; false when there is no link or the send failed.
  bool SendCommand(teacherlink::Command command, int recordMode = 0);
  // Our end first, then the station's texts read and dropped up to its close, so the station
  // sees the link end, not a reset.
  void Close() override;

 private:
  std::chrono::steady_clock::time_point lastSend_{};
};

}  // namespace recording
