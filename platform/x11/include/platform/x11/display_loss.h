// The X server going away (a logout ends it, or it fails) as one call on the GUI thread. Left
// alone, Qt and Xlib end the process with exit code 1 at the first call on the broken
// connection, from whichever thread made it: nothing the program holds is saved.
#pragma once

#include <functional>

namespace platform::x11 {

// After this, the loss of the X connection runs `lost` once on the calling thread (the GUI
// thread, with the QGuiApplication made) the moment that thread meets it: Qt's warning that its
// connection broke, or Xlib's broken connection. `lost` must touch no window and run no event
// loop; the process then ends with the code it returns, without unwinding (threads of ours may
// still hold the dead connections), or with 1 when `lost` has not returned within 30 s.
// Meanwhile the connections our other threads hold (the preview panes') fail their calls
// quietly; any other thread that meets the loss waits for that end. A later call takes the
// place of the first's thread and `lost`.
void OnDisplayLost(std::function<int()> lost);

}  // namespace platform::x11
