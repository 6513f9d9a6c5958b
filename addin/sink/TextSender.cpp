#include "TextSender.h"

#include <glog/logging.h>

#include "SlideTexts.h"
#include "platform/bus/remote.h"
#include "platform/thread.h"

namespace slidehook {
namespace {

constexpr std::chrono::milliseconds kSendLimit{10000};

}  // namespace

SendFn BusSend(const std::string& receiverTitle) {
  return [receiverTitle](const std::string& bytes) {
    platform::bus::RemoteWindow receiver = platform::bus::FindWindow(receiverTitle);
    if (!receiver) return;  // no console recording: the text is not wanted
    const platform::bus::SendResult result =
        receiver.SendCopyData(kCopyDataKind, bytes, kSendLimit, 1);
    if (!result.delivered()) LOG(WARNING) << "slide text not taken by " << receiverTitle;
  };
}

TextSender::TextSender(SendFn send)
    : send_(std::move(send)), thread_(platform::StartThread("slide-send", [this] { Run(); })) {}

TextSender::~TextSender() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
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
    if (stopping_) return;
    std::string bytes = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    try {
      send_(bytes);
    } catch (const std::exception& e) {
      LOG(ERROR) << "slide text not sent: " << e.what();
    }
    lock.lock();
  }
}

}  // namespace slidehook
