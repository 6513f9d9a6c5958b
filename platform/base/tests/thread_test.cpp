#include "platform/thread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

// What the kernel holds as the calling thread's name.
std::string KernelName() {
  std::ifstream in("/proc/self/task/" + std::to_string(gettid()) + "/comm");
  std::stringstream s;
  s << in.rdbuf();
  std::string name = s.str();
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

bool HasAltStack() {
  stack_t stack{};
  return sigaltstack(nullptr, &stack) == 0 && !(stack.ss_flags & SS_DISABLE) &&
         stack.ss_size >= static_cast<std::size_t>(MINSIGSTKSZ);
}

}  // namespace

TEST(StartThread, TheThreadCarriesItsNameCutToFifteenWholeBytes) {
  struct Case {
    const char* given;
    const char* kept;
  };
  const Case cases[] = {
      {"bus-listen", "bus-listen"},
      {"exactly-15-byte", "exactly-15-byte"},
      {"a-name-longer-than-15", "a-name-longer-t"},
      {"录制视频线程", "录制视频线"},     // 18 bytes: the cut falls between characters
      {"ab录制视频线程", "ab录制视频"},   // the 15th byte is inside "线": it goes whole
      {"abcdefghijkl😀", "abcdefghijkl"},  // a four-byte sequence across the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::string kernel, own;
    platform::StartThread(c.given, [&] {
      kernel = KernelName();
      own = platform::ThreadName();
    }).join();
    EXPECT_EQ(kernel, c.kept);
    EXPECT_EQ(own, c.kept);
  }
}

TEST(StartThread, TheBodyRunsWithAnAlternateSignalStack) {
  bool started = false, plain = true;
  platform::StartThread("alt-stack", [&] { started = HasAltStack(); }).join();
  std::thread([&] { plain = HasAltStack(); }).join();
  EXPECT_TRUE(started);
  EXPECT_FALSE(plain);  // the system gives a thread none of its own
}

TEST(StartThread, ArgumentsAreForwarded) {
  int sum = 0;
  auto body = [](std::unique_ptr<int> value, int& out, const std::string& text) {
    out = *value + static_cast<int>(text.size());
  };
  platform::StartThread("args", body, std::make_unique<int>(40), std::ref(sum), "ab").join();
  EXPECT_EQ(sum, 42);
}

// A work that ends in time is waited for; one that does not is left within the bound.
TEST(RunWithin, WaitsForTheWorkAtMostTheBound) {
  using namespace std::chrono_literals;
  int result = 0;
  EXPECT_TRUE(platform::RunWithin("quick", 5s, [&] { result = 42; }));
  EXPECT_EQ(result, 42);

  struct Latch {
    std::atomic<bool> open{false}, ended{false};
  };
  auto latch = std::make_shared<Latch>();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::RunWithin("stuck", 200ms, [latch] {
    while (!latch->open) std::this_thread::sleep_for(5ms);
    latch->ended = true;
  }));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 2s);
  EXPECT_FALSE(latch->ended);
  latch->open = true;  // the work goes on alone and ends
  for (int i = 0; i < 400 && !latch->ended; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(latch->ended);
}
