// The listening end of one registered window: a thread that accepts connections of this user,
// reads their frames and hands each accepted one to the window (which queues it on its own
// thread). Replies go back on the connection the send came on.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "platform/bus/messages.h"
#include "wire.h"

namespace platform::bus {

// One connected peer; shared by the listener thread and the window's pending replies.
class Peer {
 public:
  Peer(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
  ~Peer();
  void Reply(std::uint32_t sequence, wire::ReplyStatus status, LResult result);
  void Shutdown();
  int fd() const { return fd_; }
  pid_t pid() const { return pid_; }

 private:
  std::mutex writeMutex_;
  bool broken_ = false;  // a reply could not be written: the stream is cut off
  int fd_;
  pid_t pid_;
};

class Listener {
 public:
  using Deliver = std::function<void(wire::Frame frame, std::shared_ptr<Peer> peer)>;

  // Binds the title's name; nullptr when it is taken (logged). A connection that begins a
  // frame and does not finish it within `frameLimit` is dropped.
  static std::unique_ptr<Listener> Start(std::string_view titleUtf8, std::set<MessageId> accepted,
                                         Deliver deliver,
                                         std::chrono::milliseconds frameLimit = kFrameLimit);
  static constexpr std::chrono::milliseconds kFrameLimit{5000};
  ~Listener();  // stops the thread and closes every connection
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int descriptor() const { return listenFd_; }

 private:
  Listener(int listenFd, int wakeFd, std::string title, std::set<MessageId> accepted,
           Deliver deliver, std::chrono::milliseconds frameLimit);
  void Run();

  int listenFd_;
  int wakeFd_;  // eventfd that ends the thread
  std::string title_;
  std::set<MessageId> accepted_;
  Deliver deliver_;
  std::chrono::milliseconds frameLimit_;
  std::thread thread_;
};

}  // namespace platform::bus
