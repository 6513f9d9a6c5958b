// Everything glog is given while the object lives, from every thread.
#pragma once

#include <glog/logging.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Collects glog messages by registering as a sink for as long as it lives, so a test can count
// them or wait for one. send runs on the logging threads and stores each text under the mutex that
// the readers also take.
class LogLines : public google::LogSink {
 public:
  LogLines() { google::AddLogSink(this); }
  ~LogLines() override { google::RemoveLogSink(this); }

  void send(google::LogSeverity, const char*, const char*, int, const std::tm*, const char* message,
            size_t length) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(message, length);
    changed_.notify_all();
  }

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t Count(const std::string& text) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // Adds one per line that holds the text, however often it occurs there.
    for (const auto& line : lines_) n += line.find(text) != std::string::npos;
    return n;
  }
  // Waits until a line holding `text` came.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Lines that came before the call count too, so one logged earlier returns at once.
    return changed_.wait_for(lock, timeout, [&] {
      for (const auto& line : lines_) {
        if (line.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};
