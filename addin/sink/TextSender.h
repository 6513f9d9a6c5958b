// The slide texts leave the office's thread at once: one sender thread finds the receiver and
// sends each text in order, so a console that is slow or stuck never holds up a slide change.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace slidehook {

class TextChannel {
 public:
  virtual ~TextChannel() = default;
  // Queues the 260 bytes of one text; never waits.
  virtual void Queue(std::string bytes) = 0;
};

// Sends one text and returns once it was delivered, dropped or `limit` passed.
using SendFn = std::function<void(const std::string& bytes, std::chrono::milliseconds limit)>;

inline constexpr std::chrono::milliseconds kSendLimit{10000};

// FindWindow(receiver) and WM_COPYDATA (dwData 24, wParam 1); a missing receiver drops the
// text.
SendFn BusSend(const std::string& receiverTitle);

class TextSender : public TextChannel {
 public:
  // At most this many texts wait; a further one pushes out the oldest (logged), so a receiver
  // that never answers costs old slides, never the office's memory.
  static constexpr std::size_t kMostWaiting = 64;

  // What is still waiting at the stop gets this long in all (a show's end, say).
  static constexpr std::chrono::milliseconds kStopLimit{2000};

  explicit TextSender(SendFn send);
  ~TextSender() override;  // waits for the send under way, then sends the rest within kStopLimit
  void Queue(std::string bytes) override;

 private:
  void Run();

  SendFn send_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> waiting_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point stopDeadline_;
  std::thread thread_;  // "slide-send"
};

}  // namespace slidehook
