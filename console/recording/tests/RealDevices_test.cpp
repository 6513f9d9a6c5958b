// Smoke test on the machine's own camera and microphone; skipped where there is none.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "CAVRecorder.h"
#include "CaptureDevices.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace {

TEST(RealDevicesTest, ListsAndPreviewsWhatIsThere) {
  platform::Settings::Instance().Set(recording::kTestDevicesSetting, "0");
  std::vector<std::wstring> cameras, microphones;
  CaptureDevices().GetVideoDevices(cameras);
  CaptureDevices().GetAudioDevices(microphones);
  for (const auto& name : cameras) EXPECT_EQ(1, std::count(cameras.begin(), cameras.end(), name));
  for (const auto& name : microphones) {
    EXPECT_EQ(1, std::count(microphones.begin(), microphones.end(), name));
    EXPECT_EQ(std::wstring::npos, name.find(L".monitor"));
  }
  if (cameras.empty()) GTEST_SKIP() << "no camera on this machine";
  CAVRecorder r;
  r.SetVideoDevice(platform::ToUtf8(cameras.front()), 0);
  if (!microphones.empty()) r.SetAudioDevice(platform::ToUtf8(microphones.front()));
  ASSERT_EQ(0, r.StartPreview());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GT(r.InputWidth(), 0);
  EXPECT_EQ(0, r.StopPreview());
}

TEST(TestDevicesTest, TheSettingListsTheGeneratedDevicesOnly) {
  platform::Settings::Instance().Set(recording::kTestDevicesSetting, "1");
  std::vector<std::wstring> cameras, microphones;
  CaptureDevices().GetVideoDevices(cameras);
  CaptureDevices().GetAudioDevices(microphones);
  EXPECT_EQ(std::vector<std::wstring>{recording::kTestCameraName}, cameras);
  EXPECT_EQ(std::vector<std::wstring>{recording::kTestMicrophoneName}, microphones);
  recording::CaptureInput input;
  ASSERT_TRUE(recording::ResolveVideoInput(platform::ToUtf8(cameras[0]), 0, &input));
  EXPECT_EQ("lavfi", input.format);
  EXPECT_NE(std::string::npos, input.url.find(",realtime"));
  ASSERT_TRUE(recording::ResolveAudioInput(platform::ToUtf8(microphones[0]), &input));
  EXPECT_NE(std::string::npos, input.url.find(",arealtime"));
  EXPECT_FALSE(recording::ResolveAudioInput("other", &input));
}

}  // namespace
