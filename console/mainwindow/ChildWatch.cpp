/*
 * A repeating timer asks for the child's exit code without blocking; the first answer stops the
 * timer and runs the callback.
 */
#include "ChildWatch.h"

#include <glog/logging.h>

#include <utility>

ChildWatch::ChildWatch(std::chrono::milliseconds poll) {
  timer_.setInterval(poll);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
}

void ChildWatch::Watch(platform::ChildProcess child, std::function<void(int)> ended) {
  child_ = std::move(child);
  ended_ = std::move(ended);
  timer_.start();
}

void ChildWatch::Poll() {
  const std::optional<int> code = child_.Wait(std::chrono::milliseconds(0));
  if (!code) return;
  timer_.stop();
  LOG(INFO) << "ChildWatch: " << child_.pid() << " ended with " << *code;
  // The member is emptied before the call, so the callback can itself call Watch without its new
  // callback being wiped afterwards.
  if (auto ended = std::exchange(ended_, nullptr)) ended(*code);
}
