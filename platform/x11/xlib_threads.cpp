/*
 * Turns on Xlib's locking once and hands every caller the remembered result.
 */
#include "platform/x11/xlib_threads.h"

#include <X11/Xlib.h>

namespace platform {

bool EnableXlibThreads() {
  static const bool enabled = XInitThreads() != 0;
  return enabled;
}

}  // namespace platform
