// The command link's station end: a listener for the console and one receive thread for the
// console it took. Only one console at a time, and only from loopback or this computer's own
// networks; any other connection is closed at once. Receives go through the command framer, and
// every text is handed on as a copy. Handlers run on the link's threads: the owner posts them
// to its GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "teacherlink/Sockets.h"

namespace tutorstation {

class CommandLink {
 public:
  struct Handlers {
    std::function<void(const std::string& peer)> connected;
    std::function<void(std::string text)> text;
    std::function<void()> closed;  // the console's link ended (by either side)
    std::function<void()> acceptFailed;  // once, until a connection is taken again
  };
  // Whether a peer may be the console: loopback or one of this computer's networks.
  using PeerFilter = std::function<bool(const std::string& peer)>;

  CommandLink(Handlers handlers, PeerFilter filter, int sendTimeoutMs = teacherlink::kOperationTimeoutMs);
  ~CommandLink();
  CommandLink(const CommandLink&) = delete;
  CommandLink& operator=(const CommandLink&) = delete;

  // Starts listening (port 0: any, for tests); false when the port cannot be had.
  bool Listen(std::uint16_t port, const std::string& address = {});
  std::uint16_t port() const { return listener_.LocalPort(); }
  // Ends both threads and every connection.
  void Stop();
  // The text and its NUL to the console, bounded; false when none is connected or it failed.
  bool SendText(std::string_view text);
  // Ends the console's link; `closed` follows from the receive thread.
  void Disconnect();

 private:
  class ConsoleSocket;
  void ListenThread();
  void ReceiveThread(std::shared_ptr<ConsoleSocket> peer);

  Handlers handlers_;
  PeerFilter filter_;
  int sendTimeoutMs_;
  teacherlink::CTimeOutSocket listener_;
  std::thread listenThread_;
  std::mutex mutex_;  // guards peer_, receiveThread_, stopping_
  std::shared_ptr<ConsoleSocket> peer_;
  std::thread receiveThread_;
  bool stopping_ = false;
};

}  // namespace tutorstation
