// A port of 127.0.0.1 free at the moment (of its kind), for a program's or a peer's settings;
// 0 when none could be had.
#pragma once

#include <cstdint>

#include "platform/net/socket.h"

namespace testport {

inline std::uint16_t FreePort(platform::SocketKind kind = platform::SocketKind::Stream) {
  platform::Socket s;
  if (!s.Open(kind) || !s.Bind(0, "127.0.0.1")) return 0;
  return s.LocalPort();
}

}  // namespace testport
