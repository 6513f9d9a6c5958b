// Starting a thread of ours. Every product thread starts through StartThread: it carries a
// name of at most 15 bytes (what `ps -L`, gdb and the crash report show: "rec-video",
// "preview", "logcol", …) and an alternate signal stack for its whole life, so that a stack
// overflow still reaches the crash handler.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace platform {

// The calling thread's alternate signal stack, for as long as the object lives.
class AltSignalStack {
 public:
  AltSignalStack();
  ~AltSignalStack();
  AltSignalStack(const AltSignalStack&) = delete;
  AltSignalStack& operator=(const AltSignalStack&) = delete;

 private:
  void* memory_ = nullptr;
};

// Names the calling thread; a longer name is cut at 15 bytes (never inside a UTF-8 sequence).
void SetThreadName(const std::string& name);
// The calling thread's name ("" when the system does not say).
std::string ThreadName();

// A std::thread named `name` whose body runs with its own alternate signal stack.
template <class F, class... Args>
std::thread StartThread(std::string name, F&& f, Args&&... args) {
  return std::thread(
      [name = std::move(name)](auto&& fn, auto&&... a) {
        SetThreadName(name);
        AltSignalStack stack;
        std::forward<decltype(fn)>(fn)(std::forward<decltype(a)>(a)...);
      },
      std::forward<F>(f), std::forward<Args>(args)...);
}

// Runs `work` on a thread named `name` and waits at most `bound` for its end: false when it has
// not ended by then. It then goes on alone, so what it refers to must outlive it: the caller
// that gives up ends the process.
bool RunWithin(std::string name, std::chrono::milliseconds bound, std::function<void()> work);

}  // namespace platform
