#include "CaptureDevices.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <glog/logging.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "FfmpegLog.h"
#include "platform/settings.h"
#include "platform/text.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace recording {
namespace {

constexpr size_t kFriendlyNameMax = 127;
constexpr size_t kMonikerNameMax = 255;

bool TestDevices() { return platform::Settings::Instance().GetBool(kTestDevicesSetting, false); }

std::string TestCameraGraph() {
  return platform::Settings::Instance().Get(kTestCameraSetting, "testsrc2=size=640x480:rate=25");
}
std::string TestMicrophoneGraph() {
  return platform::Settings::Instance().Get(kTestMicrophoneSetting,
                                            "sine=frequency=440:sample_rate=48000");
}

int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Every size a format offers, with the first frame interval of each.
void ProbeFormats(int fd, DeviceInfo* device) {
  for (uint32_t i = 0;; ++i) {
    v4l2_fmtdesc fmt{};
    fmt.index = i;
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd, VIDIOC_ENUM_FMT, &fmt) < 0) break;
    const std::string name = V4l2PixelFormatName(fmt.pixelformat);
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (uint32_t j = 0;; ++j) {
      v4l2_frmsizeenum size{};
      size.index = j;
      size.pixel_format = fmt.pixelformat;
      if (Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        sizes.emplace_back(size.discrete.width, size.discrete.height);
      } else {
        sizes.emplace_back(size.stepwise.max_width, size.stepwise.max_height);
        break;
      }
    }
    for (auto [w, h] : sizes) {
      v4l2_frmivalenum interval{};
      interval.pixel_format = fmt.pixelformat;
      interval.width = w;
      interval.height = h;
      uint32_t frameTime = 0;
      if (Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0 &&
          interval.type == V4L2_FRMIVAL_TYPE_DISCRETE && interval.discrete.denominator > 0) {
        frameTime = uint32_t(uint64_t(interval.discrete.numerator) * 10000000 /
                             interval.discrete.denominator);
      }
      device->AddParam(int(w), int(h), frameTime, name);
    }
  }
}

// Adds " (2)", " (3)" … to names that repeat, in list order, so each stays unique and stable.
template <typename T, typename Name>
void MakeNamesUnique(std::vector<T>& list, Name name) {
  std::map<std::wstring, int> seen;
  for (T& item : list) {
    std::wstring& n = name(item);
    const int count = ++seen[n];
    if (count > 1) n += L" (" + std::to_wstring(count) + L")";
  }
}

struct AudioSource {
  std::wstring friendlyName;
  std::string format;
  std::string device;
};

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<AudioSource> ListAudioSources() {
  std::vector<AudioSource> sources;
  if (TestDevices()) {
    sources.push_back({kTestMicrophoneName, "lavfi", TestMicrophoneGraph() + ",arealtime"});
    return sources;
  }
  InitFFmpeg();
  for (const char* format : {"pulse", "alsa"}) {
    const AVInputFormat* input = av_find_input_format(format);
    AVDeviceInfoList* list = nullptr;
    if (!input || avdevice_list_input_sources(input, nullptr, nullptr, &list) < 0 || !list) {
      avdevice_free_list_devices(&list);
      continue;
    }
    for (int i = 0; i < list->nb_devices; ++i) {
      const AVDeviceInfo* d = list->devices[i];
      const std::string name = d->device_name ? d->device_name : "";
      // A monitor records what the speakers play, not a microphone.
      if (name.empty() || EndsWith(name, ".monitor") || name == "null") continue;
      std::string description = d->device_description ? d->device_description : name;
      description = description.substr(0, description.find('\n'));
      sources.push_back({platform::FromUtf8(description).substr(0, kFriendlyNameMax), format, name});
    }
    avdevice_free_list_devices(&list);
    if (!sources.empty()) break;  // ALSA only when PulseAudio has nothing
  }
  MakeNamesUnique(sources, [](AudioSource& s) -> std::wstring& { return s.friendlyName; });
  return sources;
}

}  // namespace

bool ScreenSize(int* width, int* height) {
  XInitThreads();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const int screen = DefaultScreen(display);
  *width = DisplayWidth(display, screen);
  *height = DisplayHeight(display, screen);
  XCloseDisplay(display);
  return *width > 0 && *height > 0;
}

