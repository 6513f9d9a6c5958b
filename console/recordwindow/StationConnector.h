// What the station dialogs need of the recording window: the command connect and the screen
// pane's pictures while it runs.
#pragma once

#include <cstdint>
#include <string>

namespace recordwindow {

class StationConnector {
 public:
  virtual ~StationConnector() = default;
  // Opens the command link to `address` (waits for it with the window's events turning);
  // true when the link is up. `g_strStationIP` is then the address.
  virtual bool CmdConnect(const std::wstring& address, std::uint16_t port) = 0;
  virtual void ShowConnecting() = 0;
  virtual void ShowDisconnected() = 0;
};

// The station's command port: the setting teacherlink.command_port (26831).
std::uint16_t StationCommandPort();

}  // namespace recordwindow
