// What the test peer program and the two-process tests agree on.
#pragma once

#include "platform/bus/messages.h"

namespace bus_test {

using platform::bus::MessageId;
using platform::bus::WM_USER;

constexpr MessageId kSequencePost = WM_USER + 5;  // wParam: 0, 1, 2, ... in order
constexpr MessageId kQuery = WM_USER + 6;         // wParam kInOrderCount or kHandledCount
constexpr MessageId kHang = WM_USER + 7;          // blocks the peer's window for 3 seconds
constexpr MessageId kNotAccepted = WM_USER + 8;   // not on the peer's list
constexpr MessageId kEchoNow = WM_USER + 20;      // the peer's own, never from outside

constexpr platform::bus::WParam kInOrderCount = 0;  // sequence posts seen in order, -1 if not
constexpr platform::bus::WParam kHandledCount = 1;  // every message but queries

}  // namespace bus_test
