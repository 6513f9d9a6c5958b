// The encoder settings a cut re-encodes with, read from a profile file:
//   # comment
//   video = preset=ultrafast:tune=zerolatency:bf=2:b=600000
//   audio = b=64000
// Each "video" line is one candidate setting (FFmpeg option names, ':' between options); the
// first whose parameter sets equal the source's is used, so pictures can be copied. The key-frame
// interval is the source's frame rate unless a line sets "g".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace avcut {

struct Profile {
  std::string videoEncoder = "libx264";
  std::vector<std::string> videoOptions;  // at least one
  std::string audioOptions;
};

// Nothing when the file cannot be read, a line is not "key = value" with a known key, or an
// option list does not parse.
std::optional<Profile> ReadProfile(const std::string& path);

}  // namespace avcut
