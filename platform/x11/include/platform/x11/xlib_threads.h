// Xlib's thread support. Several threads call Xlib (the kit's and SDL's on a preview pane), so
// it must be switched on before the first display is opened.
#pragma once

namespace platform {

// Calls XInitThreads once per process; later calls return the first answer. False when Xlib
// has no thread support.
bool EnableXlibThreads();

}  // namespace platform
