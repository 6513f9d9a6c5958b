#include "platform/thread.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// Room for the crash handler's own frames and the report it formats.
constexpr std::size_t kAltStackSize = 64 * 1024;

// Linux keeps 15 bytes of a thread's name.
constexpr std::size_t kNameMax = 15;

}  // namespace

AltSignalStack::AltSignalStack() {
  memory_ = std::malloc(kAltStackSize);
  if (!memory_) return;
  stack_t stack{};
  stack.ss_sp = memory_;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    std::free(memory_);
    memory_ = nullptr;
  }
}

AltSignalStack::~AltSignalStack() {
  if (!memory_) return;
  stack_t stack{};
  stack.ss_flags = SS_DISABLE;
  sigaltstack(&stack, nullptr);
  std::free(memory_);
}

void SetThreadName(const std::string& name) {
  std::size_t length = std::min(name.size(), kNameMax);
  // Back off to the start of a UTF-8 sequence that would be cut.
  if (length < name.size()) {
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  pthread_setname_np(pthread_self(), name.substr(0, length).c_str());
}

std::string ThreadName() {
  char name[kNameMax + 1] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

bool RunWithin(std::string name, std::chrono::milliseconds bound, std::function<void()> work) {
  struct Done {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  StartThread(std::move(name), [done, work = std::move(work)] {
    work();
    std::lock_guard lock(done->mutex);
    done->done = true;
    done->ended.notify_all();
  }).detach();
  std::unique_lock lock(done->mutex);
  return done->ended.wait_for(lock, bound, [&] { return done->done; });
}

}  // namespace platform
