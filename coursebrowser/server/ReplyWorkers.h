// The threads that run the work too slow for an event loop (a media list read and
// rewritten), so that it holds up none of the loop's other connections. A job hands its
// result back to its loop itself. The queue takes at most one job per connection waiting
// for its reply, so it stays below the server's connection limit and never refuses one.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace webserver {

class ReplyWorkers {
 public:
  ReplyWorkers() = default;
  ~ReplyWorkers() { Stop(); }
  ReplyWorkers(const ReplyWorkers&) = delete;
  ReplyWorkers& operator=(const ReplyWorkers&) = delete;

  void Start(int threads);
  void Post(std::function<void()> job);
  // Drops the jobs not begun, waits for those running and joins the threads.
  void Stop();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace webserver
