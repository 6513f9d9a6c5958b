/*
 * Unread bytes occupy count_ places from read_ onwards, wrapping past the buffer's end, so a copy
 * in or out has up to two parts. Write advances only count_, Consume moves read_ and wakes a
 * waiting writer through room_, and Stop releases that writer until Clear.
 */
#include "StreamRing.h"

#include <algorithm>
#include <cstring>

#include <glog/logging.h>

namespace recording {

CStreamRing::CStreamRing(std::size_t capacity) : buffer_(capacity) {}

bool CStreamRing::Write(const std::uint8_t* data, std::size_t size) {
  std::unique_lock lock(mutex_);
  // Checked before the wait, which otherwise only Stop could end.
  if (size > buffer_.size()) return false;
  if (!stopped_ && buffer_.size() - count_ < size) {
    if (fullWrites_.Pass()) {
      LOG(WARNING) << "缓存不够用: " << count_ << " unread bytes, " << size << " arriving ("
                   << fullWrites_.count() << " writes waited so far)";
    }
    room_.wait(lock, [&] { return stopped_ || buffer_.size() - count_ >= size; });
  }
  if (stopped_) return false;
  std::size_t at = (read_ + count_) % buffer_.size();
  // With a capacity of 10, read_ 6 and count_ 3, a write of 4 puts 1 byte at 9 and 3 at the start.
  const std::size_t first = std::min(size, buffer_.size() - at);
  std::memcpy(buffer_.data() + at, data, first);
  std::memcpy(buffer_.data(), data + first, size - first);
  count_ += size;
  return true;
}

bool CStreamRing::Peek(std::size_t offset, std::uint8_t* out, std::size_t size) const {
  std::lock_guard lock(mutex_);
  if (offset + size > count_) return false;
  const std::size_t at = (read_ + offset) % buffer_.size();
  const std::size_t first = std::min(size, buffer_.size() - at);
  std::memcpy(out, buffer_.data() + at, first);
  std::memcpy(out + first, buffer_.data(), size - first);
  return true;
}

void CStreamRing::Consume(std::size_t size) {
  {
    std::lock_guard lock(mutex_);
    // Clamped, since the unsigned count_ would wrap below zero.
    size = std::min(size, count_);
    read_ = (read_ + size) % buffer_.size();
    count_ -= size;
  }
  room_.notify_all();
}

std::size_t CStreamRing::Size() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void CStreamRing::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  room_.notify_all();
}

void CStreamRing::Clear() {
  std::lock_guard lock(mutex_);
  read_ = 0;
  count_ = 0;
  stopped_ = false;
  std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0});
}

}  // namespace recording
