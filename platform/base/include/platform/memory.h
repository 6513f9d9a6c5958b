// The process's memory as the system sees it.
#pragma once

namespace platform {

// Gives back to the system the memory the allocator keeps for blocks already freed, in every
// thread's arena: threads that came and went (a recording's capture and encoders) leave theirs
// behind otherwise.
void ReturnFreedMemory();

// Every block of 128 KiB or more (a recording's pictures and packets) gets a mapping of its
// own, given back to the system when it is freed. By default the allocator raises that limit
// after the first such block is freed, then serves the pictures from the threads' arenas, where
// each recording leaves them scattered beyond what ReturnFreedMemory can give back (a console
// grew by 6-10 MB with every camera-and-screen recording). Called once, before any thread.
void KeepBigBlocksReturnable();

}  // namespace platform
