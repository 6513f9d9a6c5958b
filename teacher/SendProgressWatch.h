// Bounds how long the console may take nothing of the stream. A send waits only once the
// kernel's own buffer is full, so a still screen's small messages would first fill that buffer,
// seconds more, before a send could run out of its limit. What the kernel tells of the
// connection shows it at once: sent bytes wait and none is acknowledged.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/net/socket.h"

namespace tutorstation {

class SendProgressWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SendProgressWatch(std::chrono::milliseconds limit) : limit_(limit) {}

  std::chrono::milliseconds limit() const { return limit_; }

  // From what the kernel tells before a send (none when it tells nothing): how long the send
  // may still wait. The whole limit while the console takes what was sent; less once bytes
  // wait with none acknowledged; zero or less when they have waited for the limit.
  std::chrono::milliseconds Left(std::optional<platform::SendProgress> progress,
                                 Clock::time_point now);

 private:
  std::chrono::milliseconds limit_;
  std::uint64_t acknowledged_ = 0;
  std::optional<Clock::time_point> waitingSince_;
};

}  // namespace tutorstation
