#include "platform/thread.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>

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

}  // namespace platform
