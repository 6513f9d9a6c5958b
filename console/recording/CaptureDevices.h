// Capture devices as the teacher sees them: cameras (v4l2 capture nodes), microphones
// (PulseAudio sources without the monitors, ALSA when there is no PulseAudio), the screen
// (x11grab) and, when the setting "recorder.test_devices" is on, generated test devices (lavfi),
// so the recorder runs on machines with no camera and no microphone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/CaptureInput.h"

namespace recording {

// Settings that pick and shape the devices (platform::Settings; defaults compiled in here).
inline constexpr const char* kTestDevicesSetting = "recorder.test_devices";      // bool, off
inline constexpr const char* kTestCameraSetting = "recorder.test_camera";        // lavfi graph
inline constexpr const char* kTestMicrophoneSetting = "recorder.test_microphone";  // lavfi graph
inline constexpr const char* kScreenRateSetting = "recorder.screen_capture_fps";  // 5

// Friendly names of the test devices.
inline constexpr const wchar_t* kTestCameraName = L"测试摄像头 (testsrc2)";
inline constexpr const wchar_t* kTestMicrophoneName = L"测试麦克风 (sine)";

// Finds the input of a camera (kind 0, by friendly name) or the screen (kind 1). False when
// no device has that name.
bool ResolveVideoInput(const std::string& name, int kind, CaptureInput* input);
// Finds the input of a microphone by friendly name.
bool ResolveAudioInput(const std::string& name, CaptureInput* input);

// The X screen's size in pixels; false without a display.
bool ScreenSize(int* width, int* height);

}  // namespace recording

// One capture format of a camera.
struct DeviceParam {
  int width = 0;
  int height = 0;
  uint32_t averageFrameTime = 0;  // 100-nanosecond units; 0 when the device does not say
  std::string pixelFormat;        // FFmpeg pixel-format name, or "none"
  bool operator==(const DeviceParam&) const = default;
};

// One camera with the formats it offers and the first format with a known pixel format.
struct DeviceInfo {
  std::wstring FriendlyName;  // at most 127 characters; " (2)" … added when names repeat
  std::wstring MonikerName;   // the device node, e.g. "/dev/video0"
  std::vector<DeviceParam> params;
  DeviceParam best;           // width 0 and an empty name while there is none

  int AddParam(int width, int height, uint32_t averageFrameTime, const std::string& name);
};

// Every camera with its formats, in a stable order (bus position, then node).
void ListVideoDevices(std::vector<DeviceInfo>& devices);

// Pixel-format names: Windows compression codes (and bit counts for RGB) and v4l2's own codes.
std::string RawPixelFormatName(uint32_t code);
std::string PixelFormatName(uint32_t compression, int bitCount);
std::string V4l2PixelFormatName(uint32_t fourcc);

// Lists of friendly names for the recording window; a new object for every listing.
class CaptureDevices {
 public:
  CaptureDevices() = default;
  void GetVideoDevices(std::vector<std::wstring>& names);
  void GetAudioDevices(std::vector<std::wstring>& names);
};
