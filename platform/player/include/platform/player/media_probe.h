// A media file's length, read by libavformat before the player opens it (libvlc's own parse is
// asynchronous and deprecated in its synchronous form).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::player {

// The length in milliseconds of a file holding a video stream; nothing for a file that does not
// open, holds no video or has no length. The probe reads a bounded part of the file.
std::optional<std::int64_t> ProbeDurationMs(const std::string& path);

}  // namespace platform::player
