/*
 * Passes slide texts between processes through a named shared block guarded by a named lock. A
 * writer calls AssignSlot, then WriteSlot, then ReleaseSlot for a name; a reader takes the first
 * used slot whose window its callback accepts. A slot counts as used while its handle entry holds
 * a nonzero byte. Slots whose release could not get the lock wait in released_ until a later
 * AssignSlot, WriteSlot, ReleaseSlot or Close gets it.
 */
#include "slidelink/SlideShareMemory.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>

#include "platform/named_lock.h"
#include "platform/shared_memory.h"

namespace slidelink {

// Holds the block's lock for one operation; a lock that does not come within kLockWait
// skips the operation.
class CSlideShareMemory::Guard {
 public:
  explicit Guard(platform::NamedLock& lock) : lock_(lock), held_(lock.Lock(kLockWait)) {
    if (!held_) LOG(WARNING) << "slide link busy; skipped";
  }
  ~Guard() {
    if (held_) lock_.Unlock();
  }
  explicit operator bool() const { return held_; }

 private:
  platform::NamedLock& lock_;
  bool held_;
};

CSlideShareMemory::CSlideShareMemory() = default;
CSlideShareMemory::~CSlideShareMemory() { Close(); }

bool CSlideShareMemory::Open() {
  // Clears what is still pending through the old mapping before that is dropped.
  Close();
  auto lock = std::make_unique<platform::NamedLock>(kMutexName);
  if (!lock->valid()) return false;
  // The platform block is zeroed whole by its creator, a superset of the used bytes.
  auto memory = std::make_unique<platform::SharedMemory>(kMemoryName, kBlockSize);
  if (!memory->valid()) return false;
  // Moved in only once both are valid, so a failed Open leaves view_ null and the object closed.
  lock_ = std::move(lock);
  memory_ = std::move(memory);
  view_ = static_cast<unsigned char*>(memory_->data());
  return true;
}

void CSlideShareMemory::Close() {
  if (IsOpen() && !released_.empty()) {
    // This scope ends before lock_.reset(), as the guard unlocks through a reference to that lock.
    Guard guard(*lock_);
    if (guard) ClearReleased();
  }
  released_.clear();
  view_ = nullptr;
  memory_.reset();
  lock_.reset();
}

bool CSlideShareMemory::SlotUsed(int slot) const {
  const unsigned char* entry = HandleEntry(slot);
  for (int i = 0; i < 8; ++i)
    if (entry[i] != 0) return true;
  return false;
}

void CSlideShareMemory::ClearReleased() {
  for (int slot : released_) {
    std::memset(HandleEntry(slot), 0, 8);
    std::memset(TextEntry(slot), 0, kTextSize);
  }
  released_.clear();
}

bool CSlideShareMemory::ReadVisibleSlot(char* buffer, std::size_t size,
                                        const WindowVisibleFn& visible) {
  if (size == 0) return false;
  // The zeros terminate the text copied below and leave an empty string on each false return from
  // here on.
  std::memset(buffer, 0, size);
  if (!IsOpen()) return false;
  Guard guard(*lock_);
  if (!guard) return false;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!SlotUsed(slot)) continue;
    std::uint32_t window;  // a window id is the entry's low half
    std::memcpy(&window, HandleEntry(slot), sizeof window);
    // The callback runs with the lock held, so a slow one holds up the writer.
    if (!visible(window)) continue;
    const char* text = TextEntry(slot);
    std::memcpy(buffer, text, std::min(size - 1, strnlen(text, kTextSize)));
    return true;
  }
  return false;
}

int CSlideShareMemory::AssignSlot(const std::string& name) {
  if (!IsOpen()) return -1;
  Guard guard(*lock_);
  if (!guard) return -1;
  // Done before the search, so a slot cleared here can be given out in this same call.
  ClearReleased();
  if (auto found = slotsByName_.find(name); found != slotsByName_.end()) return found->second;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (SlotUsed(slot)) continue;
    // Written by WriteSlot; a slot we hold but have not written yet also counts as taken.
    bool ours = false;
    for (const auto& [_, held] : slotsByName_) ours = ours || held == slot;
    if (ours) continue;
    slotsByName_[name] = slot;
    return slot;
  }
  return -1;
}

int CSlideShareMemory::FindSlot(const std::string& name) const {
  if (!IsOpen()) return -1;
  const auto found = slotsByName_.find(name);
  return found == slotsByName_.end() ? -1 : found->second;
}

void CSlideShareMemory::WriteSlot(const std::string& name, std::int32_t window, const char* text,
                                  std::size_t length) {
  const int slot = FindSlot(name);
  if (slot < 0) return;
  Guard guard(*lock_);
  if (!guard) return;
  ClearReleased();
  // −2 becomes 0xFFFFFFFFFFFFFFFE, whose low half the reader takes as 0xFFFFFFFE.
  const std::int64_t wide = window;
  std::memcpy(HandleEntry(slot), &wide, sizeof wide);
  char* entry = TextEntry(slot);
  std::memset(entry, 0, kTextSize);
  std::memcpy(entry, text, CutAtCharacter(text, length, kTextSize - 1));
}

void CSlideShareMemory::ReleaseSlot(const std::string& name) {
  const int slot = FindSlot(name);
  if (slot < 0) return;
  // Forgotten and queued before the lock is tried, so a time-out loses neither step.
  slotsByName_.erase(name);
  released_.push_back(slot);
  Guard guard(*lock_);
  if (guard) ClearReleased();
}

std::size_t CutAtCharacter(const char* text, std::size_t length, std::size_t limit) {
  if (length <= limit) return length;
  // For "ab｜c" and limit 4, text[4] and text[3] are continuation bytes of "｜", so the cut moves to
  // 2. Reading text[limit] is within the text because length is greater here.
  std::size_t cut = limit;
  // Step back over continuation bytes to the start of the character that does not fit.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace slidelink
