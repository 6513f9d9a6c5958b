// The socket classes of the teacher link, for both ends: `SAsyncSocket` (a descriptor and the
// plain calls), `SSocket` (whole-buffer sends, logged receives) and `CTimeOutSocket` (accept,
// receive and send bounded in time). IPv4 only; addresses are dotted texts read with inet_pton,
// host names are refused on purpose. Every send uses MSG_NOSIGNAL, so a closed peer is an error
// result, never a signal. A socket object is used by one thread at a time, except Abort().
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace teacherlink {

inline constexpr int kOperationTimeoutMs = 10000;  // accept, receive, send of CTimeOutSocket
inline constexpr int kConnectTimeoutMs = 15000;    // connect of every socket

// "a.b.c.d" to an address in network order; false for anything else (host names included).
bool ParseIPv4(const std::string& text, std::uint32_t* networkOrder);

enum class SocketType { Stream, Datagram };

class SAsyncSocket {
 public:
  SAsyncSocket() = default;
  virtual ~SAsyncSocket();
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
  bool SetSockOpt(int option, int value, int level);
  bool SetReuseAddress();
  bool SetNoDelay();
  bool SetBroadcast();
  // Send and receive time-outs of the descriptor (SO_SNDTIMEO, SO_RCVTIMEO).
  void SetTimeOut(int milliseconds);
  // Connects within `timeoutMs`, then the socket is blocking again. Creates the socket when
  // there is none. Host names are refused (EINVAL).
  bool Connect(const std::string& address, std::uint16_t port, int timeoutMs = kConnectTimeoutMs);

  // On success `into` owns the new connection and `peerAddress` (when given) is its dotted
  // address; on failure `into` is closed.
  virtual bool Accept(SAsyncSocket& into, std::string* peerAddress = nullptr);
  virtual int Receive(void* buffer, std::size_t length, int flags = 0);
  virtual int Send(const void* buffer, std::size_t length, int flags = 0);
  // Closes the descriptor, which is forgotten in any case. Safe to call again.
  virtual void Close();

  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }
  std::uint16_t LocalPort() const;   // after Bind/Listen (tests bind port 0)
  std::string PeerAddress() const;   // dotted address of a connected socket
  int LastError() const { return lastError_; }  // errno of the last failure

 protected:
  void Attach(int fd);
  bool Fail(int error);

  int fd_ = -1;
  int lastError_ = 0;
};

class SSocket : public SAsyncSocket {
 public:
  // One receive: bytes received, 0 when the peer closed, -1 on an error (logged).
  int Receive(void* buffer, std::size_t length, int flags = 0) override;
  // Sends until every byte is gone: the length, or -1 when a send fails.
  int Send(const void* buffer, std::size_t length, int flags = 0) override;
};

class CTimeOutSocket : public SSocket {
 public:
  CTimeOutSocket();
  ~CTimeOutSocket() override;

  // The bound of each accept, receive and send (10000 ms unless a test shortens it).
  void SetOperationTimeout(int milliseconds) { operationTimeoutMs_ = milliseconds; }
  int OperationTimeout() const { return operationTimeoutMs_; }

  // Also the bound of Receive and Send when shorter than the operation bound.
  void SetTimeOut(int milliseconds);

  bool Accept(SAsyncSocket& into, std::string* peerAddress = nullptr) override;
  // Accepts only a connection from `expectedPeer`; others are closed at once and the wait goes
  // on within the same bound. False when none came in time.
  bool AcceptFrom(SAsyncSocket& into, const std::string& expectedPeer);
  int Receive(void* buffer, std::size_t length, int flags = 0) override;
  int Send(const void* buffer, std::size_t length, int flags = 0) override;
  // Reads exactly `length` bytes within one bound: the length, 0 when the peer closed first,
  // -1 on an error or time-out.
  int ReceiveAll(void* buffer, std::size_t length);

  // Ends a wait under way in another thread (and every later one) with a failure. The owner
  // still closes the socket; ClearAbort() makes it usable again.
  void Abort();
  void ClearAbort();

 private:
  // Waits until the descriptor is ready for `events` or the deadline; false (error set) if not.
  bool WaitReady(short events, long long deadlineMs);
  int IoTimeout() const;

  int operationTimeoutMs_ = kOperationTimeoutMs;
  int ioTimeoutMs_ = 0;  // from SetTimeOut; 0 = none
  int abortFd_ = -1;     // eventfd that wakes the waits
  std::atomic<bool> aborted_{false};
};

}  // namespace teacherlink
