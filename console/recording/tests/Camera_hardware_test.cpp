// The preview on the machine's own camera (and microphone, when there is one): a hardware test,
// left out of scripts/test.sh; it fails where there is no camera.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CAVRecorder.h"
#include "CaptureDevices.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace {

TEST(CameraHardwareTest, TheFirstCameraPreviews) {
  platform::Settings::Instance().Set(recording::kTestDevicesSetting, "0");
  std::vector<std::wstring> cameras, microphones;
  CaptureDevices().GetVideoDevices(cameras);
  CaptureDevices().GetAudioDevices(microphones);
  ASSERT_FALSE(cameras.empty()) << "no camera on this machine";
  CAVRecorder r;
  r.SetVideoDevice(platform::ToUtf8(cameras.front()), 0);
  if (!microphones.empty()) r.SetAudioDevice(platform::ToUtf8(microphones.front()));
  ASSERT_EQ(0, r.StartPreview());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GT(r.InputWidth(), 0);
  EXPECT_EQ(0, r.StopPreview());
}

}  // namespace
