// A TCP listener on 127.0.0.1 only, for servers that must be reachable from this machine
// alone. Accepting never waits: an EventLoop says when a connection is waiting.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/net/stream_connection.h"

namespace platform {

class LoopbackListener {
 public:
  LoopbackListener() = default;
  ~LoopbackListener() { Close(); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Listens on 127.0.0.1:`port` (0: a free port the system picks). False, LastError() set
  // (EADDRINUSE when another socket holds the port), on failure.
  bool Listen(std::uint16_t port, int backlog);
  // Takes one waiting connection (non-blocking, close-on-exec, TCP_NODELAY) into `into`. False when none is
  // waiting (LastError() EAGAIN) or on an error.
  bool Accept(StreamConnection& into);
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  std::uint16_t Port() const;
  int LastError() const { return lastError_.load(); }

 private:
  int fd_ = -1;
  std::atomic<int> lastError_{0};  // several event loops may accept on one listener at once
};

}  // namespace platform
