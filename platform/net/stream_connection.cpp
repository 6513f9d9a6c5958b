#include "platform/net/stream_connection.h"

#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {
namespace {

IoResult Outcome(ssize_t n, bool receiving) {
  if (n > 0) return {IoStatus::kDone, static_cast<std::size_t>(n), 0};
  if (n == 0) return receiving ? IoResult{IoStatus::kClosed, 0, 0} : IoResult{IoStatus::kDone, 0, 0};
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::kWouldBlock, 0, 0};
  if (errno == EPIPE || errno == ECONNRESET) return {IoStatus::kClosed, 0, errno};
  return {IoStatus::kError, 0, errno};
}

// sendfile has no MSG_NOSIGNAL: writing to a peer that has gone raises SIGPIPE at the calling
// thread. The signal stays blocked there, and one raised is taken back after the EPIPE.
void BlockBrokenPipeSignal() {
  thread_local const bool blocked = [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
  }();
  (void)blocked;
}

void TakeBackBrokenPipeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  const timespec now{};
  while (sigtimedwait(&set, nullptr, &now) == SIGPIPE) {
  }
}

}  // namespace

StreamConnection::StreamConnection(StreamConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

StreamConnection& StreamConnection::operator=(StreamConnection&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

IoResult StreamConnection::Receive(void* buffer, std::size_t length) {
  ssize_t n;
  do {
    n = ::recv(fd_, buffer, length, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return Outcome(n, true);
}

IoResult StreamConnection::Send(const void* buffer, std::size_t length, bool more) {
  ssize_t n;
  do {
    n = ::send(fd_, buffer, length, MSG_DONTWAIT | MSG_NOSIGNAL | (more ? MSG_MORE : 0));
  } while (n < 0 && errno == EINTR);
  return Outcome(n, false);
}

IoResult StreamConnection::SendFile(int fileDescriptor, std::uint64_t offset, std::size_t count) {
  BlockBrokenPipeSignal();
  off_t position = static_cast<off_t>(offset);
  ssize_t n;
  do {
    n = ::sendfile(fd_, fileDescriptor, &position, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EPIPE) {
    TakeBackBrokenPipeSignal();
    errno = EPIPE;
  }
  // The socket is non-blocking, so sendfile gives EAGAIN rather than waiting; a file that
  // became shorter gives 0 and is an error for a reply whose length was announced.
  if (n == 0 && count > 0) return {IoStatus::kError, 0, EIO};
  return Outcome(n, false);
}

void StreamConnection::ShutdownSend() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void StreamConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
