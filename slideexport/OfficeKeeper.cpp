/*
 * Holds one application on a thread of its own and hands it out by state changes under mutex_.
 * Keep starts the thread, Run makes the application whenever the state is kStarting, and Lend asks
 * for that state and waits on changed_ for the outcome. The borrower gets a Lent wrapper, whose
 * Quit only returns the application. End stops the loop; the thread then quits the application and
 * is joined.
 */
#include "OfficeKeeper.h"

#include <glog/logging.h>

#include "platform/thread.h"

namespace slideraster {

class OfficeKeeper::Lent : public SlideApplication {
 public:
  Lent(OfficeKeeper& keeper, std::shared_ptr<SlideApplication> application, unsigned generation)
      : keeper_(keeper), application_(std::move(application)), generation_(generation) {}
  ~Lent() override { Quit(); }
  std::unique_ptr<SlidePresentation> Open(const std::string& path) override {
    return application_->Open(path);
  }
  bool Running() override { return application_->Running(); }
  void Quit() override {
    // ExportWorker calls Quit and then destroys the wrapper. A second return could clear lent_
    // after another export had borrowed the application.
    if (std::exchange(returned_, true)) return;
    keeper_.GiveBack(generation_);
  }

 private:
  OfficeKeeper& keeper_;
  const std::shared_ptr<SlideApplication> application_;
  const unsigned generation_;
  bool returned_ = false;
};

OfficeKeeper::OfficeKeeper(Factory factory, std::chrono::milliseconds lendingWait)
    : factory_(std::move(factory)), lendingWait_(lendingWait) {}

OfficeKeeper::~OfficeKeeper() { End(); }

void OfficeKeeper::Keep() {
  std::lock_guard life(lifecycle_);
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    keeping_ = true;
    state_ = State::kStarting;
  }
  thread_ = platform::StartThread("office-keeper", [this] { Run(); });
}

bool OfficeKeeper::keeping() const {
  std::lock_guard lock(mutex_);
  return keeping_;
}

void OfficeKeeper::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !keeping_ || state_ == State::kStarting; });
    if (!keeping_) break;
    // Released so that other callers can take mutex_ during a slow start.
    lock.unlock();
    std::unique_ptr<SlideApplication> made;
    std::exception_ptr failure;
    try {
      made = factory_();
    } catch (...) {
      // Kept for Lend to rethrow on the borrower's thread; escaping from this one, it would end
      // the process.
      failure = std::current_exception();
    }
    lock.lock();
    application_ = std::move(made);
    failure_ = failure;
    state_ = application_ ? State::kReady : State::kFailed;
    changed_.notify_all();
  }
  if (!changed_.wait_for(lock, lendingWait_, [&] { return !lent_; }))
    LOG(WARNING) << "slide export: the kept office is still in use; ending it anyway";
  std::shared_ptr<SlideApplication> application = std::move(application_);
  state_ = State::kIdle;
  lent_ = false;
  // Makes a late return harmless to the next keeping: a wrapper lent in generation 0 and returned
  // in generation 1 must not clear the lent_ of a new borrower.
  ++generation_;
  lock.unlock();
  if (!application) return;
  try {
    application->Quit();
  } catch (const std::exception& e) {
    LOG(WARNING) << "slide export: quitting the kept office failed: " << e.what();
  }
}

std::unique_ptr<SlideApplication> OfficeKeeper::Lend() {
  std::unique_lock lock(mutex_);
  // A borrower that finds the application lent gets null at once and does not queue.
  if (!keeping_ || lent_) return nullptr;
  if (state_ == State::kReady && !application_->Running()) {
    LOG(WARNING) << "slide export: the kept office has ended; starting another";
    application_.reset();
    state_ = State::kIdle;
  }
  if (state_ == State::kIdle || state_ == State::kFailed) {
    // The making is left to Run, since the office may be tied to the thread that starts it. A
    // failed start is tried again by the next Lend.
    state_ = State::kStarting;
    changed_.notify_all();
  }
  changed_.wait(lock, [&] { return !keeping_ || state_ == State::kReady || state_ == State::kFailed; });
  if (state_ == State::kFailed && failure_) std::rethrow_exception(failure_);
  if (!keeping_ || state_ != State::kReady) return nullptr;
  lent_ = true;
  return std::make_unique<Lent>(*this, application_, generation_);
}

void OfficeKeeper::GiveBack(unsigned generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  lent_ = false;
  changed_.notify_all();
}

void OfficeKeeper::End() {
  std::lock_guard life(lifecycle_);
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    keeping_ = false;
    changed_.notify_all();
  }
  // Joined without holding mutex_, which Run still needs to finish.
  thread_.join();
}

}  // namespace slideraster
