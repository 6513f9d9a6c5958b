/*
 * Listens on a Unix socket for one window title and turns the bytes other processes send into
 * frames for a callback. Start binds the socket, and the Listener then runs a single thread that
 * polls a wake-up descriptor, the listening socket and the open connections. Frames of accepted
 * message numbers go to the callback together with a shared Peer, through which the answer can be
 * written later, from another thread if need be. Destroying the Listener wakes that thread and
 * joins it before closing the descriptors it polls.
 */
#include "listener.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include <glog/logging.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/thread.h"
#include "socket.h"

namespace platform::bus {
namespace {

constexpr std::size_t kMaxConnections = 64;
constexpr std::chrono::milliseconds kReplyLimit{1000};

// One client as the listener thread sees it: buffer holds bytes not yet decoded, and partialSince
// is when the unfinished frame in it began to count against the limit, or the zero time point when
// none is pending.
struct Connection {
  std::shared_ptr<Peer> peer;
  std::string buffer;
  Clock::time_point partialSince{};
};

}  // namespace

// Runs when the last shared_ptr goes, so a callback still holding the Peer keeps the descriptor
// number from being reused before its reply.
Peer::~Peer() { close(fd_); }

void Peer::Reply(std::uint32_t sequence, wire::ReplyStatus status, LResult result) {
  wire::Frame frame;
  frame.kind = wire::Kind::kReply;
  frame.flags = static_cast<std::uint16_t>(status);
  frame.sequence = sequence;
  frame.lParam = result;
  // Held for the whole write, so replies from different threads cannot mix their bytes on the
  // stream.
  std::lock_guard lock(writeMutex_);
  if (broken_) return;
  if (!WriteAll(fd_, wire::Encode(frame), Clock::now() + kReplyLimit)) {
    // A peer that does not read its answers would cost the window this wait on every reply.
    LOG(WARNING) << "bus: reply to process " << pid_ << " not written; dropping the connection";
    // Part of a frame may already be out, so nothing more may follow it on this stream. The
    // shutdown also makes the listener's poll report the socket, and the listener then removes the
    // connection.
    broken_ = true;
    shutdown(fd_, SHUT_RDWR);
  }
}

void Peer::Shutdown() { shutdown(fd_, SHUT_RDWR); }

std::unique_ptr<Listener> Listener::Start(std::string_view titleUtf8, std::set<MessageId> accepted,
                                          Deliver deliver, std::chrono::milliseconds frameLimit) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    LOG(ERROR) << "bus: no socket: " << std::strerror(errno);
    return nullptr;
  }
  sockaddr_un address;
  // The address is built from the effective user id and the title, so a second bind to the same
  // one fails and Start returns null.
  const socklen_t length = MakeAddress(BusAddress(geteuid(), titleUtf8), &address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0) {
    LOG(WARNING) << "bus: window name \"" << titleUtf8 << "\" not registered: "
                 << std::strerror(errno);
    CloseFd(fd);
    return nullptr;
  }
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    LOG(ERROR) << "bus: no eventfd: " << std::strerror(errno);
    CloseFd(fd);
    return nullptr;
  }
  return std::unique_ptr<Listener>(
      new Listener(fd, wake, std::string(titleUtf8), std::move(accepted), std::move(deliver),
                   frameLimit));
}

Listener::Listener(int listenFd, int wakeFd, std::string title, std::set<MessageId> accepted,
                   Deliver deliver, std::chrono::milliseconds frameLimit)
    : listenFd_(listenFd),
      wakeFd_(wakeFd),
      title_(std::move(title)),
      accepted_(std::move(accepted)),
      deliver_(std::move(deliver)),
      frameLimit_(frameLimit) {
  // Started in the body, after the initializers, because Run reads those members at once.
  thread_ = StartThread("bus-listen", [this] { Run(); });
}

Listener::~Listener() {
  const std::uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) < 0) LOG(ERROR) << "bus: listener wake-up failed";
  // The join must come before the closes: Run could otherwise poll a descriptor number that had
  // been closed and reused.
  thread_.join();
  close(wakeFd_);
  close(listenFd_);
}

