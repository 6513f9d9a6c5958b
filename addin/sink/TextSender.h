// The slide texts leave the office's thread at once: one sender thread finds the receiver and
// sends each text in order, so a console that is slow or stuck never holds up a slide change.
#pragma once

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

// Sends one text and returns once it was delivered, dropped or timed out.
using SendFn = std::function<void(const std::string& bytes)>;

// FindWindow(receiver) and WM_COPYDATA (dwData 24, wParam 1) with the 10 000 ms limit; a
// missing receiver drops the text.
SendFn BusSend(const std::string& receiverTitle);

class TextSender : public TextChannel {
 public:
  // At most this many texts wait; a further one pushes out the oldest (logged), so a receiver
  // that never answers costs old slides, never the office's memory.
  static constexpr std::size_t kMostWaiting = 64;

  explicit TextSender(SendFn send);
  ~TextSender() override;  // sends nothing more; waits for the send under way
  void Queue(std::string bytes) override;

 private:
  void Run();

  SendFn send_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> waiting_;
  bool stopping_ = false;
  std::thread thread_;  // "slide-send"
};

}  // namespace slidehook
