#include "SendProgressWatch.h"

namespace tutorstation {

std::chrono::milliseconds SendProgressWatch::Left(std::optional<platform::SendProgress> progress,
                                                  Clock::time_point now) {
  if (!progress) return limit_;
  if (progress->waiting == 0)
    waitingSince_.reset();
  else if (!waitingSince_ || progress->acknowledged != acknowledged_)
    waitingSince_ = now;
  acknowledged_ = progress->acknowledged;
  if (!waitingSince_) return limit_;
  return limit_ - std::chrono::duration_cast<std::chrono::milliseconds>(now - *waitingSince_);
}

}  // namespace tutorstation
