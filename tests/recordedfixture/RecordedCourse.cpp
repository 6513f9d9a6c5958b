/*
 * Points the recorders at a generated flash and tone through the shared settings, then runs a
 * camera and a screen recorder through one recording session. Both previews come up before the
 * session starts and go down after it has stopped; a step that does not start ends the run with
 * its own error text.
 */
#include "RecordedCourse.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "CAVRecorder.h"
#include "CaptureDevices.h"
#include "RecordSession.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace recordedfixture {

void UseFlashAndToneDevices() {
  auto& settings = platform::Settings::Instance();
  settings.Set(recording::kTestDevicesSetting, "1");
  // The enable test holds for the first 40 ms of a second, the length of one frame at 25 a second.
  settings.Set(recording::kTestCameraSetting,
               "testsrc2=size=320x240:rate=25,drawbox=c=white:t=fill:enable='lt(mod(t\\,1)\\,0.04)'");
  settings.Set(recording::kTestMicrophoneSetting,
               "aevalsrc='if(lt(mod(t\\,1)\\,0.04)\\,0.5*sin(2*PI*1000*t)\\,0)':s=48000:c=stereo");
}

std::string RecordCourse(const std::string& chapterFolder, double seconds) {
  UseFlashAndToneDevices();
  int width = 0, height = 0;
  if (!recording::ScreenSize(&width, &height)) return "no X display for the screen recorder";
  std::error_code ec;
  std::filesystem::create_directories(chapterFolder + "/data", ec);
  CAVRecorder camera, screen;
  camera.SetVideoDevice(platform::ToUtf8(recording::kTestCameraName), 0);
  camera.SetAudioDevice(platform::ToUtf8(recording::kTestMicrophoneName));
  screen.SetVideoDevice("desktop", 1);
  if (camera.StartPreview() != 0) return "the camera recorder does not start";
  if (screen.StartPreview() != 0) return "the screen recorder does not start";
  // The session works through pointers to these ports, so they are declared before it and
  // destroyed after it.
  recordwindow::RecorderPortOf<CAVRecorder> cameraPort(camera), screenPort(screen);
  recordwindow::RecordSession session(0, &cameraPort, &screenPort);
  if (session.Start(chapterFolder, width, height) != 0) return "the recording does not start";
  // 1.5 seconds become 1500 ms; the cast drops any fraction of a millisecond.
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
  session.Stop();
  session.EndStop();  // idle again, for a next recording in this process
  camera.StopPreview();
  screen.StopPreview();
  return {};
}

}  // namespace recordedfixture
