// The command link's station end: a listener for the console and one receive thread for the
// console it took. Only one console at a time, and only from loopback or this computer's own
// networks; any other connection is closed at once, except that a console which has not sent a
// command within `firstCommandMs` gives way to the next. Receives go through the command
// framer into a bounded inbox the owner empties with TakeText(); a console that fills it is
// flooding and is closed. Handlers run on the link's threads: the owner posts them to its GUI
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "teacherlink/Sockets.h"

namespace tutorstation {

// Texts waiting for the owner. A console sends a command at a time and waits for its effect;
// this many waiting is a flood.
inline constexpr std::size_t kMaxWaitingTexts = 64;
// A console speaks at once; a connection silent this long gives way to the next console.
inline constexpr int kFirstCommandMs = 5000;

class CommandLink {
 public:
  struct Handlers {
    std::function<void(const std::string& peer)> connected;
    std::function<void()> textsWaiting;  // the inbox was empty and is not: TakeText()
    std::function<void()> closed;  // the console's link ended (by either side)
    std::function<void()> acceptFailed;  // once, until a connection is taken again
  };
  // Whether a peer may be the console: loopback or one of this computer's networks.
  using PeerFilter = std::function<bool(const std::string& peer)>;

  CommandLink(Handlers handlers, PeerFilter filter, int sendTimeoutMs = teacherlink::kOperationTimeoutMs,
              int firstCommandMs = kFirstCommandMs);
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
  // The oldest text waiting, if any; any thread.
  std::optional<std::string> TakeText();
  // Forgets the texts waiting.
  void DropTexts();

 private:
  class ConsoleSocket;
  void ListenThread();
  void ReceiveThread(std::shared_ptr<ConsoleSocket> peer);
  // False when the inbox is full.
  bool Deliver(std::string text);

  Handlers handlers_;
  PeerFilter filter_;
  int sendTimeoutMs_;
  int firstCommandMs_;
  teacherlink::CTimeOutSocket listener_;
  std::thread listenThread_;
  std::mutex mutex_;  // guards peer_, receiveThread_, stopping_, inbox_
  std::shared_ptr<ConsoleSocket> peer_;
  std::thread receiveThread_;
  bool stopping_ = false;
  std::deque<std::string> inbox_;
};

}  // namespace tutorstation
