#include "teacherlink/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <glog/logging.h>

namespace teacherlink {
namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string DottedAddress(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

sockaddr_in MakeAddress(std::uint32_t networkOrder, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = networkOrder;
  address.sin_port = htons(port);
  return address;
}

}  // namespace

bool ParseIPv4(const std::string& text, std::uint32_t* networkOrder) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  *networkOrder = address.s_addr;
  return true;
}

// --- SAsyncSocket ------------------------------------------------------------------------------

SAsyncSocket::~SAsyncSocket() {
  if (fd_ >= 0) ::close(fd_);
}

bool SAsyncSocket::Fail(int error) {
  lastError_ = error;
  return false;
}

void SAsyncSocket::Attach(int fd) {
  Close();
  fd_ = fd;
  lastError_ = 0;
}

bool SAsyncSocket::Socket(SocketType type) {
  Close();
  const int kind = type == SocketType::Stream ? SOCK_STREAM : SOCK_DGRAM;
  const int fd = ::socket(AF_INET, kind | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(errno);
  Attach(fd);
  return true;
}

bool SAsyncSocket::Create(std::uint16_t port, SocketType type, const std::string& address) {
  if (!Socket(type)) return false;
  if (!Bind(port, address)) {
    const int error = lastError_;
    Close();
    return Fail(error);
  }
  return true;
}

bool SAsyncSocket::Bind(std::uint16_t port, const std::string& address) {
  std::uint32_t host = htonl(INADDR_ANY);
  if (!address.empty() && !ParseIPv4(address, &host)) return Fail(EINVAL);
  const sockaddr_in local = MakeAddress(host, port);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return Fail(errno);
  return true;
}

bool SAsyncSocket::Listen(int backlog) {
  if (::listen(fd_, backlog) != 0) return Fail(errno);
  return true;
}

bool SAsyncSocket::SetSockOpt(int option, int value, int level) {
  if (::setsockopt(fd_, level, option, &value, sizeof value) != 0) return Fail(errno);
  return true;
}

bool SAsyncSocket::SetReuseAddress() { return SetSockOpt(SO_REUSEADDR, 1, SOL_SOCKET); }

bool SAsyncSocket::SetNoDelay() { return SetSockOpt(TCP_NODELAY, 1, IPPROTO_TCP); }

bool SAsyncSocket::SetBroadcast() { return SetSockOpt(SO_BROADCAST, 1, SOL_SOCKET); }

void SAsyncSocket::SetTimeOut(int milliseconds) {
  timeval value{};
  value.tv_sec = milliseconds / 1000;
  value.tv_usec = (milliseconds % 1000) * 1000;
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

bool SAsyncSocket::Connect(const std::string& address, std::uint16_t port, int timeoutMs) {
  std::uint32_t host = 0;
  if (address.empty() || !ParseIPv4(address, &host)) return Fail(EINVAL);
  if (fd_ < 0 && !Socket(SocketType::Stream)) return false;
  LOG(INFO) << "SAsyncSocket::Connect " << address << ":" << port;
  const int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  const sockaddr_in remote = MakeAddress(host, port);
  int error = 0;
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd entry{fd_, POLLOUT, 0};
      int ready;
      do {
        ready = ::poll(&entry, 1, timeoutMs);
      } while (ready < 0 && errno == EINTR);
      if (ready == 0) {
        error = ETIMEDOUT;
      } else if (ready < 0) {
        error = errno;
      } else {
        socklen_t length = sizeof error;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
      }
    }
  }
  ::fcntl(fd_, F_SETFL, flags);
  return error == 0 ? true : Fail(error);
}

bool SAsyncSocket::Accept(SAsyncSocket& into, std::string* peerAddress) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (fd < 0) {
    lastError_ = errno;
    into.Close();
    return false;
  }
  into.Attach(fd);
  if (peerAddress != nullptr) *peerAddress = DottedAddress(peer);
  return true;
}

int SAsyncSocket::Receive(void* buffer, std::size_t length, int flags) {
  const ssize_t n = ::recv(fd_, buffer, length, flags);
  if (n < 0) lastError_ = errno;
  return static_cast<int>(n);
}

int SAsyncSocket::Send(const void* buffer, std::size_t length, int flags) {
  const ssize_t n = ::send(fd_, buffer, length, flags | MSG_NOSIGNAL);
  if (n < 0) lastError_ = errno;
  return static_cast<int>(n);
}

void SAsyncSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::uint16_t SAsyncSocket::LocalPort() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

std::string SAsyncSocket::PeerAddress() const {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  return DottedAddress(peer);
}

// --- SSocket -----------------------------------------------------------------------------------

int SSocket::Receive(void* buffer, std::size_t length, int flags) {
  VLOG(2) << "SSocket::Receive";
  ssize_t n;
  do {
    n = ::recv(fd_, buffer, length, flags);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    lastError_ = errno;
    LOG(WARNING) << "SOCKET_ERROR " << lastError_;
    return -1;
  }
  return static_cast<int>(n);
}

