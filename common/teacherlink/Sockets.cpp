/*
 * Puts the link's socket calls on top of platform::Socket in three layers. The base passes calls
 * through and turns on keep-alive for new connections, the middle one sends whole buffers and logs
 * failed receives, and the last gives accepts, receives and sends a time bound and an abort
 * signal. The accepts all go through AcceptWithin, so keep-alive and the closing of the target on
 * failure are handled in one place. Errors stay in the socket that made the call, and LastError()
 * reads them there.
 */
#include "teacherlink/Sockets.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <glog/logging.h>

namespace teacherlink {
namespace {

// A steady clock, so that setting the system time neither stretches nor cuts a deadline.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A connection without it still works; only a vanished peer is noticed later.
void KeepAlive(platform::Socket& socket) {
  if (!socket.SetKeepAlive(kKeepAliveIdleSeconds, kKeepAliveIntervalSeconds, kKeepAliveProbes)) {
    LOG(WARNING) << "keep-alive not set: " << socket.LastError();
  }
}

}  // namespace

// --- SAsyncSocket ------------------------------------------------------------------------------

bool SAsyncSocket::Socket(SocketType type) {
  return socket_.Open(type == SocketType::Stream ? platform::SocketKind::Stream
                                                 : platform::SocketKind::Datagram);
}

bool SAsyncSocket::Create(std::uint16_t port, SocketType type, const std::string& address) {
  if (!Socket(type)) return false;
  if (!Bind(port, address)) {
    Close();  // the bind's error stays
    return false;
  }
  return true;
}

bool SAsyncSocket::Bind(std::uint16_t port, const std::string& address) {
  return socket_.Bind(port, address);
}

bool SAsyncSocket::Listen(int backlog) { return socket_.Listen(backlog); }

bool SAsyncSocket::SetReuseAddress() { return socket_.Set(platform::SocketOption::ReuseAddress); }

bool SAsyncSocket::SetNoDelay() { return socket_.Set(platform::SocketOption::NoDelay); }

bool SAsyncSocket::SetBroadcast() { return socket_.Set(platform::SocketOption::Broadcast); }

bool SAsyncSocket::SetSendBuffer(int bytes) { return socket_.SetSendBuffer(bytes); }

bool SAsyncSocket::SetReceiveBuffer(int bytes) { return socket_.SetReceiveBuffer(bytes); }

void SAsyncSocket::SetTimeOut(int milliseconds) { socket_.SetSystemTimeouts(milliseconds); }

bool SAsyncSocket::Connect(const std::string& address, std::uint16_t port, int timeoutMs) {
  LOG(INFO) << "SAsyncSocket::Connect " << address << ":" << port;
  if (!socket_.Connect(address, port, timeoutMs)) return false;
  KeepAlive(socket_);
  return true;
}

bool SAsyncSocket::AcceptWithin(SAsyncSocket& into, std::string* peerAddress, int timeoutMs,
                                const platform::SocketAbort* abort) {
  if (socket_.Accept(into.socket_, peerAddress, timeoutMs, abort)) {
    KeepAlive(into.socket_);
    return true;
  }
  // A target that still held an earlier connection must not look like a fresh one. The error to
  // read is in this socket, not in the target.
  into.Close();
  return false;
}

bool SAsyncSocket::Accept(SAsyncSocket& into, std::string* peerAddress) {
  return AcceptWithin(into, peerAddress, platform::Socket::kNoTimeout, nullptr);
}

int SAsyncSocket::Receive(void* buffer, std::size_t length) { return socket_.Receive(buffer, length); }

int SAsyncSocket::Send(const void* buffer, std::size_t length) {
  return socket_.SendSome(buffer, length);
}

void SAsyncSocket::Close() { socket_.Close(); }

// --- SSocket -----------------------------------------------------------------------------------

int SSocket::Receive(void* buffer, std::size_t length) {
  VLOG(2) << "SSocket::Receive";
  const int n = socket_.Receive(buffer, length);
  if (n < 0) LOG(WARNING) << "SOCKET_ERROR " << LastError();
  return n;
}

int SSocket::Send(const void* buffer, std::size_t length) { return socket_.SendAll(buffer, length); }

// --- CTimeOutSocket ----------------------------------------------------------------------------

void CTimeOutSocket::SetTimeOut(int milliseconds) {
  SAsyncSocket::SetTimeOut(milliseconds);
  ioTimeoutMs_ = milliseconds;
}

int CTimeOutSocket::IoTimeout() const {
  // The shorter bound wins: with an operation bound of 10000, a setting of 3000 gives 3000 and
  // 20000 gives 10000. Zero or less counts as not set.
  return ioTimeoutMs_ > 0 ? std::min(ioTimeoutMs_, operationTimeoutMs_) : operationTimeoutMs_;
}

void CTimeOutSocket::LogFailure() const {
  // Reads the error of the last failure, so it must run before another call on this socket can
  // replace it. ECANCELED is left out of the log.
  if (LastError() == ETIMEDOUT) {
    LOG(WARNING) << "超过等待时间";
  } else if (LastError() != ECANCELED) {
    LOG(WARNING) << "SOCKET_ERROR " << LastError();
  }
}

bool CTimeOutSocket::Accept(SAsyncSocket& into, std::string* peerAddress) {
  if (AcceptWithin(into, peerAddress, operationTimeoutMs_, &abort_)) return true;
  LogFailure();
  return false;
}

bool CTimeOutSocket::AcceptFrom(SAsyncSocket& into, const std::string& expectedPeer) {
  // One deadline covers all attempts, so strangers cannot prolong the wait: if one is refused
  // after 4000 of 10000 ms, the next accept gets 6000.
  const long long deadline = NowMs() + operationTimeoutMs_;
  while (true) {
    const long long left = deadline - NowMs();
    std::string peer;
    if (left <= 0 || !AcceptWithin(into, &peer, static_cast<int>(left), &abort_)) {
      const int error = LastError();
      // These errors concern one attempt and not the listening socket, so the wait goes on. With
      // no time left no accept was tried, and the error may be an old one; hence the check of left
      // first.
      if (left > 0 && (error == EINTR || error == ECONNABORTED || error == EAGAIN)) continue;
      if (left <= 0) {
        LOG(WARNING) << "超过等待时间";
      } else {
        LogFailure();
      }
      // Needed when the time was already up, as AcceptWithin did not run and so did not close the
      // target.
      into.Close();
      return false;
    }
    // Compares text, so expectedPeer must be written just as the socket reports addresses, without
    // leading zeros or spaces.
    if (peer == expectedPeer) return true;
    if (refused_.Pass()) {
      LOG(WARNING) << "CTimeOutSocket::AcceptFrom refused a connection from " << peer << ", expected "
                   << expectedPeer << " (" << refused_.count() << " refused so far)";
    }
    into.Close();
  }
}

int CTimeOutSocket::Receive(void* buffer, std::size_t length) {
  const int n = socket_.Receive(buffer, length, IoTimeout(), &abort_);
  if (n < 0) LogFailure();
  return n;
}

int CTimeOutSocket::Send(const void* buffer, std::size_t length) {
  const int n = socket_.SendAll(buffer, length, IoTimeout(), &abort_);
  if (n < 0) LogFailure();
  return n;
}

int CTimeOutSocket::ReceiveAll(void* buffer, std::size_t length) {
  // The bound is for the whole buffer, not for each piece that arrives. A return of 0 is not
  // logged here, so the caller has to handle it.
  const int n = socket_.ReceiveAll(buffer, length, IoTimeout(), &abort_);
  if (n < 0) LogFailure();
  return n;
}

}  // namespace teacherlink
