// A slide's thumbnail scaled from its exported picture, so the office draws each slide once.
#pragma once

#include <string>

namespace slideraster {

// Writes `picture` scaled to width × height into `thumbnail` (the type its extension names).
// False when the picture cannot be read or the thumbnail not written; nothing is left then.
bool ScaleThumbnail(const std::string& picture, const std::string& thumbnail, int width, int height);

}  // namespace slideraster
