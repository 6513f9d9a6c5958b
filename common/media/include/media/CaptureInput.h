// What FFmpeg opens for a capture device or a test source: an input format, a URL and input
// options. The console's device lists resolve names to it; InputStream opens it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace recording {

struct CaptureInput {
  std::string format;  // "v4l2", "pulse", "alsa", "x11grab", "lavfi"
  std::string url;
  std::vector<std::pair<std::string, std::string>> options;
};

}  // namespace recording
