// One running instance of a program per user, on a named lock held for the process's life.
// The lock dies with the process, so a crash (even kill -9) leaves nothing behind.
#pragma once

#include <memory>
#include <string>

namespace platform {
class NamedLock;
}

namespace platform::bus {

class SingleInstance {
 public:
  enum class State {
    kFirst,           // this process is the instance; the lock is held until destruction
    kAlreadyRunning,  // another process of this user holds it
    kError,           // the lock could not be made (logged)
  };

  explicit SingleInstance(const std::string& name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  State state() const { return state_; }
  bool first() const { return state_ == State::kFirst; }
  // The lock's descriptor, for a crash handler that must free the lock with close(); -1 when
  // this process is not the instance.
  int descriptor() const;

 private:
  std::unique_ptr<NamedLock> lock_;
  State state_ = State::kError;
};

}  // namespace platform::bus
