// How the recorders' worker threads reach a window: a posted message. The window wires this to
// its own message queue; a worker never waits for the window and never shows a message box.
#pragma once

#include <cstdint>
#include <functional>

namespace recording {

using PostMessageFn =
    std::function<void(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;

// WM_USER + 102: the teacher stream broke (the recording window's OnLinkTimeOut).
inline constexpr std::uint32_t kLinkTimeOutMessage = 0x0400 + 102;
// WM_USER + 103: a capture input failed for good, or the recording's file cannot be written;
// wParam is its recorder error code (10003 the video input, 10014 the microphone, 30003 a full
// disk, 30004 another write failure), the recorder's LastErrorText() the text to show.
inline constexpr std::uint32_t kCaptureErrorMessage = 0x0400 + 103;

}  // namespace recording
