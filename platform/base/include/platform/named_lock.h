// Named locks of one user, standing in for named mutexes: a lock file in RuntimeFolder() held
// with flock. A lock dies with its process, so a crash leaves no stale lock.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace platform {

class NamedLock {
 public:
  // Opens (creating) the lock file for `name`; holds nothing yet. `alreadyExists()` tells whether
  // someone else held the lock at that moment (another process, or another NamedLock of this
  // process), as a named mutex's "already exists" does.
  explicit NamedLock(const std::string& name);
  ~NamedLock();  // releases what this object holds
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  bool valid() const;          // the lock file could be opened
  bool alreadyExists() const;  // someone else held it when this object was made

  // Takes the lock, waiting at most `timeout`. The same thread may take it again (recursive);
  // other threads of this process wait on an in-process mutex first. NamedLock objects of one
  // name in one process share that mutex and the lock file. False on time-out.
  bool Lock(std::chrono::milliseconds timeout);
  bool TryLock() { return Lock(std::chrono::milliseconds(0)); }
  // Releases one Lock() of this object by the thread that holds it; anything else is ignored.
  void Unlock();

  // The lock file's descriptor, for a crash handler that must release it with close().
  int descriptor() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// True when some process of this user holds the named lock now (a probe: takes nothing).
bool IsNamedLockHeld(const std::string& name);

}  // namespace platform
