// Bounds how long the console may take nothing of the stream. A send waits only once the
// kernel's own buffer is full, so a still screen's small messages would first fill that buffer,
// seconds more, before a send could run out of its limit. What the kernel tells of the
// connection shows it sooner: sent bytes wait and none is acknowledged.
//
// The console's kernel, too, acknowledges what fits in its buffer before the console reads
// it: a still screen takes a second or more to fill that. So the wait counts from when the
// bytes the console's kernel may still hold began to come, unless the console has since made
// room in a full window, which only its reading does.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/net/socket.h"

namespace tutorstation {

class SendProgressWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // consoleHolds: how many acknowledged bytes the console's kernel may hold unread.
  SendProgressWatch(std::chrono::milliseconds limit, std::uint32_t consoleHolds)
      : limit_(limit), consoleHolds_(consoleHolds) {}

  std::chrono::milliseconds limit() const { return limit_; }

  // From what the kernel tells before a send (none when it tells nothing): how long the send
  // may still wait. The whole limit while nothing waits; less once bytes wait; zero or less
  // once the console may have read nothing for the limit.
  std::chrono::milliseconds Left(std::optional<platform::SendProgress> progress,
                                 Clock::time_point now);

 private:
  struct Taken {
    Clock::time_point at;
    std::uint64_t acknowledged;
  };

  std::chrono::milliseconds limit_;
  std::uint32_t consoleHolds_;
  std::deque<Taken> taken_;  // since the first of the bytes the console's kernel may hold
  bool windowShut_ = false;
  std::optional<Clock::time_point> roomMadeAt_;
  std::optional<Clock::time_point> waitingSince_;
};

}  // namespace tutorstation
