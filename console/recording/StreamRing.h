// The teacher stream's byte FIFO between the receive thread (the only writer) and the video
// thread (the only reader). It never overwrites unread bytes: a writer that finds no room waits
// until the reader consumed enough, or until Stop(). A station faster than the reader finds it
// full on every write: that is logged at most every few seconds, with a count.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/logging.h"

namespace recording {

inline constexpr std::int64_t kRingFullToldEveryMs = 5000;

class CStreamRing {
 public:
  explicit CStreamRing(std::size_t capacity);

  // Appends `size` bytes once they fit. False after Stop() or when they can never fit.
  bool Write(const std::uint8_t* data, std::size_t size);
  // Copies `size` bytes that start `offset` bytes after the oldest unread one; false when fewer
  // bytes are there. Only the reader calls Peek and Consume.
  bool Peek(std::size_t offset, std::uint8_t* out, std::size_t size) const;
  void Consume(std::size_t size);
  std::size_t Size() const;

  // Wakes and refuses writers until Clear().
  void Stop();
  // Empties the ring and accepts writes again.
  void Clear();

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t read_ = 0;   // offset of the oldest unread byte
  std::size_t count_ = 0;  // unread bytes
  bool stopped_ = false;
  platform::LogRate fullWrites_{kRingFullToldEveryMs};
  mutable std::mutex mutex_;  // guards all of the above
  std::condition_variable room_;
};

}  // namespace recording
