// SDL is initialised and used per subsystem from more than one thread (the audio monitors); its
// subsystem counters are not thread-safe, so they all take one process-wide lock.
#pragma once

#include <cstdint>
#include <mutex>

namespace recording {

std::mutex& SdlMutex();

// SDL_InitSubSystem / SDL_QuitSubSystem under SdlMutex(); caller must not hold it.
bool SdlInit(uint32_t flags);
void SdlQuit(uint32_t flags);

}  // namespace recording