bool ResolveVideoInput(const std::string& name, int kind, CaptureInput* input) {
  *input = CaptureInput{};
  if (kind == 1) {
    int w = 0, h = 0;
    if (!ScreenSize(&w, &h)) return false;
    const char* display = std::getenv("DISPLAY");
    input->format = "x11grab";
    input->url = display && *display ? display : ":0";
    input->options = {
        {"video_size", std::to_string(w) + "x" + std::to_string(h)},
        // Grab only as often as the screen is recorded: pictures are not grabbed to be dropped.
        {"framerate", std::to_string(platform::Settings::Instance().GetInt(kScreenRateSetting, 5))},
    };
    return true;
  }
  const std::wstring wanted = platform::FromUtf8(name);
  if (TestDevices()) {
    if (wanted != kTestCameraName) return false;
    input->format = "lavfi";
    input->url = TestCameraGraph() + ",realtime";
    return true;
  }
  std::vector<DeviceInfo> devices;
  ListVideoDevices(devices);
  for (const DeviceInfo& d : devices) {
    if (d.FriendlyName != wanted) continue;
    input->format = "v4l2";
    input->url = platform::ToUtf8(d.MonikerName);
    // An empty pixel_format fails the open: set it only when a best format was found.
    if (!d.best.pixelFormat.empty()) input->options.emplace_back("pixel_format", d.best.pixelFormat);
    LOG(INFO) << "pixel_format " << (d.best.pixelFormat.empty() ? "(device default)" : d.best.pixelFormat);
    return true;
  }
  return false;
}

bool ResolveAudioInput(const std::string& name, CaptureInput* input) {
  *input = CaptureInput{};
  const std::wstring wanted = platform::FromUtf8(name);
  for (const AudioSource& s : ListAudioSources()) {
    if (s.friendlyName != wanted) continue;
    input->format = s.format;
    input->url = s.device;
    return true;
  }
  return false;
}

}  // namespace recording

void ListVideoDevices(std::vector<DeviceInfo>& devices) {
  devices.clear();
  if (recording::TestDevices()) {
    DeviceInfo test;
    test.FriendlyName = recording::kTestCameraName;
    test.MonikerName = L"lavfi";  // its size and rate are in the graph, no formats to probe
    devices.push_back(test);
    return;
  }
  struct Node {
    std::string bus;
    int number;
    DeviceInfo info;
  };
  std::vector<Node> nodes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind("video", 0) != 0) continue;
    const std::string digits = file.substr(5);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
    recording::Fd fd{open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)};
    if (fd.fd < 0) continue;
    v4l2_capability cap{};
    if (recording::Ioctl(fd.fd, VIDIOC_QUERYCAP, &cap) < 0) continue;
    // A camera makes several nodes (metadata, output): only a node that captures pictures counts.
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & (V4L2_CAP_STREAMING | V4L2_CAP_READWRITE))) continue;
    Node node;
    node.bus = reinterpret_cast<const char*>(cap.bus_info);
    node.number = std::atoi(digits.c_str());
    node.info.FriendlyName = platform::FromUtf8(reinterpret_cast<const char*>(cap.card))
                                 .substr(0, recording::kFriendlyNameMax);
    node.info.MonikerName = platform::FromUtf8(entry.path().string()).substr(0, recording::kMonikerNameMax);
    recording::ProbeFormats(fd.fd, &node.info);
    nodes.push_back(std::move(node));
  }
  std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
    return a.bus != b.bus ? a.bus < b.bus : a.number < b.number;
  });
  for (Node& n : nodes) devices.push_back(std::move(n.info));
  recording::MakeNamesUnique(devices, [](DeviceInfo& d) -> std::wstring& { return d.FriendlyName; });
}

void CaptureDevices::GetVideoDevices(std::vector<std::wstring>& names) {
  LOG(INFO) << "CaptureDevices::GetVideoDevices";
  std::vector<DeviceInfo> devices;
  ListVideoDevices(devices);
  for (const DeviceInfo& d : devices) names.push_back(d.FriendlyName);
}

void CaptureDevices::GetAudioDevices(std::vector<std::wstring>& names) {
  LOG(INFO) << "CaptureDevices::GetAudioDevices";
  for (const auto& s : recording::ListAudioSources()) names.push_back(s.friendlyName);
}
