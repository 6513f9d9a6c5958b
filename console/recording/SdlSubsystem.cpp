/*
 * SDL's reference-counted subsystems are started and stopped here under one shared lock.
 */
#include "SdlSubsystem.h"

#include <SDL.h>

namespace recording {

std::mutex& SdlMutex() {
  // Built on the first call, thread-safely, so static initialisation order does not matter.
  static std::mutex mutex;
  return mutex;
}

bool SdlInit(uint32_t flags) {
  std::lock_guard lock(SdlMutex());
  // The programs handle their own signals.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_InitSubSystem(flags) == 0;
}

void SdlQuit(uint32_t flags) {
  std::lock_guard lock(SdlMutex());
  SDL_QuitSubSystem(flags);
}

}  // namespace recording
