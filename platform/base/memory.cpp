#include "platform/memory.h"

#include <malloc.h>

namespace platform {

void ReturnFreedMemory() { malloc_trim(0); }

void KeepBigBlocksReturnable() {
  constexpr int kMappedFrom = 128 * 1024;  // the allocator's own starting limit, kept
  mallopt(M_MMAP_THRESHOLD, kMappedFrom);
}

}  // namespace platform