int SSocket::Send(const void* buffer, std::size_t length, int flags) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::size_t sent = 0;
  while (sent < length) {
    const ssize_t n = ::send(fd_, bytes + sent, length - sent, flags | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      lastError_ = n < 0 ? errno : EPIPE;
      return -1;
    }
    sent += static_cast<std::size_t>(n);
  }
  return static_cast<int>(length);
}

// --- CTimeOutSocket ----------------------------------------------------------------------------

CTimeOutSocket::CTimeOutSocket() : abortFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CTimeOutSocket::~CTimeOutSocket() {
  if (abortFd_ >= 0) ::close(abortFd_);
}

void CTimeOutSocket::SetTimeOut(int milliseconds) {
  SAsyncSocket::SetTimeOut(milliseconds);
  ioTimeoutMs_ = milliseconds;
}

int CTimeOutSocket::IoTimeout() const {
  return ioTimeoutMs_ > 0 ? std::min(ioTimeoutMs_, operationTimeoutMs_) : operationTimeoutMs_;
}

void CTimeOutSocket::Abort() {
  aborted_ = true;
  if (abortFd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(abortFd_, &one, sizeof one);
  }
}

void CTimeOutSocket::ClearAbort() {
  aborted_ = false;
  std::uint64_t value = 0;
  if (abortFd_ >= 0) [[maybe_unused]] ssize_t n = ::read(abortFd_, &value, sizeof value);
}

bool CTimeOutSocket::WaitReady(short events, long long deadlineMs) {
  if (fd_ < 0) return Fail(EBADF);
  while (true) {
    if (aborted_) return Fail(ECANCELED);
    const long long left = deadlineMs - NowMs();
    if (left <= 0) {
      LOG(WARNING) << "超过等待时间";
      return Fail(ETIMEDOUT);
    }
    pollfd entries[2] = {{fd_, events, 0}, {abortFd_, POLLIN, 0}};
    const int ready = ::poll(entries, abortFd_ >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (ready == 0) continue;  // the deadline test above reports it
    if (aborted_ || (entries[1].revents & POLLIN)) return Fail(ECANCELED);
    if (entries[0].revents != 0) return true;  // ready, or an error the next call reports
  }
}

bool CTimeOutSocket::Accept(SAsyncSocket& into, std::string* peerAddress) {
  if (!WaitReady(POLLIN, NowMs() + operationTimeoutMs_)) {
    into.Close();
    return false;
  }
  return SAsyncSocket::Accept(into, peerAddress);
}

bool CTimeOutSocket::AcceptFrom(SAsyncSocket& into, const std::string& expectedPeer) {
  const long long deadline = NowMs() + operationTimeoutMs_;
  while (WaitReady(POLLIN, deadline)) {
    std::string peer;
    if (!SAsyncSocket::Accept(into, &peer)) {
      if (lastError_ == EINTR || lastError_ == ECONNABORTED || lastError_ == EAGAIN) continue;
      return false;
    }
    if (peer == expectedPeer) return true;
    LOG(WARNING) << "CTimeOutSocket::AcceptFrom refused a connection from " << peer
                 << ", expected " << expectedPeer;
    into.Close();
  }
  into.Close();
  return false;
}

int CTimeOutSocket::Receive(void* buffer, std::size_t length, int flags) {
  const long long deadline = NowMs() + IoTimeout();
  while (WaitReady(POLLIN, deadline)) {
    const ssize_t n = ::recv(fd_, buffer, length, flags | MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR || errno == EAGAIN) continue;
    lastError_ = errno;
    LOG(WARNING) << "SOCKET_ERROR " << lastError_;
    return -1;
  }
  return -1;
}

int CTimeOutSocket::Send(const void* buffer, std::size_t length, int flags) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const long long deadline = NowMs() + IoTimeout();
  std::size_t sent = 0;
  while (sent < length) {
    if (!WaitReady(POLLOUT, deadline)) return -1;
    const ssize_t n = ::send(fd_, bytes + sent, length - sent, flags | MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      lastError_ = n < 0 ? errno : EPIPE;
      return -1;
    }
    sent += static_cast<std::size_t>(n);
  }
  return static_cast<int>(length);
}

int CTimeOutSocket::ReceiveAll(void* buffer, std::size_t length) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  const long long deadline = NowMs() + IoTimeout();
  std::size_t got = 0;
  while (got < length) {
    if (!WaitReady(POLLIN, deadline)) return -1;
    const ssize_t n = ::recv(fd_, bytes + got, length - got, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      lastError_ = errno;
      return -1;
    }
    if (n == 0) return 0;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<int>(length);
}

}  // namespace teacherlink
