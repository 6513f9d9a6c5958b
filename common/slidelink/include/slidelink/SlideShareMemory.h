// The slide-link block: ten slots, one per running full-screen slide show of this user, each the
// show window's id and "<thumbnail path>｜｜<slide title>". The presentation add-in writes it;
// the recording window and the teacher station read the visible slot when a recording starts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class NamedLock;
class SharedMemory;
}  // namespace platform

namespace slidelink {

inline constexpr char kMemoryName[] = "SlideHookMemFileName_WithStudioConsole";
inline constexpr char kMutexName[] = "SlideHookMutexWithStudioCconsole";
inline constexpr std::size_t kBlockSize = 10240;
inline constexpr int kSlotCount = 10;
inline constexpr std::size_t kTextSize = 800;
inline constexpr std::size_t kHandleBytes = 8 * kSlotCount;          // bytes 0..79
inline constexpr std::size_t kUsedBytes = kHandleBytes + kTextSize * kSlotCount;  // 0..8079
inline constexpr char kSeparator[] = "\xEF\xBD\x9C\xEF\xBD\x9C";     // "｜｜"

// Asks whether the show window with this id is on top somewhere on its screen.
using WindowVisibleFn = std::function<bool(std::uint64_t window)>;

class CSlideShareMemory {
 public:
  // A holder that is stuck must not freeze a recording start or the office's thread.
  static constexpr std::chrono::milliseconds kLockWait{500};

  CSlideShareMemory();
  ~CSlideShareMemory();
  CSlideShareMemory(const CSlideShareMemory&) = delete;
  CSlideShareMemory& operator=(const CSlideShareMemory&) = delete;

  // Opens (creating and zeroing) the block and its lock; false when either cannot be had.
  bool Open();
  void Close();
  bool IsOpen() const { return view_ != nullptr; }

  // Reader: the text of the first used slot whose window `visible` accepts, within `size` bytes
  // (terminated). False when not open, on a lock time-out, or when no slot qualifies.
  bool ReadVisibleSlot(char* buffer, std::size_t size, const WindowVisibleFn& visible);

  // Writer: slots are assigned by presentation name for the length of one show.
  int AssignSlot(const std::string& name);
  int FindSlot(const std::string& name) const;
  // Stores the window (widened with its sign) and the text, cut to 799 bytes at a character
  // boundary so that every entry stays terminated.
  void WriteSlot(const std::string& name, std::int32_t window, const char* text,
                 std::size_t length);
  // Frees the slot and forgets the name. When the lock does not come in time the slot is
  // cleared by the next operation (or the close) that gets it, so no stale slot stays.
  void ReleaseSlot(const std::string& name);

 private:
  class Guard;
  unsigned char* HandleEntry(int slot) const { return view_ + 8 * slot; }
  char* TextEntry(int slot) const {
    return reinterpret_cast<char*>(view_ + kHandleBytes + kTextSize * slot);
  }
  bool SlotUsed(int slot) const;
  void ClearReleased();  // under the lock


  std::unique_ptr<platform::NamedLock> lock_;
  std::unique_ptr<platform::SharedMemory> memory_;
  unsigned char* view_ = nullptr;
  std::map<std::string, int> slotsByName_;  // this process's shows only
  std::vector<int> released_;                // released, not cleared yet
};

// The byte count of `text` (at most `limit`) that ends on a whole UTF-8 character.
std::size_t CutAtCharacter(const char* text, std::size_t length, std::size_t limit);

}  // namespace slidelink
