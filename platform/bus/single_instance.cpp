/*
 * Tries a named lock once, at construction, and keeps the outcome as a state; the destructor
 * unlocks only what this object itself has locked.
 */
#include "platform/bus/single_instance.h"

#include <glog/logging.h>

#include "platform/named_lock.h"

namespace platform::bus {

SingleInstance::SingleInstance(const std::string& name)
    : lock_(std::make_unique<NamedLock>(name)) {
  if (!lock_->valid()) {
    LOG(ERROR) << "single instance: lock \"" << name << "\" could not be made";
    state_ = State::kError;
  } else if (lock_->TryLock()) {
    state_ = State::kFirst;
  } else {
    state_ = State::kAlreadyRunning;
  }
}

// Gives -1 when another instance holds the lock or it could not be made.
int SingleInstance::descriptor() const { return first() ? lock_->descriptor() : -1; }

SingleInstance::~SingleInstance() {
  if (state_ == State::kFirst) lock_->Unlock();
}

}  // namespace platform::bus
