// Watches a program the main window started and hid itself for (DeckComposer): when it ends,
// however it ends (a hand-back, a crash, a kill), `ended` runs on the GUI thread with its exit
// code, so the window can come back. The child is polled, never waited for.
#pragma once

#include "platform/process.h"

#include <QTimer>

#include <chrono>
#include <functional>

class ChildWatch {
 public:
  explicit ChildWatch(std::chrono::milliseconds poll = std::chrono::milliseconds(250));

  // Replaces any child watched before (which keeps running, unwatched).
  void Watch(platform::ChildProcess child, std::function<void(int exitCode)> ended);
  bool Watching() const { return timer_.isActive(); }

 private:
  void Poll();

  platform::ChildProcess child_;
  std::function<void(int)> ended_;
  QTimer timer_;
};
