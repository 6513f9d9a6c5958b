// IPv4 sockets for the programs' LAN links. Addresses are dotted texts read with inet_pton (host
// names are refused on purpose); descriptors are close-on-exec; every send uses MSG_NOSIGNAL, so
// a closed peer is an error result, never a signal. Every timed wait is a poll with a deadline
// that a `SocketAbort` can end early from another thread. Errors are errno values (EINVAL,
// ETIMEDOUT, ECANCELED, …) kept by the socket until its next failure.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// "a.b.c.d" to an address in network order; false for anything else.
bool ParseIPv4(const std::string& text, std::uint32_t* networkOrder);

enum class SocketKind { Stream, Datagram };
enum class SocketOption { ReuseAddress, NoDelay, Broadcast };

// Of a stream connection: the bytes the peer has acknowledged since the start, the bytes sent
// that wait in the kernel, not yet acknowledged or not yet sent at all, and the receive window
// the peer last offered beyond what it acknowledged.
struct SendProgress {
  std::uint64_t acknowledged = 0;
  std::uint32_t waiting = 0;
  std::uint32_t window = 0;
};

// Ends the timed waits that were given it, now and later, until Clear().
class SocketAbort {
 public:
  SocketAbort();
  ~SocketAbort();
  SocketAbort(const SocketAbort&) = delete;
  SocketAbort& operator=(const SocketAbort&) = delete;

  void Signal();
  void Clear();
  bool Signalled() const { return signalled_; }

 private:
  friend class Socket;
  int fd_ = -1;  // readable while signalled: wakes a poll
  std::atomic<bool> signalled_{false};
};

class Socket {
 public:
  // A time-out of this value waits without a bound.
  static constexpr int kNoTimeout = -1;

  Socket() = default;
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool Open(SocketKind kind);
  // No address binds to all addresses; a text that is not dotted IPv4 fails with EINVAL.
  bool Bind(std::uint16_t port, const std::string& address = {});
  bool Listen(int backlog);
  bool Set(SocketOption option);
  // The kernel's send or receive buffer (SO_SNDBUF, SO_RCVBUF; the kernel doubles the value for
  // its bookkeeping and no longer grows it). A listener's receive buffer, set before Listen, is
  // the window its connections offer.
  bool SetSendBuffer(int bytes);
  bool SetReceiveBuffer(int bytes);
  // TCP keep-alive: after `idleSeconds` without traffic a probe every `intervalSeconds`, and the
  // connection fails (ETIMEDOUT) when `probes` of them go unanswered.
  bool SetKeepAlive(int idleSeconds, int intervalSeconds, int probes);
  // The descriptor's own send and receive time-outs (SO_SNDTIMEO, SO_RCVTIMEO).
  void SetSystemTimeouts(int milliseconds);
  // Connects within `timeoutMs` (opening a stream socket when none is open), then the socket
  // blocks again. Host names fail with EINVAL.
  bool Connect(const std::string& address, std::uint16_t port, int timeoutMs);
  // On success `into` owns the connection and `peerAddress` (when given) is its dotted address;
  // on failure `into` is closed. EINTR, ECONNABORTED and EAGAIN mean "try again".
  bool Accept(Socket& into, std::string* peerAddress, int timeoutMs = kNoTimeout,
              const SocketAbort* abort = nullptr);

  // One receive: bytes received, 0 when the peer closed, -1 on an error or time-out.
  int Receive(void* buffer, std::size_t length, int timeoutMs = kNoTimeout,
              const SocketAbort* abort = nullptr);
  // Exactly `length` bytes within one bound: the length, 0 when the peer closed first, -1.
  int ReceiveAll(void* buffer, std::size_t length, int timeoutMs = kNoTimeout,
                 const SocketAbort* abort = nullptr);
  // One send call, which may take part of the buffer: bytes sent or -1.
  int SendSome(const void* buffer, std::size_t length);
  // One datagram to a dotted address: bytes sent or -1 (never waits).
  int SendTo(const void* buffer, std::size_t length, const std::string& address, std::uint16_t port);
  // Every byte within one bound: the length, or -1.
  int SendAll(const void* buffer, std::size_t length, int timeoutMs = kNoTimeout,
              const SocketAbort* abort = nullptr);

  // Datagrams. One datagram within the bound: its whole length (which may exceed `length`: the
  // rest is cut off), or -1; `fromAddress` (when given) gets the sender's dotted address.
  int ReceiveFrom(void* buffer, std::size_t length, std::string* fromAddress, int timeoutMs,
                  const SocketAbort* abort = nullptr);

  // Closes the descriptor, which is forgotten in any case; the last error stays. Safe to repeat.
  void Close();
  // Closes a stream connection in order: our end first, then what the peer still sends is read
  // and dropped until it closes too or `timeoutMs` passed. A close with bytes unread would
  // reset the connection, and the peer lose what it had not yet read.
  void CloseInOrder(int timeoutMs);

  bool IsOpen() const { return fd_ >= 0; }
  std::uint16_t LocalPort() const;  // after Bind/Listen (tests bind port 0)
  std::string PeerAddress() const;  // dotted address of a connected socket
  // How far the peer of a stream connection has taken what was sent; none when the kernel
  // does not tell it.
  std::optional<SendProgress> Progress() const;
  int LastError() const { return lastError_; }

 private:
  // Until the descriptor is ready for `events`, the deadline (-1: none) or the abort.
  bool WaitReady(short events, long long deadlineMs, const SocketAbort* abort);
  bool Fail(int error);

  int fd_ = -1;
  int lastError_ = 0;
};

}  // namespace platform
