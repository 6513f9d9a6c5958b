// The X screen of $DISPLAY.
#pragma once

namespace platform {

// The default screen's size in pixels; false without a display.
bool ScreenSize(int* width, int* height);

}  // namespace platform
