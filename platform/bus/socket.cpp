/*
 * Builds the bus's socket addresses, identifies the process at the other end and moves bytes under
 * a deadline. An address comes from BusAddress and then MakeAddress, and both ends must start from
 * the same user, scope and title to meet. WriteAll and ReadSome try the socket first and poll only
 * when it is not ready, looking at the deadline again on each round. On failure they leave the
 * descriptor open for the caller to close.
 */
#include "socket.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace platform::bus {
namespace {

// Room in sun_path after the leading zero byte, and the part of it a title may use.
constexpr std::size_t kMaxNameBytes = sizeof(sockaddr_un::sun_path) - 1;

// The 64-bit FNV-1a hash. It depends on the bytes alone, so two separate programs get the same
// value for a title, which std::hash does not promise.
std::uint64_t Fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

int MillisecondsUntil(Clock::time_point deadline) {
  // Rounded up, so that a wait said to have run out has reached its deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  // Capped at a minute to fit poll's int. The callers loop, so a longer wait goes on in another
  // round.
  return left.count() > 60000 ? 60000 : static_cast<int>(left.count());
}

}  // namespace

// A test run's own names (TAVIX_BUS_SCOPE), so that runs side by side, or a console the user
// has open, never answer each other's windows. Anything but a short plain word is ignored.
static std::string Scope() {
  const char* scope = std::getenv("TAVIX_BUS_SCOPE");
  if (!scope || !*scope || std::strlen(scope) > 64) return {};
  for (const char* c = scope; *c; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_' && *c != '-' && *c != '.') return {};
  }
  return std::string(scope) + "/";
}

// The limit is in bytes, not characters. Linux has 108 bytes in sun_path, which leaves 107 for the
// name. For user 1000 without a scope the prefix "tavix-bus/1000/" takes 15, so a title of up to
// 92 bytes is kept as it is, about 30 Chinese characters in UTF-8. A longer one becomes "#" and 16
// hex digits.
std::string BusAddress(uid_t uid, std::string_view titleUtf8) {
  std::string name = "tavix-bus/" + std::to_string(uid) + "/" + Scope();
  if (name.size() + titleUtf8.size() <= kMaxNameBytes) return name + std::string(titleUtf8);
  char hash[32];
  std::snprintf(hash, sizeof hash, "#%016llx", static_cast<unsigned long long>(Fnv1a64(titleUtf8)));
  return name + hash;
}

socklen_t MakeAddress(std::string_view name, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  const std::size_t length = name.size() < kMaxNameBytes ? name.size() : kMaxNameBytes;
  std::memcpy(address->sun_path + 1, name.data(), length);
  // An abstract name ends where this length says, not at a zero byte. With the full size of the
  // structure the trailing zeros would become part of the name, and it would no longer match one
  // bound with the short length.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool SameUser(uid_t peerUid, uid_t ourUid) { return peerUid == ourUid; }

bool PeerIsSameUser(int fd, uid_t* peerUid, pid_t* peerPid) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // The kernel recorded these credentials when the connection was set up; they do not follow later
  // changes in the peer.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials)
    return false;
  if (peerUid) *peerUid = credentials.uid;
  if (peerPid) *peerPid = credentials.pid;
  return SameUser(credentials.uid, geteuid());
}

// After false, part of `bytes` may already have gone out, so writing the same bytes again on this
// stream would garble it.
bool WriteAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE, which would end the
    // process by default. MSG_DONTWAIT keeps the call from blocking even when the descriptor
    // itself is in blocking mode.
    const ssize_t written = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      const int wait = MillisecondsUntil(deadline);
      if (wait == 0) return false;
      // When the poll runs out it returns 0 and the loop goes round, so one last send is tried
      // before the deadline ends it.
      if (poll(&p, 1, wait) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

int ReadSome(int fd, std::string* buffer, Clock::time_point deadline, bool* timedOut) {
  *timedOut = false;
  char chunk[65536];
  for (;;) {
    const ssize_t got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got > 0) {
      buffer->append(chunk, static_cast<std::size_t>(got));
      return 1;
    }
    if (got == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    const int wait = MillisecondsUntil(deadline);
    if (wait == 0) {
      *timedOut = true;
      return -1;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait) < 0 && errno != EINTR) return -1;
  }
}

// Setting the caller's variable to -1 makes a second call do nothing, instead of closing a number
// that the system may have given to another file since.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace platform::bus
