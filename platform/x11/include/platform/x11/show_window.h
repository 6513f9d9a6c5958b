// Whether a slide-show window is what the teacher sees: on top at one of five points of the
// work area (its corners, one pixel in, and its centre); whether a window is shown at all.
#pragma once

#include <cstdint>

namespace platform::x11 {

// False for a window that is gone or not a window (the X error is trapped), and when other
// windows cover all five points. The work area is the root's _NET_WORKAREA of the current
// desktop, or the whole screen without a window manager that sets it.
bool IsShowWindowVisible(std::uint64_t window);

// Whether the window is mapped and shown (with all its parents): a window manager unmaps the
// windows it minimises. False for a window that is gone.
bool IsWindowViewable(std::uint64_t window);

}  // namespace platform::x11
