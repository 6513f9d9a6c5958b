// A peer that says exactly the bytes a test gives it, for hostile and malformed streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "teacherlink/Sockets.h"

namespace station {

class RawPeer {
 public:
  // Connects from `from` (a loopback address) to the console on `port`.
  bool Connect(const std::string& from, std::uint16_t port) {
    return socket_.Create(0, teacherlink::SocketType::Stream, from) &&
           socket_.Connect("127.0.0.1", port, 2000);
  }
  bool Send(const std::vector<std::uint8_t>& bytes) {
    return socket_.Send(bytes.data(), bytes.size()) == static_cast<int>(bytes.size());
  }
  void Close() { socket_.Close(); }
  teacherlink::SSocket& Socket() { return socket_; }

 private:
  teacherlink::SSocket socket_;
};

}  // namespace station
