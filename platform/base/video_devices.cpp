/*
 * Finds the V4L2 capture devices under /dev and records for each one its path, number,
 * driver-reported names and picture formats. ListVideoCaptureNodes opens each candidate, checks
 * its capabilities and hands the open descriptor to ProbeFormats, which asks the driver for
 * formats, sizes and a frame interval. A node that cannot be opened or queried is left out of the
 * list.
 */
#include "platform/video_devices.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace platform {
namespace {

// Repeats the call when a signal interrupts it; otherwise the enumeration loops would take EINTR
// for the end of a list.
int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Closes the descriptor on every way out of a scope, including the early continues in the device
// loop.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

std::vector<VideoCaptureFormat> ProbeFormats(int fd) {
  std::vector<VideoCaptureFormat> formats;
  for (std::uint32_t i = 0;; ++i) {
    v4l2_fmtdesc fmt{};
    fmt.index = i;
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver ends the list by failing the first index past it, so failure here is the normal
    // exit.
    if (Ioctl(fd, VIDIOC_ENUM_FMT, &fmt) < 0) break;
    VideoCaptureFormat format;
    format.fourcc = fmt.pixelformat;
    for (std::uint32_t j = 0;; ++j) {
      v4l2_frmsizeenum size{};
      size.index = j;
      size.pixel_format = fmt.pixelformat;
      if (Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        format.sizes.push_back({size.discrete.width, size.discrete.height});
      } else {
        // A stepwise or continuous range has a single entry, so its largest size stands for the
        // whole range.
        format.sizes.push_back({size.stepwise.max_width, size.stepwise.max_height});
        break;
      }
    }
    for (VideoFrameSize& s : format.sizes) {
      v4l2_frmivalenum interval{};
      interval.pixel_format = fmt.pixelformat;
      interval.width = s.width;
      interval.height = s.height;
      // Index 0 is left in place, so this takes the first interval listed, in seconds per frame:
      // 1/30 means 30 frames a second. Otherwise the size keeps its default interval.
      if (Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0 &&
          interval.type == V4L2_FRMIVAL_TYPE_DISCRETE && interval.discrete.denominator > 0) {
        s.intervalNumerator = interval.discrete.numerator;
        s.intervalDenominator = interval.discrete.denominator;
      }
    }
    formats.push_back(std::move(format));
  }
  return formats;
}

}  // namespace

std::vector<VideoCaptureNode> ListVideoCaptureNodes() {
  std::vector<VideoCaptureNode> nodes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind("video", 0) != 0) continue;
    const std::string digits = file.substr(5);
    // "video12" passes with digits "12"; "video" alone or "video-cam" does not.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
    Fd fd{open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)};
    if (fd.fd < 0) continue;
    v4l2_capability cap{};
    if (Ioctl(fd.fd, VIDIOC_QUERYCAP, &cap) < 0) continue;
    // A camera makes several nodes (metadata, output): only a node that captures pictures counts.
    const std::uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & (V4L2_CAP_STREAMING | V4L2_CAP_READWRITE))) {
      continue;
    }
    VideoCaptureNode node;
    node.path = entry.path().string();
    node.number = std::atoi(digits.c_str());
    node.card = reinterpret_cast<const char*>(cap.card);
    node.busInfo = reinterpret_cast<const char*>(cap.bus_info);
    node.formats = ProbeFormats(fd.fd);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace platform
