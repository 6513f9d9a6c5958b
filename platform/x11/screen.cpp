/*
 * Reads the default screen's size over a connection opened and closed within the call; without a
 * display the outputs stay as they were.
 */
#include "platform/x11/screen.h"

#include <X11/Xlib.h>

#include "platform/x11/xlib_threads.h"

namespace platform {

bool ScreenSize(int* width, int* height) {
  EnableXlibThreads();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const int screen = DefaultScreen(display);
  *width = DisplayWidth(display, screen);
  *height = DisplayHeight(display, screen);
  XCloseDisplay(display);
  return *width > 0 && *height > 0;
}

}  // namespace platform
