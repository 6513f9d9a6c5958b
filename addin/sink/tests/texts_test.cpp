/*
 * Checks the texts built for the receiver byte by byte, then the sender that delivers them from a
 * queue. The sender tests pass a callback in place of the real send and use promises to hold it at
 * a known point, so that texts pile up behind it. The callback records what it is given under a
 * mutex, because it runs while the test thread goes on queueing. The results are read without the
 * mutex only after the sender is destroyed, which relies on its destructor having finished every
 * call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "SlideTexts.h"
#include "TextSender.h"

namespace slidehook {
namespace {

TEST(SlideTexts, FormsAndBytesAsTheReceiverGetsThem) {
  // The literal is split before END because a hex escape takes every hex digit that follows, so
  // \x9C would swallow the E.
  EXPECT_EQ(EndText(), "&5-1\xEF\xBD\x9C\xEF\xBD\x9C" "END");
  EXPECT_EQ(EndText().size(), 13u);
  EXPECT_EQ(BeginText("/d/lessons/unit1.pptx"), "&1BEGIN｜｜/d/lessons/unit1.pptx");
  EXPECT_EQ(SlideText(12, ""), "&312｜｜");

  const std::string sent = SentBytes(EndText());
  ASSERT_EQ(sent.size(), kSentBytes);
  EXPECT_EQ(sent.substr(0, 13), EndText());
  EXPECT_EQ(sent.find_first_not_of('\0', 13), std::string::npos) << "zeros after the text";

  // "&31｜｜" is 9 bytes: a title of 250 makes 259 (arrives terminated), of 291 makes 300 (cut).
  const std::string fits = SlideText(1, std::string(250, 't'));
  ASSERT_EQ(fits.size(), 259u);
  // 259 bytes leave exactly one of the 260 sent for the closing zero; the 300-byte text below
  // fills all 260 and arrives without one.
  EXPECT_EQ(SentBytes(fits), fits + '\0');
  const std::string longer = SlideText(1, std::string(291, 't'));
  ASSERT_EQ(longer.size(), 300u);
  EXPECT_EQ(SentBytes(longer), longer.substr(0, 260));
}

TEST(SlideTexts, ALongTextIsCutAtACharacterWithinTheBuffer) {
  std::string title;
  for (int i = 0; i < 2000; ++i) title += "题";  // three bytes each
  const std::string text = SlideText(1, title);
  EXPECT_LE(text.size(), kMessageBufferSize - 1);
  // Backing up to a character boundary costs at most two bytes with three-byte characters, so the
  // size lies between the buffer size less 3 and less 1.
  EXPECT_GT(text.size(), kMessageBufferSize - 4);
  EXPECT_EQ((text.size() - 9) % 3, 0u) << "whole characters only";
}

TEST(TextSender, QueueNeverWaitsForAStuckReceiverAndKeepsTheOrder) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::vector<std::string> sent;
  {
    TextSender sender([&](const std::string& bytes, std::chrono::milliseconds) {
      // One release opens this wait for every call: "a" blocks here, "b" and "c" later pass
      // straight through.
      released.wait();  // the receiver does not answer until the test lets it
      std::lock_guard lock(mutex);
      sent.push_back(bytes);
    });
    const auto start = std::chrono::steady_clock::now();
    for (const char* text : {"a", "b", "c"}) sender.Queue(text);
    // The release comes only after this check, so a Queue that waited for the send would hang the
    // test rather than fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    release.set_value();
    // Polls for up to about two seconds so the texts go out before the destructor starts the stop.
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(mutex);
        if (sent.size() == 3) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(TextSender, ABacklogDropsTheOldestTexts) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first{true};
  std::vector<std::string> sent;
  std::mutex mutex;
  {
    TextSender sender([&](const std::string& bytes, std::chrono::milliseconds) {
      // exchange returns true once only, so just the first send is held.
      if (first.exchange(false)) released.wait();
      std::lock_guard lock(mutex);
      sent.push_back(bytes);
    });
    sender.Queue("stuck");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // "stuck" is being sent
    // Queues 0 to kMostWaiting + 1, two more than may wait, so 0 and 1 are dropped. With "stuck",
    // already out of the queue, kMostWaiting + 1 texts are sent.
    for (std::size_t i = 0; i < TextSender::kMostWaiting + 2; ++i) sender.Queue(std::to_string(i));
    release.set_value();
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(mutex);
        if (sent.size() == TextSender::kMostWaiting + 1) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_EQ(sent.size(), TextSender::kMostWaiting + 1);
  EXPECT_EQ(sent[0], "stuck");
  EXPECT_EQ(sent[1], "2") << "the two oldest waiting went";
  EXPECT_EQ(sent.back(), std::to_string(TextSender::kMostWaiting + 1));
}

// A show's end still waiting at the office's exit goes out; a receiver that no longer answers
// holds the exit up for the stop limit at most.
TEST(TextSender, TextsWaitingAtTheStopAreSentWithinTheStopLimit) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "receiver answers" : "receiver stuck");
    std::promise<void> busy, go;
    std::shared_future<void> going = go.get_future().share();
    std::mutex mutex;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> sent;
    // Held by pointer so that another thread can destroy it while a send is under way.
    auto sender = std::make_unique<TextSender>([&](const std::string& bytes,
                                                   std::chrono::milliseconds limit) {
      if (bytes == "busy") {
        busy.set_value();
        going.wait();  // under way when the stop comes
      } else if (!answers) {
        std::this_thread::sleep_for(limit);
      }
      std::lock_guard lock(mutex);
      sent.emplace_back(bytes, limit);
    });
    sender->Queue("busy");
    busy.get_future().wait();
    sender->Queue("end");
    sender->Queue("later");
    std::thread stop([&] { sender.reset(); });
    // Gives the destructor time to begin while "busy" is still held, so that "end" and "later" are
    // waiting at the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    go.set_value();
    stop.join();
    // With a stuck receiver "later" may be given up once the time is used, so only two texts are
    // certain.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], std::make_pair(std::string("busy"), kSendLimit));
    EXPECT_EQ(sent[1].first, "end");
    if (answers) {
      EXPECT_EQ(sent.size(), 3u);
    } else {
      // A stuck receiver holds each send for its whole limit: together within the stop limit.
      std::chrono::milliseconds afterTheStop{0};
      // Starts at 1 because "busy" began before the stop, with the ordinary kSendLimit.
      for (std::size_t i = 1; i < sent.size(); ++i) afterTheStop += sent[i].second;
      EXPECT_LE(afterTheStop, TextSender::kStopLimit);
    }
  }
}

}  // namespace
}  // namespace slidehook
