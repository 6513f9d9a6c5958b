// A bounded wait: a condition looked at again and again until it holds or the time is up.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testwait {

// Looks at `done` every `every` until it holds (true) or `limit` has passed (false).
inline bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                  std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  const auto due = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= due) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace testwait
