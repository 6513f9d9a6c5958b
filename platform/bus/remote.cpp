/*
 * Finds another process's window by its title and sends it messages over a Unix socket. FindWindow
 * connects, checks that the peer runs as the same user and only then hands the connection to a
 * RemoteWindow; a failure gives an empty one. A send writes a frame and waits for the reply with
 * the same sequence number, while a post returns once its frame is written. Both hold the
 * connection's mutex meanwhile, so threads that share a window take turns. A connection that was
 * closed is not opened again: it takes a new FindWindow.
 */
#include "platform/bus/remote.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <glog/logging.h>
#include <unistd.h>

#include "platform/text.h"
#include "socket.h"
#include "wire.h"

namespace platform::bus {
namespace {

// How long a post may wait for room in the receiver's socket.
constexpr std::chrono::milliseconds kPostLimit{2000};

}  // namespace

// Held by pointer, so moving a RemoteWindow leaves the mutex and the descriptor where they are. An
// fd of -1 means that the stream was cut.
struct RemoteWindow::Connection {
  std::mutex mutex;  // one frame exchange at a time; keeps the order of posts and sends
  int fd = -1;
  pid_t pid = 0;
  std::uint32_t nextSequence = 1;
  std::string received;  // bytes of replies not yet taken

  ~Connection() { CloseFd(fd); }

  // The caller holds the mutex. A failed write may have left part of a frame in the stream, and
  // the peer would take the next frame for the rest of it, so the descriptor is closed at once.
  bool Write(const wire::Frame& frame, Clock::time_point deadline) {
    if (fd < 0) return false;
    if (WriteAll(fd, wire::Encode(frame), deadline)) return true;
    CloseFd(fd);
    return false;
  }

  // The limit counts from the moment the mutex is acquired; time spent waiting behind another
  // thread's send comes on top of it.
  SendResult Send(wire::Frame frame, std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex);
    const auto deadline = Clock::now() + limit;
    frame.kind = wire::Kind::kSend;
    frame.sequence = nextSequence++;
    if (fd < 0) return {SendStatus::kGone, 0};
    // A window that does not read is hung, not gone (though this connection is cut now).
    if (!Write(frame, deadline))
      return {Clock::now() >= deadline ? SendStatus::kTimedOut : SendStatus::kGone, 0};
    // Decoding comes before reading because one read can bring in several frames, and the reply
    // may already be in `received`.
    for (;;) {
      wire::Frame reply;
      std::size_t used = 0;
      std::string error;
      switch (wire::Decode(received, &reply, &used, &error)) {
        case wire::DecodeResult::kMalformed:
          LOG(WARNING) << "bus: malformed reply from process " << pid << ": " << error;
          CloseFd(fd);
          return {SendStatus::kGone, 0};
        case wire::DecodeResult::kFrame:
          received.erase(0, used);
          // Replies to sends that timed out earlier arrive late; they are skipped.
          if (reply.kind != wire::Kind::kReply || reply.sequence != frame.sequence) continue;
          // The status travels in the reply's flags. A number other than these three falls out of
          // the switch and counts as gone.
          switch (static_cast<wire::ReplyStatus>(reply.flags)) {
            case wire::ReplyStatus::kHandled: return {SendStatus::kDelivered, reply.lParam};
            case wire::ReplyStatus::kRefused: return {SendStatus::kRefused, 0};
            case wire::ReplyStatus::kGone: return {SendStatus::kGone, 0};
          }
          return {SendStatus::kGone, 0};
        case wire::DecodeResult::kNeedMore: break;
      }
      // A peer that keeps writing other answers must not keep us past the limit.
      if (Clock::now() >= deadline) return {SendStatus::kTimedOut, 0};
      bool timedOut = false;
      const int got = ReadSome(fd, &received, deadline, &timedOut);
      if (got > 0) continue;
      // The connection stays open here, unlike after a failed write: the whole send went out, and
      // its late reply can be told by its number and skipped during the next send.
      if (timedOut) return {SendStatus::kTimedOut, 0};
      CloseFd(fd);
      return {SendStatus::kGone, 0};
    }
  }
};

