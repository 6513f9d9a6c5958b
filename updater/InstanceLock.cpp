#include "InstanceLock.h"

#include "platform/text.h"

std::unique_ptr<platform::NamedLock> TakeInstanceLock(const std::wstring& title) {
  auto lock = std::make_unique<platform::NamedLock>(platform::ToUtf8(title) + "update");
  // alreadyExists also sees a holder in this process, which TryLock would let in again.
  if (!lock->valid() || lock->alreadyExists() || !lock->TryLock()) return nullptr;
  return lock;
}
