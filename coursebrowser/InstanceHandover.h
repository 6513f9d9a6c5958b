// One LessonBrowse per user: a new start ends the one before it and takes over its port.
#pragma once

#include <chrono>

// The title under which the running LessonBrowse's hidden frame is found.
inline constexpr const char* kInstanceTitle = "LessonBrowse";

// Posts WM_CLOSE to an earlier LessonBrowse of this user and waits up to `wait` for its title
// to go (it stops its server first, so the port is free then). True when none is left.
bool CloseEarlierInstance(std::chrono::milliseconds wait);