void Listener::Run() {
  std::vector<Connection> connections;
  auto drop = [&](std::size_t i, const std::string& why) {
    LOG(WARNING) << "bus: \"" << title_ << "\": dropping process " << connections[i].peer->pid()
                 << ": " << why;
    connections[i].peer->Shutdown();
    connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
  };
  // Wakes often enough to drop half-sent frames near their limit.
  const int pollMs = static_cast<int>(std::min<std::int64_t>(1000, frameLimit_.count() / 2 + 1));
  for (;;) {
    // Slots 0 and 1 are fixed, so connection i sits at fds[i + 2]. New connections are appended
    // after the read pass, which keeps that mapping true while it is used.
    std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
    for (const auto& c : connections) fds.push_back({c.peer->fd(), POLLIN, 0});
    if (poll(fds.data(), fds.size(), pollMs) < 0 && errno != EINTR) {
      LOG(ERROR) << "bus: poll failed: " << std::strerror(errno);
      return;
    }
    if (fds[0].revents) return;

    // Readable connections first, by index from the back so erasing keeps the others' places.
    for (std::size_t i = connections.size(); i-- > 0;) {
      if (!fds[i + 2].revents) continue;
      Connection& c = connections[i];
      bool timedOut = false;
      const int got = ReadSome(c.peer->fd(), &c.buffer, Clock::now(), &timedOut);
      // Zero is the end of the stream and a negative result without a timeout is an error; a mere
      // timeout keeps the connection.
      if (got == 0 || (got < 0 && !timedOut)) {
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      bool dropped = false;
      bool tookFrame = false;
      // One read can bring several frames. With two and a half in the buffer, two are handled and
      // the half waits for more bytes.
      for (;;) {
        wire::Frame frame;
        std::size_t used = 0;
        std::string error;
        const auto result = wire::Decode(c.buffer, &frame, &used, &error);
        if (result == wire::DecodeResult::kNeedMore) break;
        if (result == wire::DecodeResult::kMalformed || frame.kind == wire::Kind::kReply) {
          drop(i, result == wire::DecodeResult::kMalformed ? error : "reply sent to a window");
          dropped = true;
          break;
        }
        c.buffer.erase(0, used);
        tookFrame = true;
        if (!accepted_.count(frame.message)) {
          LOG(WARNING) << "bus: \"" << title_ << "\" refused message 0x" << std::hex
                       << frame.message << std::dec << " from process " << c.peer->pid();
          // Only a kSend frame has a sender waiting for an answer; for other kinds the refusal is
          // just logged.
          if (frame.kind == wire::Kind::kSend)
            c.peer->Reply(frame.sequence, wire::ReplyStatus::kRefused, 0);
          continue;
        }
        // Runs on the listener thread, so a slow callback holds up all connections of this title.
        deliver_(std::move(frame), c.peer);
      }
      // After a drop, c refers to an erased element and must not be touched.
      if (dropped) continue;
      // The clock restarts only when a whole frame was taken or none was pending, so a client
      // sending a byte at a time cannot extend its limit.
      if (c.buffer.empty())
        c.partialSince = {};
      else if (tookFrame || c.partialSince == Clock::time_point{})
        c.partialSince = Clock::now();
    }
    // Connections stuck in the middle of a frame.
    for (std::size_t i = connections.size(); i-- > 0;) {
      const auto since = connections[i].partialSince;
      if (since != Clock::time_point{} && Clock::now() - since > frameLimit_)
        drop(i, "frame not completed in time");
    }

    // Takes one client per pass; others stay in the backlog and make the next poll return at once.
    if (fds[1].revents & POLLIN) {
      const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        uid_t uid = 0;
        pid_t pid = 0;
        if (!PeerIsSameUser(fd, &uid, &pid)) {
          LOG(WARNING) << "bus: \"" << title_ << "\" refused process " << pid << " of user "
                       << uid;
          close(fd);
        } else if (connections.size() >= kMaxConnections) {
          LOG(WARNING) << "bus: \"" << title_ << "\" has too many connections";
          close(fd);
        } else {
          // From here the Peer owns the descriptor, which is why the two refusals above close it
          // themselves.
          connections.push_back({std::make_shared<Peer>(fd, pid), {}, {}});
        }
      }
    }
  }
}

}  // namespace platform::bus
