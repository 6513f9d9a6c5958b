// The instance StartVlc made, for the library's own players.
#pragma once

#include <vlc/vlc.h>

namespace platform::player {

libvlc_instance_t* VlcInstance();  // null before StartVlc

}  // namespace platform::player
