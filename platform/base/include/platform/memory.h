// The process's memory as the system sees it.
#pragma once

namespace platform {

// Gives back to the system the memory the allocator keeps for blocks already freed, in every
// thread's arena: threads that came and went (a recording's capture and encoders) leave theirs
// behind otherwise.
void ReturnFreedMemory();

}  // namespace platform
