// One presentation program kept for a process's exports (a DeckComposer run): started in the
// background when the program asks, lent to each export in turn, ended when the program says
// so. A thread of its own starts and holds it, so an office tied to that thread
// (OfficeOptions::endsWithStartingThread) ends with the process however the process ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "SlideBackend.h"

namespace slideraster {

class OfficeKeeper {
 public:
  // Makes the application; runs on the keeper's thread. Null or a BackendError as
  // SlideBackend::CreateApplication.
  using Factory = std::function<std::unique_ptr<SlideApplication>()>;

  explicit OfficeKeeper(Factory factory,
                        std::chrono::milliseconds lendingWait = std::chrono::seconds(15));
  ~OfficeKeeper();  // End()

  // Begins keeping: the application starts in the background. Again while keeping: nothing.
  void Keep();
  bool keeping() const;

  // The kept application for one export, started again first when it has ended. Its Quit (or
  // its end) hands it back. Null, or the factory's error, when it cannot be had.
  std::unique_ptr<SlideApplication> Lend();

  // Stops keeping: waits up to the lending wait for a lent application to come back, then
  // quits it. Keep() may begin again afterwards.
  void End();

 private:
  enum class State { kIdle, kStarting, kReady, kFailed };
  class Lent;
  void Run();
  void GiveBack(unsigned generation);

  const Factory factory_;
  const std::chrono::milliseconds lendingWait_;
  std::mutex lifecycle_;  // Keep and End one at a time; owns thread_
  std::thread thread_;    // runs while keeping
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::kIdle;
  bool keeping_ = false;
  bool lent_ = false;
  unsigned generation_ = 0;  // of the keeping; a lender from an earlier one hands back nothing
  // Shared with the lent one: a lender whose export outlived End still holds a live object.
  std::shared_ptr<SlideApplication> application_;
  std::exception_ptr failure_;
};

}  // namespace slideraster
