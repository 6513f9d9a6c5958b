// The socket classes of the teacher link, for both ends: `SAsyncSocket` (a socket and the
// plain calls), `SSocket` (whole-buffer sends, logged receives) and `CTimeOutSocket` (accept,
// receive and send bounded in time), on the platform's IPv4 sockets: addresses are dotted texts
// (host names are refused on purpose), every send is safe against a closed peer, and
// LastError() is an errno value. A socket object is used by one thread at a time, except
// Abort().
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/logging.h"
#include "platform/net/socket.h"

namespace teacherlink {

inline constexpr int kOperationTimeoutMs = 10000;  // accept, receive, send of CTimeOutSocket
inline constexpr int kConnectTimeoutMs = 15000;    // connect of every socket
// The kernel buffers of the screen stream. Left to the kernel they grow to many megabytes,
// which take a still screen's stream minutes to fill, all of it taken by the console's kernel
// as if the console read it: a console that stopped reading would go unnoticed that long. The
// console's window is the larger part of what the station cannot tell from reading, so it is
// the smaller: filled within about a second of a still screen, still a busy screen's key frame
// (hundreds of KB) at LAN round trips. The station's buffer is the send side's.
inline constexpr int kStreamSendBufferBytes = 32 * 1024;
inline constexpr int kStreamWindowBytes = 8 * 1024;

// Every connection of the link has TCP keep-alive: a peer that vanished without a word (power
// cut, cable) is noticed within about a minute, not when the station restarts.
inline constexpr int kKeepAliveIdleSeconds = 30;
inline constexpr int kKeepAliveIntervalSeconds = 5;
inline constexpr int kKeepAliveProbes = 6;

// "a.b.c.d" to an address in network order; false for anything else (host names included).
inline bool ParseIPv4(const std::string& text, std::uint32_t* networkOrder) {
  return platform::ParseIPv4(text, networkOrder);
}

enum class SocketType { Stream, Datagram };

class SAsyncSocket {
 public:
  SAsyncSocket() = default;
  virtual ~SAsyncSocket() = default;
  SAsyncSocket(const SAsyncSocket&) = delete;
  SAsyncSocket& operator=(const SAsyncSocket&) = delete;

  // A new IPv4 socket, close-on-exec.
  bool Socket(SocketType type = SocketType::Stream);
  // Socket() then Bind(); a failed bind closes the socket and keeps the bind's error.
  bool Create(std::uint16_t port = 0, SocketType type = SocketType::Stream,
              const std::string& address = {});
  // No address binds to all addresses; a text that is not dotted IPv4 fails with EINVAL.
  bool Bind(std::uint16_t port, const std::string& address = {});
  bool Listen(int backlog = 10);
  bool SetReuseAddress();
  bool SetNoDelay();
  bool SetBroadcast();
  // SO_SNDBUF and SO_RCVBUF (see platform::Socket).
  bool SetSendBuffer(int bytes);
  bool SetReceiveBuffer(int bytes);
  // Send and receive time-outs of the descriptor itself.
  void SetTimeOut(int milliseconds);
  // Connects within `timeoutMs`, then the socket is blocking again. Creates the socket when
  // there is none. Host names are refused (EINVAL). Connections made here and taken by Accept
  // have keep-alive.
  bool Connect(const std::string& address, std::uint16_t port, int timeoutMs = kConnectTimeoutMs);

  // On success `into` owns the new connection and `peerAddress` (when given) is its dotted
  // address; on failure `into` is closed.
  virtual bool Accept(SAsyncSocket& into, std::string* peerAddress = nullptr);
  // One receive (bytes, 0 when the peer closed, -1) and one send (bytes sent, maybe fewer, -1).
  virtual int Receive(void* buffer, std::size_t length);
  virtual int Send(const void* buffer, std::size_t length);
  // Closes the socket, which is forgotten in any case. Safe to call again.
  virtual void Close();

  bool IsOpen() const { return socket_.IsOpen(); }
  std::uint16_t LocalPort() const { return socket_.LocalPort(); }  // after Bind (tests bind 0)
  std::string PeerAddress() const { return socket_.PeerAddress(); }  // of a connected socket
  std::optional<platform::SendProgress> Progress() const { return socket_.Progress(); }
  int LastError() const { return socket_.LastError(); }  // errno of the last failure

 protected:
  // Accept with a bound (platform::Socket::kNoTimeout: none) and an abort.
  bool AcceptWithin(SAsyncSocket& into, std::string* peerAddress, int timeoutMs,
                    const platform::SocketAbort* abort);

  platform::Socket socket_;
};

class SSocket : public SAsyncSocket {
 public:
  // One receive: bytes received, 0 when the peer closed, -1 on an error (logged).
  int Receive(void* buffer, std::size_t length) override;
  // Sends until every byte is gone: the length, or -1 when a send fails.
  int Send(const void* buffer, std::size_t length) override;
};

// How often AcceptFrom logs the connections it refused.
inline constexpr std::int64_t kRefusedToldEveryMs = 5000;

class CTimeOutSocket : public SSocket {
 public:
  // The bound of each accept, receive and send (10000 ms unless a test shortens it).
  void SetOperationTimeout(int milliseconds) { operationTimeoutMs_ = milliseconds; }

  // Also the bound of Receive and Send when shorter than the operation bound.
  void SetTimeOut(int milliseconds);

  bool Accept(SAsyncSocket& into, std::string* peerAddress = nullptr) override;
  // Accepts only a connection from `expectedPeer`; others are closed at once and the wait goes
  // on within the same bound. False when none came in time.
  bool AcceptFrom(SAsyncSocket& into, const std::string& expectedPeer);
  int Receive(void* buffer, std::size_t length) override;
  int Send(const void* buffer, std::size_t length) override;
  // Reads exactly `length` bytes within one bound: the length, 0 when the peer closed first,
  // -1 on an error or time-out.
  int ReceiveAll(void* buffer, std::size_t length);

  // Ends a wait under way in another thread (and every later one) with a failure. The owner
  // still closes the socket; ClearAbort() makes it usable again.
  void Abort() { abort_.Signal(); }
  void ClearAbort() { abort_.Clear(); }

 private:
  int IoTimeout() const;
  // Logs a failed bounded operation the way the link always has.
  void LogFailure() const;

  int operationTimeoutMs_ = kOperationTimeoutMs;
  int ioTimeoutMs_ = 0;  // from SetTimeOut; 0 = none
  platform::SocketAbort abort_;
  platform::LogRate refused_{kRefusedToldEveryMs};  // a peer may connect by the thousand
};

}  // namespace teacherlink
