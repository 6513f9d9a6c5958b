// Readiness of many descriptors at once (epoll, level-triggered) for a server thread that
// owns them. Only Wake() may be called from another thread.
#pragma once

#include <vector>

namespace platform {

// kPeerEnd: neither reading nor writing, only the peer's close or shutdown (as a hangup).
enum class Interest { kRead, kWrite, kPeerEnd };

struct LoopEvent {
  void* token = nullptr;  // what Add() was given
  bool readable = false;
  bool writable = false;
  bool hangup = false;  // gone or failed (a peer's end of data is readable, or with kPeerEnd this)
  bool wake = false;    // not a descriptor: Wake() was called
};

class EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  bool IsValid() const { return epoll_ >= 0 && wake_ >= 0; }

  // Watches `descriptor` for `interest`; its events carry `token`. Of several loops that watch
  // one descriptor `exclusive`ly (a listener they share), one is woken per event, not all.
  bool Add(int descriptor, Interest interest, void* token, bool exclusive = false);
  bool Change(int descriptor, Interest interest, void* token);
  void Remove(int descriptor);

  // Waits at most `timeoutMs` (-1: no bound) and fills `events` (cleared first) with what is
  // ready; a pending Wake() is one event of its own and is consumed.
  void Wait(int timeoutMs, std::vector<LoopEvent>& events);
  // Ends the current or next Wait() early. Thread-safe.
  void Wake();

 private:
  int epoll_ = -1;
  int wake_ = -1;  // an eventfd
};

}  // namespace platform
