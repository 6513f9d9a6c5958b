// The process's one libvlc instance, for every player of the program.
#pragma once

#include <string>

namespace platform::player {

// Makes the instance from `options` (a setting's text: arguments separated by blanks, such as
// "--no-video-title-show --aout=dummy"). Call once at start-up, after EnableXlibThreads and
// before the first player. False, with `error` naming the packages, when libvlc cannot start.
bool StartVlc(const std::string& options, std::string* error);
// Releases the instance once the players are closed.
void StopVlc();
bool VlcStarted();

}  // namespace platform::player
