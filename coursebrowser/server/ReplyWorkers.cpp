/*
 * Runs posted jobs on a fixed set of threads, which take them oldest first from one queue under
 * the mutex and run them outside it.
 */
#include "ReplyWorkers.h"

#include <string>

#include "platform/thread.h"

namespace webserver {

void ReplyWorkers::Start(int threads) {
  for (int i = 0; i < threads; ++i)
    threads_.push_back(platform::StartThread("web-work-" + std::to_string(i), [this] { Run(); }));
}

void ReplyWorkers::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void ReplyWorkers::Stop() {
  // Dropped jobs are destroyed when Stop returns, so whatever they captured is released without
  // the mutex held.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  // With the list empty, a second Stop, such as the destructor's, joins nothing.
  threads_.clear();
}

void ReplyWorkers::Run() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace webserver
