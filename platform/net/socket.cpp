/*
 * Wraps IPv4 TCP and UDP descriptors so that a call can be bounded in time and ended from another
 * thread. A timed send or receive turns its time-out into one deadline, waits in WaitReady, makes
 * a non-blocking system call and goes round again if the readiness was gone. WaitReady polls the
 * socket beside the eventfd of a SocketAbort, which stays readable until Clear, so one signal can
 * end the waits of several sockets. A socket gets its descriptor from Open, Connect or another
 * socket's Accept, and an operation that answers false or -1 leaves the reason in lastError_.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>  // the kernel's tcp_info: glibc's lacks the byte counts
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <chrono>

namespace platform {
namespace {

// The steady clock keeps deadlines right when the system time is changed during a wait.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A negative time-out becomes -1, no deadline. A time-out of 0 is a deadline already reached,
// which WaitReady answers with ETIMEDOUT before it polls.
long long DeadlineAfter(int timeoutMs) { return timeoutMs < 0 ? -1 : NowMs() + timeoutMs; }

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

bool TryAgain(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

bool ParseIPv4(const std::string& text, std::uint32_t* networkOrder) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  *networkOrder = address.s_addr;
  return true;
}

// --- SocketAbort -------------------------------------------------------------------------------

SocketAbort::SocketAbort() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SocketAbort::~SocketAbort() {
  if (fd_ >= 0) ::close(fd_);
}

// The flag is set before the eventfd is written, so a waiter woken by the descriptor already finds
// it set. Nobody but Clear reads the eventfd, so one waiter cannot use up the wake-up of another.
void SocketAbort::Signal() {
  signalled_ = true;
  if (fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
  }
}

void SocketAbort::Clear() {
  signalled_ = false;
  std::uint64_t value = 0;
  // One read resets the counter to zero however many signals were added. The eventfd is
  // non-blocking, so clearing without a signal returns at once.
  if (fd_ >= 0) [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
}

// --- Socket ------------------------------------------------------------------------------------

Socket::~Socket() { Close(); }

bool Socket::Fail(int error) {
  lastError_ = error;
  return false;
}

bool Socket::Open(SocketKind kind) {
  // Opening again replaces the descriptor held so far instead of leaking it.
  Close();
  const int type = kind == SocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM;
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(errno);
  fd_ = fd;
  lastError_ = 0;
  return true;
}

bool Socket::Bind(std::uint16_t port, const std::string& address) {
  std::uint32_t host = htonl(INADDR_ANY);
  if (!address.empty() && !ParseIPv4(address, &host)) return Fail(EINVAL);
  const sockaddr_in local = MakeAddress(host, port);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return Fail(errno);
  return true;
}

bool Socket::Listen(int backlog) {
  if (::listen(fd_, backlog) != 0) return Fail(errno);
  return true;
}

bool Socket::Set(SocketOption option) {
  int level = SOL_SOCKET, name = SO_REUSEADDR;
  if (option == SocketOption::NoDelay) {
    level = IPPROTO_TCP;
    name = TCP_NODELAY;
  } else if (option == SocketOption::Broadcast) {
    name = SO_BROADCAST;
  }
  const int on = 1;
  if (::setsockopt(fd_, level, name, &on, sizeof on) != 0) return Fail(errno);
  return true;
}

bool Socket::SetKeepAlive(int idleSeconds, int intervalSeconds, int probes) {
  const int on = 1;
  if (::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) != 0 ||
      ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) != 0 ||
      ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) != 0) {
    return Fail(errno);
  }
  return true;
}

bool Socket::SetSendBuffer(int bytes) {
  if (::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0) return Fail(errno);
  return true;
}

bool Socket::SetReceiveBuffer(int bytes) {
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) return Fail(errno);
  return true;
}

void Socket::SetSystemTimeouts(int milliseconds) {
  timeval value{};
  value.tv_sec = milliseconds / 1000;
  // The remainder goes to microseconds: 1500 ms is 1 s and 500000 us. A value of 0 switches the
  // system time-outs off.
  value.tv_usec = (milliseconds % 1000) * 1000;
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

bool Socket::Connect(const std::string& address, std::uint16_t port, int timeoutMs) {
  std::uint32_t host = 0;
  // Checked before Open, so a bad address creates no descriptor.
  if (address.empty() || !ParseIPv4(address, &host)) return Fail(EINVAL);
  if (fd_ < 0 && !Open(SocketKind::Stream)) return false;
  // The socket is non-blocking only for the connect, which lets WaitReady apply the bound; the
  // saved flags are put back on success and failure alike.
  const int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  const sockaddr_in remote = MakeAddress(host, port);
  int error = 0;
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      if (WaitReady(POLLOUT, DeadlineAfter(timeoutMs), nullptr)) {
        // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for connected,
        // otherwise the errno value, such as ECONNREFUSED.
        socklen_t length = sizeof error;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
      } else {
        error = lastError_;
      }
    }
  }
  ::fcntl(fd_, F_SETFL, flags);
  return error == 0 ? true : Fail(error);
}

bool Socket::Accept(Socket& into, std::string* peerAddress, int timeoutMs, const SocketAbort* abort) {
  into.Close();
  // With kNoTimeout the wait happens in accept4 itself, and `abort` is not looked at.
  if (timeoutMs != kNoTimeout && !WaitReady(POLLIN, DeadlineAfter(timeoutMs), abort)) return false;
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (fd < 0) return Fail(errno);
  into.fd_ = fd;
  into.lastError_ = 0;
  if (peerAddress != nullptr) *peerAddress = DottedAddress(peer);
  return true;
}

// Each round tests the abort first, then the deadline, then polls. It answers true for readiness
// only; on false lastError_ tells ECANCELED, ETIMEDOUT or another failure apart.
bool Socket::WaitReady(short events, long long deadlineMs, const SocketAbort* abort) {
  if (fd_ < 0) return Fail(EBADF);
  const int abortFd = abort != nullptr ? abort->fd_ : -1;
  while (true) {
    if (abort != nullptr && abort->Signalled()) return Fail(ECANCELED);
    long long left = -1;
    if (deadlineMs >= 0) {
      // Worked out anew each round, so an interrupted poll does not lengthen the bound: with 1000
      // ms allowed and 400 gone, the next poll gets 600.
      left = deadlineMs - NowMs();
      if (left <= 0) return Fail(ETIMEDOUT);
    }
    pollfd entries[2] = {{fd_, events, 0}, {abortFd, POLLIN, 0}};
    // Without an abort descriptor only the first entry is polled, and the second keeps its zero
    // revents for the test below.
    const int ready = ::poll(entries, abortFd >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (ready == 0) continue;  // the deadline test above reports it
    // When data and an abort arrive together, the abort wins.
    if ((abort != nullptr && abort->Signalled()) || (entries[1].revents & POLLIN)) {
      return Fail(ECANCELED);
    }
    if (entries[0].revents != 0) return true;  // ready, or an error the next call reports
  }
}

int Socket::Receive(void* buffer, std::size_t length, int timeoutMs, const SocketAbort* abort) {
  const bool timed = timeoutMs != kNoTimeout;
  const long long deadline = DeadlineAfter(timeoutMs);
  while (true) {
    if (timed && !WaitReady(POLLIN, deadline, abort)) return -1;
    // Readiness can be gone by now, for instance when another thread took the data. MSG_DONTWAIT
    // then gives EAGAIN and the loop waits again, where a blocking recv could outlast the
    // deadline.
    const ssize_t n = ::recv(fd_, buffer, length, timed ? MSG_DONTWAIT : 0);
    if (n >= 0) return static_cast<int>(n);
    // Without a bound of our own, EAGAIN comes from SO_RCVTIMEO running out (see
    // SetSystemTimeouts), so it is returned as an error rather than retried.
    if (errno == EINTR || (timed && TryAgain(errno))) continue;
    lastError_ = errno;
    return -1;
  }
}

// The deadline covers all pieces together, not each one. After 0 or -1 the caller is not told how
// many bytes already reached the buffer. A `length` of 0 returns 0 without receiving, the same
// value as a close by the peer.
int Socket::ReceiveAll(void* buffer, std::size_t length, int timeoutMs, const SocketAbort* abort) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  const bool timed = timeoutMs != kNoTimeout;
  const long long deadline = DeadlineAfter(timeoutMs);
  std::size_t got = 0;
  while (got < length) {
    if (timed && !WaitReady(POLLIN, deadline, abort)) return -1;
    const ssize_t n = ::recv(fd_, bytes + got, length - got, timed ? MSG_DONTWAIT : 0);
    if (n < 0 && (errno == EINTR || (timed && TryAgain(errno)))) continue;
    if (n < 0) {
      lastError_ = errno;
      return -1;
    }
    if (n == 0) return 0;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<int>(length);
}

// EINTR is not retried here; the caller sees it as -1.
int Socket::SendSome(const void* buffer, std::size_t length) {
  const ssize_t n = ::send(fd_, buffer, length, MSG_NOSIGNAL);
  if (n < 0) lastError_ = errno;
  return static_cast<int>(n);
}

int Socket::SendTo(const void* buffer, std::size_t length, const std::string& address,
                   std::uint16_t port) {
  std::uint32_t host = 0;
  if (!ParseIPv4(address, &host)) {
    Fail(EINVAL);
    return -1;
  }
  const sockaddr_in to = MakeAddress(host, port);
  const ssize_t n = ::sendto(fd_, buffer, length, MSG_NOSIGNAL | MSG_DONTWAIT,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // A full send buffer also ends here, with EAGAIN, as MSG_DONTWAIT forbids waiting.
  if (n < 0) lastError_ = errno;
  return static_cast<int>(n);
}

// On -1 part of the buffer may already be on its way and the amount is not reported, so sending
// the whole buffer again could repeat bytes in the stream.
int Socket::SendAll(const void* buffer, std::size_t length, int timeoutMs, const SocketAbort* abort) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const bool timed = timeoutMs != kNoTimeout;
  const long long deadline = DeadlineAfter(timeoutMs);
  std::size_t sent = 0;
  while (sent < length) {
    if (timed && !WaitReady(POLLOUT, deadline, abort)) return -1;
    const ssize_t n = ::send(fd_, bytes + sent, length - sent, MSG_NOSIGNAL | (timed ? MSG_DONTWAIT : 0));
    if (n < 0 && (errno == EINTR || (timed && TryAgain(errno)))) continue;
    // A send that takes nothing sets no errno, so EPIPE stands for it; carrying on could loop
    // without progress.
    if (n <= 0) {
      lastError_ = n < 0 ? errno : EPIPE;
      return -1;
    }
    sent += static_cast<std::size_t>(n);
  }
  return static_cast<int>(length);
}

int Socket::ReceiveFrom(void* buffer, std::size_t length, std::string* fromAddress, int timeoutMs,
                        const SocketAbort* abort) {
  const long long deadline = DeadlineAfter(timeoutMs);
  while (true) {
    // Unlike Receive, this polls even with kNoTimeout, so an abort can end an unbounded wait too.
    if (!WaitReady(POLLIN, deadline, abort)) return -1;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    // MSG_TRUNC gives the datagram's real length, so an oversized one is seen as such.
    const ssize_t n = ::recvfrom(fd_, buffer, length, MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (n < 0 && TryAgain(errno)) continue;
    if (n < 0) {
      lastError_ = errno;
      return -1;
    }
    if (fromAddress != nullptr) *fromAddress = DottedAddress(peer);
    // A 100-byte datagram read into 64 bytes returns 100 with only 64 stored, so compare the
    // result with `length` before using the buffer.
    return static_cast<int>(n);
  }
}

void Socket::CloseInOrder(int timeoutMs) {
  if (fd_ < 0) return;
  if (::shutdown(fd_, SHUT_WR) == 0) {
    // One deadline for the whole drain: a peer that keeps sending cannot hold the close open
    // beyond it.
    const long long deadline = DeadlineAfter(timeoutMs);
    char sink[4096];
    while (WaitReady(POLLIN, deadline, nullptr)) {
      const ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
      if (n > 0 || (n < 0 && TryAgain(errno))) continue;
      break;  // the peer's close, or an error
    }
  }
  Close();
}

void Socket::Close() {
  // The result is not retried: Linux frees the number even when close reports EINTR, and another
  // thread may already have been given it.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::uint16_t Socket::LocalPort() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

std::optional<SendProgress> Socket::Progress() const {
  tcp_info info{};
  socklen_t length = sizeof info;
  int waiting = 0;
  // TCP_INFO fails on a datagram socket, which therefore gives no progress. The two values come
  // from separate calls, so an acknowledgement arriving in between can make them differ slightly.
  if (fd_ < 0 || ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
      ::ioctl(fd_, SIOCOUTQ, &waiting) != 0)
    return std::nullopt;
  // An older kernel fills less of the structure.
  if (length < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) return std::nullopt;
  return SendProgress{info.tcpi_bytes_acked, static_cast<std::uint32_t>(waiting), info.tcpi_snd_wnd};
}

std::string Socket::PeerAddress() const {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  return DottedAddress(peer);
}

}  // namespace platform
