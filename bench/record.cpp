// bench/record --seconds N --out DIR [--camera NAME] [--microphone NAME] [--no-screen]
// Records for N seconds through the real recorder classes, as the recording window does: the
// camera with the microphone into DIR/video.mp4 and the screen into DIR/screen.mp4, stopped in
// parallel. Without device names it uses the generated test camera (640×480, 25 fps) and
// microphone (48 kHz); the screen is x11grab of $DISPLAY at 5 fps. Prints CPU seconds per
// recorded second, pictures and samples expected and written, the audio/video offset at the
// end and the time from stop to the final file.
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "CAVRecorder.h"
#include "CaptureDevices.h"
#include "media/RecordError.h"
#include "media/MediaCheck.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + t.tv_nsec / 1e9;
}

void Report(const char* what, const std::string& file, double seconds, int fps, bool audio,
            const CAVRecorder::RecordStats& stats) {
  const MediaCheck m = CheckMedia(file);
  if (!m.opened) {
    std::printf("%s: %s cannot be read\n", what, file.c_str());
    return;
  }
  std::printf("%s (%s): %dx%d, fast start %s, stop to final file %lld ms\n", what, file.c_str(),
              m.video.width, m.video.height,
              m.topLevelAtoms.size() > 1 && m.topLevelAtoms[1] == "moov" ? "yes" : "no",
              static_cast<long long>(stats.stopMs));
  std::printf("  recorded %.3f s\n", seconds);
  std::printf("  pictures: expected %.0f, encoded %lld, in the file %lld (%.2f s)\n", seconds * fps,
              static_cast<long long>(stats.videoFrames), static_cast<long long>(m.video.decodedFrames),
              m.video.durationSeconds);
  if (!audio) return;
  std::printf("  samples: expected %.0f, encoded %lld, in the file %lld (%.2f s)\n", seconds * 44100,
              static_cast<long long>(stats.audioSamples), static_cast<long long>(m.audio.decodedSamples),
              m.audio.durationSeconds);
  std::printf("  audio/video offset at the end: %.1f ms\n",
              std::abs(m.audio.durationSeconds - m.video.durationSeconds) * 1000);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::string out = ".", camera, microphone;
  bool screen = std::getenv("DISPLAY") != nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--seconds" && more) seconds = std::atof(argv[++i]);
    else if (a == "--out" && more) out = argv[++i];
    else if (a == "--camera" && more) camera = argv[++i];
    else if (a == "--microphone" && more) microphone = argv[++i];
    else if (a == "--no-screen") screen = false;
    else {
      std::fprintf(stderr, "usage: %s --seconds N --out DIR [--camera NAME] [--microphone NAME] [--no-screen]\n",
                   argv[0]);
      return 2;
    }
  }
  if (camera.empty() && microphone.empty()) {
    platform::Settings::Instance().Set(recording::kTestDevicesSetting, "1");
    camera = platform::ToUtf8(recording::kTestCameraName);
    microphone = platform::ToUtf8(recording::kTestMicrophoneName);
  }
  std::filesystem::create_directories(out);
  const std::string videoFile = out + "/video.mp4", screenFile = out + "/screen.mp4";

  CAVRecorder cameraRecorder, screenRecorder;
  cameraRecorder.SetVideoDevice(camera, 0);
  cameraRecorder.SetAudioDevice(microphone);
  if (int r = cameraRecorder.StartPreview()) {
    std::fprintf(stderr, "camera: %s (%d)\n", platform::ToUtf8(GetRecordErrorText(r)).c_str(), r);
    return 1;
  }
  if (screen) {
    screenRecorder.SetVideoDevice("", 1);
    if (int r = screenRecorder.StartPreview()) {
      std::fprintf(stderr, "screen: %s (%d)\n", platform::ToUtf8(GetRecordErrorText(r)).c_str(), r);
      screen = false;
    }
  }
  cameraRecorder.SetUseOutputSize(true);
  cameraRecorder.SetOutputSize(640, 480);
  cameraRecorder.SetBitRate(600000, 200000, 800000);
  cameraRecorder.SetFrameRate(25);
  cameraRecorder.SetOutputFile(videoFile);
  if (screen) {
    screenRecorder.SetUseOutputSize(false);
    screenRecorder.SetOutputSize(screenRecorder.InputWidth(), screenRecorder.InputHeight());
    screenRecorder.SetBitRate(600000, 200000, 2000000);
    screenRecorder.SetFrameRate(5);
    screenRecorder.SetOutputFile(screenFile);
  }

  const double cpuStart = CpuSeconds();
  using Clock = std::chrono::steady_clock;
  if (int r = cameraRecorder.StartRecord()) {
    std::fprintf(stderr, "camera record: %s (%d)\n", platform::ToUtf8(GetRecordErrorText(r)).c_str(), r);
    return 1;
  }
  // Each recorder records from its own start: the screen's encoder takes a moment to open.
  const Clock::time_point cameraStart = Clock::now();
  if (screen && screenRecorder.StartRecord() != 0) screen = false;
  const Clock::time_point screenStart = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const Clock::time_point stopAt = Clock::now();
  const auto recorded = [stopAt](Clock::time_point start) {
    return std::chrono::duration<double>(stopAt - start).count();
  };
  // The recording window stops both recorders in parallel, one thread each.
  std::thread stopCamera = platform::StartThread("stop-camera", [&] { cameraRecorder.StopRecord(); });
  std::thread stopScreen = platform::StartThread("stop-screen", [&] { if (screen) screenRecorder.StopRecord(); });
  stopCamera.join();
  stopScreen.join();
  const double cpu = CpuSeconds() - cpuStart;
  cameraRecorder.StopPreview();
  screenRecorder.StopPreview();

  std::printf("recorded %.1f s: %.3f CPU seconds per recorded second (%u cores)\n", seconds,
              cpu / seconds, std::thread::hardware_concurrency());
  Report("camera", videoFile, recorded(cameraStart), 25, true, cameraRecorder.LastRecordStats());
  if (screen) {
    Report("screen", screenFile, recorded(screenStart), 5, false, screenRecorder.LastRecordStats());
  }
  return 0;
}
