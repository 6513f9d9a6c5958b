// Within platform/x11: a connection a thread of ours holds that must outlive the X server (a
// preview pane's), so the thread goes on until it is stopped.
#pragma once

#include <X11/Xlib.h>

#include <atomic>

namespace platform::x11 {

// Once the server has gone, Xlib's calls on `display` return failures and set `*failed`,
// instead of ending the process. Forget it after XCloseDisplay, which may meet the loss too.
void SurviveLoss(Display* display, std::atomic<bool>* failed);
void ForgetSurvivor(Display* display);

}  // namespace platform::x11
