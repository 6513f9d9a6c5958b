/*
 * Hands slide texts from the caller's thread to one sender thread through a bounded queue. The
 * mutex guards the queue and the stop state and is released during a send, so queueing goes on
 * while a receiver is slow. Destruction sets a deadline, wakes the thread and joins it.
 */
#include "TextSender.h"

#include <glog/logging.h>

#include <algorithm>

#include "SlideTexts.h"
#include "platform/bus/remote.h"
#include "platform/thread.h"

namespace slidehook {
SendFn BusSend(const std::string& receiverTitle) {
  return [receiverTitle](const std::string& bytes, std::chrono::milliseconds limit) {
    platform::bus::RemoteWindow receiver = platform::bus::FindWindow(receiverTitle);
    if (!receiver) return;  // no console recording: the text is not wanted
    const platform::bus::SendResult result =
        receiver.SendCopyData(kCopyDataKind, bytes, limit, 1);
    if (!result.delivered()) LOG(WARNING) << "slide text not taken by " << receiverTitle;
  };
}

// thread_ is the last member declared, so the mutex, queue and flags that Run uses exist before it
// starts.
TextSender::TextSender(SendFn send)
    : send_(std::move(send)), thread_(platform::StartThread("slide-send", [this] { Run(); })) {}

TextSender::~TextSender() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    stopDeadline_ = std::chrono::steady_clock::now() + kStopLimit;
  }
  wake_.notify_all();
  thread_.join();
}

void TextSender::Queue(std::string bytes) {
  {
    std::lock_guard lock(mutex_);
    if (waiting_.size() >= kMostWaiting) {
      LOG(WARNING) << "the receiver falls behind; an old slide text is dropped";
      waiting_.pop_front();
    }
    waiting_.push_back(std::move(bytes));
  }
  wake_.notify_one();
}

void TextSender::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping, all sent
    std::chrono::milliseconds limit = kSendLimit;
    if (stopping_) {
      // With 1500 ms of the 2000 gone, the next send gets min(10000, 500) = 500 ms. A rest below 1
      // ms truncates to zero and ends the loop.
      limit = std::min(limit, std::chrono::duration_cast<std::chrono::milliseconds>(
                                  stopDeadline_ - std::chrono::steady_clock::now()));
      if (limit <= std::chrono::milliseconds::zero()) {
        LOG(WARNING) << waiting_.size() << " slide texts not sent at the stop";
        return;
      }
    }
    std::string bytes = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    try {
      // The text has already left the queue, so one whose send throws is lost, not retried.
      send_(bytes, limit);
    } catch (const std::exception& e) {
      LOG(ERROR) << "slide text not sent: " << e.what();
    }
    lock.lock();
  }
}

}  // namespace slidehook
