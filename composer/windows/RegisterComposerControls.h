// The composer's own controls in the kit's factory: "imgex" and "pathedit" (with the
// composer's warning), the time editor and the video player on `core` (libvlc, or a fake in
// tests), and the handler that gives the player its native window.
#pragma once

namespace platform::player {
class FilmCore;
}

void RegisterComposerControls(platform::player::FilmCore& core);
