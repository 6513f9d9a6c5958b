/*
 * Turns the capture devices of the system into names to show, and a chosen name back into the
 * FFmpeg input that opens it. Listing and resolving build their lists with the same functions, so
 * a name made unique by a suffix is formed alike both times and finds its device again as long as
 * the set of devices is unchanged. The screen skips the lists and is described from the X display.
 * One setting replaces cameras and microphones by generated lavfi sources in both directions.
 */
#include "CaptureDevices.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "media/FfmpegLog.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/video_devices.h"
#include "platform/x11/screen.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace recording {
namespace {

// Counted in wide characters and applied before a suffix is added, so the suffix is not cut off
// and a unique name may be longer than this.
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

// Every size of every format, with its first frame interval in 100-nanosecond units.
void AddFormats(const platform::VideoCaptureNode& node, DeviceInfo* device) {
  for (const platform::VideoCaptureFormat& format : node.formats) {
    const std::string name = V4l2PixelFormatName(format.fourcc);
    for (const platform::VideoFrameSize& size : format.sizes) {
      // In these units 1/30 second is 333333. The product is 64-bit because a numerator of 430
      // would already overflow 32 bits; a zero denominator leaves the interval at 0.
      uint32_t frameTime = 0;
      if (size.intervalDenominator > 0) {
        frameTime = uint32_t(uint64_t(size.intervalNumerator) * 10000000 / size.intervalDenominator);
      }
      device->AddParam(int(size.width), int(size.height), frameTime, name);
    }
  }
}

// Adds " (2)", " (3)" … to names that repeat, in list order, so each stays unique and stable.
template <typename T, typename Name>
void MakeNamesUnique(std::vector<T>& list, Name name) {
  std::map<std::wstring, int> seen;
  for (T& item : list) {
    std::wstring& n = name(item);
    // Counted under the name as listed, before the suffix goes on: three devices named Cam become
    // Cam, Cam (2) and Cam (3).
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
    // The arealtime filter holds the source to real time; lavfi would otherwise deliver sound as
    // fast as it is read.
    sources.push_back({kTestMicrophoneName, "lavfi", TestMicrophoneGraph() + ",arealtime"});
    return sources;
  }
  // Comes before the lookups because libavdevice's inputs can be found only once they are
  // registered.
  InitFFmpeg();
  for (const char* format : {"pulse", "alsa"}) {
    const AVInputFormat* input = av_find_input_format(format);
    AVDeviceInfoList* list = nullptr;
    // An absent format or a failed listing is not an error: the next format is tried, and if none
    // works the list is empty.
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
      // Only the first line is shown, since ALSA descriptions can span several. Without a line
      // break find gives npos and the whole text stays.
      description = description.substr(0, description.find('\n'));
      // Only the shown name is shortened; the device name stays complete because the input is
      // opened by it.
      sources.push_back({platform::FromUtf8(description).substr(0, kFriendlyNameMax), format, name});
    }
    avdevice_free_list_devices(&list);
    if (!sources.empty()) break;  // ALSA only when PulseAudio has nothing
  }
  MakeNamesUnique(sources, [](AudioSource& s) -> std::wstring& { return s.friendlyName; });
  return sources;
}

}  // namespace

bool ScreenSize(int* width, int* height) { return platform::ScreenSize(width, height); }

// The input is emptied first and filled only on the way to success, so after false it holds
// nothing from an earlier call.
bool ResolveVideoInput(const std::string& name, int kind, CaptureInput* input) {
  *input = CaptureInput{};
  if (kind == 1) {
    int w = 0, h = 0;
    if (!ScreenSize(&w, &h)) return false;
    const char* display = std::getenv("DISPLAY");
    input->format = "x11grab";
    // An unset and an empty DISPLAY both fall back to the first local display.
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
  // Listed anew for this call, so a camera unplugged since the name was chosen is not found and
  // the result is false.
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

// Matches against the same list GetAudioDevices shows, suffixes included. The format goes along
// with the device name, because that name means something only to the system that listed it.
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
  for (const platform::VideoCaptureNode& capture : platform::ListVideoCaptureNodes()) {
    Node node;
    node.bus = capture.busInfo;
    node.number = capture.number;
    node.info.FriendlyName = platform::FromUtf8(capture.card).substr(0, recording::kFriendlyNameMax);
    node.info.MonikerName = platform::FromUtf8(capture.path).substr(0, recording::kMonikerNameMax);
    recording::AddFormats(capture, &node.info);
    nodes.push_back(std::move(node));
  }
  // Sorting by bus, then number, makes the order independent of how the nodes were enumerated.
  // Numbers compare as integers, so 2 comes before 10.
  std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
    return a.bus != b.bus ? a.bus < b.bus : a.number < b.number;
  });
  for (Node& n : nodes) devices.push_back(std::move(n.info));
  // Has to follow the sort, since the order decides which of two equal cameras keeps the plain
  // name.
  recording::MakeNamesUnique(devices, [](DeviceInfo& d) -> std::wstring& { return d.FriendlyName; });
}

// Names are appended to what the caller passes in; only ListVideoDevices clears its list.
void CaptureDevices::GetVideoDevices(std::vector<std::wstring>& names) {
  LOG(INFO) << "CaptureDevices::GetVideoDevices";
  std::vector<DeviceInfo> devices;
  ListVideoDevices(devices);
  for (const DeviceInfo& d : devices) names.push_back(d.FriendlyName);
}

// Appends as well. The list is read afresh, and the names come out in the order that
// ResolveAudioInput searches.
void CaptureDevices::GetAudioDevices(std::vector<std::wstring>& names) {
  LOG(INFO) << "CaptureDevices::GetAudioDevices";
  for (const auto& s : recording::ListAudioSources()) names.push_back(s.friendlyName);
}
