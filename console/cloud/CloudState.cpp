/*
 * Holds one name behind a mutex; both are function-local statics, so they exist as soon as a
 * caller needs them.
 */
#include "CloudState.h"

#include <mutex>

namespace {

std::mutex& UserNameMutex() {
  static std::mutex mutex;
  return mutex;
}

std::wstring& UserName() {
  static std::wstring name;
  return name;
}

}  // namespace

void SetCloudUserName(const std::wstring& name) {
  std::lock_guard lock(UserNameMutex());
  UserName() = name;
}

std::wstring CloudUserName() {
  std::lock_guard lock(UserNameMutex());
  return UserName();
}
