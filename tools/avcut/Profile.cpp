/*
 * Reads a profile line by line, refusing the whole file at the first line it cannot use, and fills
 * in the default encoder at the end.
 */
#include "Profile.h"

#include <fstream>

extern "C" {
#include <libavutil/dict.h>
}

namespace avcut {

namespace {

std::string Trim(const std::string& s) {
  const size_t from = s.find_first_not_of(" \t\r");
  if (from == std::string::npos) return {};
  return s.substr(from, s.find_last_not_of(" \t\r") - from + 1);
}

bool OptionsParse(const std::string& options) {
  AVDictionary* dict = nullptr;
  const int ret = av_dict_parse_string(&dict, options.c_str(), "=", ":", 0);
  av_dict_free(&dict);
  return ret >= 0;
}

}  // namespace

std::optional<Profile> ReadProfile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  Profile profile;
  // Emptied so that a video_encoder line that is missing or has no value gets the default after
  // the loop.
  profile.videoEncoder.clear();
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    // The first '=' splits the line, so the value keeps its own: "video = preset=ultrafast" gives
    // "video" and "preset=ultrafast".
    const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (key == "video_encoder") {
      profile.videoEncoder = value;
    } else if (key == "video" && OptionsParse(value)) {
      profile.videoOptions.push_back(value);
    } else if (key == "audio" && OptionsParse(value)) {
      // A later audio line replaces an earlier one.
      profile.audioOptions = value;
    } else {
      return std::nullopt;
    }
  }
  if (profile.videoEncoder.empty()) profile.videoEncoder = "libx264";
  if (profile.videoOptions.empty()) return std::nullopt;
  return profile;
}

}  // namespace avcut