RemoteWindow::RemoteWindow() = default;
RemoteWindow::RemoteWindow(RemoteWindow&&) noexcept = default;
RemoteWindow& RemoteWindow::operator=(RemoteWindow&&) noexcept = default;
RemoteWindow::~RemoteWindow() = default;

RemoteWindow::operator bool() const { return connection_ != nullptr; }

int RemoteWindow::peerPid() const { return connection_ ? connection_->pid : 0; }

SendResult RemoteWindow::SendMessageTimeout(MessageId message, WParam wParam, LParam lParam,
                                            std::chrono::milliseconds limit) {
  if (!connection_) return {SendStatus::kGone, 0};
  if (message == WM_COPYDATA) return {SendStatus::kRefused, 0};  // needs its bytes: SendCopyData
  wire::Frame frame;
  frame.message = message;
  frame.wParam = wParam;
  frame.lParam = lParam;
  return connection_->Send(std::move(frame), limit);
}

SendResult RemoteWindow::SendCopyData(std::uintptr_t dwData, std::string_view bytes,
                                      std::chrono::milliseconds limit, WParam wParam) {
  if (!connection_) return {SendStatus::kGone, 0};
  // Refused before anything is written, so the connection stays usable for the next message.
  if (bytes.size() > kMaxCopyDataBytes) {
    LOG(WARNING) << "bus: copy data of " << bytes.size() << " bytes is over the limit";
    return {SendStatus::kRefused, 0};
  }
  wire::Frame frame;
  frame.message = WM_COPYDATA;
  frame.flags = wire::kFlagCopyData;
  frame.wParam = wParam;
  frame.dwData = dwData;
  frame.payload.assign(bytes);
  return connection_->Send(std::move(frame), limit);
}

// True means that the frame was written to the socket, not that the window took it. No reply is
// awaited for a post, so a refusal by the receiver goes unnoticed here.
bool RemoteWindow::PostMessage(MessageId message, WParam wParam, LParam lParam) {
  if (!connection_ || message == WM_COPYDATA) return false;
  wire::Frame frame;
  frame.kind = wire::Kind::kPost;
  frame.message = message;
  frame.wParam = wParam;
  frame.lParam = lParam;
  std::lock_guard lock(connection_->mutex);
  // Taking the number and writing the frame under one lock makes the posts of several threads
  // leave in the order of their numbers.
  frame.sequence = connection_->nextSequence++;
  return connection_->Write(frame, Clock::now() + kPostLimit);
}

RemoteWindow FindWindow(std::string_view titleUtf8) {
  RemoteWindow window;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    LOG(WARNING) << "bus: no socket: " << std::strerror(errno);
    return window;
  }
  // Once it is stored below, the descriptor belongs to this object, so the early returns close it
  // through the destructor.
  auto connection = std::make_unique<RemoteWindow::Connection>();
  connection->fd = fd;
  sockaddr_un address;
  const socklen_t length = MakeAddress(BusAddress(geteuid(), titleUtf8), &address);
  // A full backlog (EAGAIN) counts as not found rather than waiting for room.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) return window;
  uid_t uid = 0;
  // Checked before anything is sent, because abstract socket names have no file permissions and
  // another user's process may have bound this one first.
  if (!PeerIsSameUser(fd, &uid, &connection->pid)) {
    LOG(WARNING) << "bus: the window name \"" << titleUtf8 << "\" is held by user " << uid
                 << " (process " << connection->pid << "); not using it";
    return window;
  }
  window.connection_ = std::move(connection);
  return window;
}

RemoteWindow FindWindow(std::wstring_view title) { return FindWindow(ToUtf8(title)); }

}  // namespace platform::bus
