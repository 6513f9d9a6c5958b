// The machine's own devices as they are listed, and the generated ones the tests record from.
// The preview on a real camera is a hardware test (Camera_hardware_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>

#include "CaptureDevices.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace {

TEST(RealDevicesTest, EachDeviceIsListedOnceAndNoMonitorCountsAsAMicrophone) {
  // The setting is changed before the lists are read, so the generated devices stay out. A machine
  // without cameras or microphones passes too: both loops then have nothing to check.
  platform::Settings::Instance().Set(recording::kTestDevicesSetting, "0");
  std::vector<std::wstring> cameras, microphones;
  CaptureDevices().GetVideoDevices(cameras);
  CaptureDevices().GetAudioDevices(microphones);
  for (const auto& name : cameras) EXPECT_EQ(1, std::count(cameras.begin(), cameras.end(), name));
  for (const auto& name : microphones) {
    EXPECT_EQ(1, std::count(microphones.begin(), microphones.end(), name));
    // PulseAudio names the source that carries a speaker's own output with this ending; recording
    // from it would take what the machine plays instead of a voice.
    EXPECT_EQ(std::wstring::npos, name.find(L".monitor"));
  }
}

TEST(TestDevicesTest, TheSettingListsTheGeneratedDevicesOnly) {
  platform::Settings::Instance().Set(recording::kTestDevicesSetting, "1");
  std::vector<std::wstring> cameras, microphones;
  CaptureDevices().GetVideoDevices(cameras);
  CaptureDevices().GetAudioDevices(microphones);
  // The whole lists are compared, so a real device listed beside the generated one fails as well
  // as a missing one.
  EXPECT_EQ(std::vector<std::wstring>{recording::kTestCameraName}, cameras);
  EXPECT_EQ(std::vector<std::wstring>{recording::kTestMicrophoneName}, microphones);
  recording::CaptureInput input;
  ASSERT_TRUE(recording::ResolveVideoInput(platform::ToUtf8(cameras[0]), 0, &input));
  EXPECT_EQ("lavfi", input.format);
  // Without this filter lavfi hands out pictures as fast as they are read, not at the pace of a
  // camera; arealtime does the same for sound below.
  EXPECT_NE(std::string::npos, input.url.find(",realtime"));
  ASSERT_TRUE(recording::ResolveAudioInput(platform::ToUtf8(microphones[0]), &input));
  EXPECT_NE(std::string::npos, input.url.find(",arealtime"));
  // An unknown name is refused even though a microphone is listed; there is no fallback to it.
  EXPECT_FALSE(recording::ResolveAudioInput("other", &input));
}

}  // namespace
