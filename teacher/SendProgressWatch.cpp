#include "SendProgressWatch.h"

#include <algorithm>

namespace tutorstation {

std::chrono::milliseconds SendProgressWatch::Left(std::optional<platform::SendProgress> progress,
                                                  Clock::time_point now) {
  if (!progress) return limit_;
  const std::uint64_t acknowledged = progress->acknowledged;
  if (taken_.empty() || acknowledged > taken_.back().acknowledged) {
    if (windowShut_) roomMadeAt_ = now;
    taken_.push_back({now, acknowledged});
    while (taken_.front().acknowledged + consoleHolds_ <= acknowledged) taken_.pop_front();
  }
  windowShut_ = progress->window == 0;
  if (progress->waiting == 0) {
    waitingSince_.reset();
    return limit_;
  }
  if (!waitingSince_) waitingSince_ = now;
  // It reaches back no more than a quarter of the limit before the bytes began to wait: after a
  // quiet spell, what was taken last has long been read, and a console's kernel may hold less
  // than it could.
  const Clock::time_point since =
      std::max({taken_.front().at, roomMadeAt_.value_or(taken_.front().at), *waitingSince_ - limit_ / 4});
  return limit_ - std::chrono::duration_cast<std::chrono::milliseconds>(now - since);
}

}  // namespace tutorstation
