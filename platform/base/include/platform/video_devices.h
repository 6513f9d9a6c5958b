// Video capture nodes (v4l2): the /dev/video<N> nodes that capture pictures, with what their
// drivers say about them. Each node is opened non-blocking and only queried.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct VideoFrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The first frame interval of this size in seconds (numerator / denominator); 0 / 0 when
  // the driver gives no single interval.
  std::uint32_t intervalNumerator = 0;
  std::uint32_t intervalDenominator = 0;
};

struct VideoCaptureFormat {
  std::uint32_t fourcc = 0;  // v4l2 pixel format
  // The sizes in the driver's order; a stepwise or continuous range gives its largest size only.
  std::vector<VideoFrameSize> sizes;
};

struct VideoCaptureNode {
  std::string path;     // "/dev/video0"
  int number = 0;       // 0 for video0
  std::string card;     // the driver's card name
  std::string busInfo;  // the driver's bus position, e.g. "usb-0000:00:14.0-1"
  std::vector<VideoCaptureFormat> formats;
};

// The nodes in /dev (in listing order) that capture video pictures and stream or read them;
// a camera's metadata and output nodes are left out.
std::vector<VideoCaptureNode> ListVideoCaptureNodes();

}  // namespace platform
