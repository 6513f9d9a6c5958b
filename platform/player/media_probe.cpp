/*
 * Opens the file with libavformat and reports its container's duration if a video stream is found.
 */
#include "platform/player/media_probe.h"

#include <glog/logging.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform::player {

std::optional<std::int64_t> ProbeDurationMs(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) {
    LOG(WARNING) << "probe: " << path << " does not open";
    return std::nullopt;
  }
  std::optional<std::int64_t> ms;
  if (avformat_find_stream_info(format, nullptr) >= 0 &&
      av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0 && format->duration > 0) {
    // AV_TIME_BASE counts microseconds, so 2500000 becomes 2500 ms.
    ms = av_rescale(format->duration, 1000, AV_TIME_BASE);
  } else {
    LOG(WARNING) << "probe: " << path << " holds no video of a known length";
  }
  // Reached with or without a length, so an opened context is freed either way.
  avformat_close_input(&format);
  return ms;
}

}  // namespace platform::player
