// The discovery of teacher stations: a UDP socket on the discovery port, read on the worker
// "udp-discovery" with one-second waits until Stop(). Only datagrams of exactly 8 bytes with the
// value 1 in byte 4 count; anything else is ignored (and logged at most every few seconds, with
// a count) and the discovery goes on. Each address heard goes to `heard` on the worker, with the
// address the datagram came from (StationFinder routes it to the list).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/logging.h"
#include "platform/net/socket.h"

namespace recordwindow {

inline constexpr std::int64_t kOddDatagramsToldEveryMs = 5000;

// The station's address of one datagram, or empty when it is no announcement.
std::string DiscoveredAddress(const std::uint8_t* data, int size);

class StationDiscovery {
 public:
  StationDiscovery() = default;
  ~StationDiscovery() { Stop(); }
  StationDiscovery(const StationDiscovery&) = delete;
  StationDiscovery& operator=(const StationDiscovery&) = delete;

  // Binds the port on all addresses and starts the worker; false (logged) when the socket cannot
  // be made or bound: typed addresses still work then.
  using Heard = std::function<void(const std::string& address, const std::string& sender)>;
  bool Start(std::uint16_t port, Heard heard);
  void Stop();
  std::uint16_t Port() const { return socket_.LocalPort(); }

 private:
  void Run();

  platform::Socket socket_;
  platform::SocketAbort abort_;
  Heard heard_;
  std::thread worker_;
  platform::LogRate oddDatagrams_{kOddDatagramsToldEveryMs};  // the worker's
  platform::LogRate receiveErrors_{kOddDatagramsToldEveryMs};
};

}  // namespace recordwindow
