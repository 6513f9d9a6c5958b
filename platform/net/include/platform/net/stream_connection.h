// One accepted TCP connection whose calls never wait: a call that cannot go on now says so
// (kWouldBlock) and the owner asks its EventLoop when to try again. Sends never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

enum class IoStatus {
  kDone,        // `bytes` moved (a send may take only part of what it was given)
  kWouldBlock,  // nothing possible now: wait for the descriptor to be ready
  kClosed,      // the peer closed its side (receive) or the connection (send)
  kError,       // `error` says why; the connection is of no further use
};

struct IoResult {
  IoStatus status = IoStatus::kError;
  std::size_t bytes = 0;
  int error = 0;  // errno value for kError
};

class StreamConnection {
 public:
  StreamConnection() = default;
  ~StreamConnection() { Close(); }
  StreamConnection(StreamConnection&& other) noexcept;
  StreamConnection& operator=(StreamConnection&& other) noexcept;
  StreamConnection(const StreamConnection&) = delete;
  StreamConnection& operator=(const StreamConnection&) = delete;

  IoResult Receive(void* buffer, std::size_t length);
  // `more`: further bytes follow at once, so the system may hold these back to fill a packet.
  IoResult Send(const void* buffer, std::size_t length, bool more = false);
  // Up to `count` bytes of the open file `fileDescriptor` from `offset`, copied by the system
  // (sendfile) without passing through our memory. The calling thread keeps SIGPIPE blocked
  // from its first call on, as sendfile cannot be told not to raise it.
  IoResult SendFile(int fileDescriptor, std::uint64_t offset, std::size_t count);

  // Ends our side (the peer reads the end after what was sent); receives go on.
  void ShutdownSend();
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

 private:
  friend class LoopbackListener;
  explicit StreamConnection(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform
