// The local capture recorder on generated devices (lavfi camera and microphone, paced in real
// time), checked by decoding what it wrote.
#include "CAVRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CaptureDevices.h"
#include "media/MediaCheck.h"
#include "media/RecordError.h"
#include "TestFolder.h"
#include "WindowPost.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace {

using namespace std::chrono_literals;

// Devices are chosen by name in UTF-8, so the names of the generated devices are converted once
// here for the tests to share.
const std::string kCamera = platform::ToUtf8(recording::kTestCameraName);
const std::string kMicrophone = platform::ToUtf8(recording::kTestMicrophoneName);

// Each test gets its own folder and the same generated devices. The settings object is shared by
// the whole process and TearDown does not restore it, so SetUp writes all three values again; a
// test that swaps the camera therefore does not change the next one.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& settings = platform::Settings::Instance();
    settings.Set(recording::kTestDevicesSetting, "1");
    // The durations and picture counts expected below rest on this rate: 2 s at 25 pictures a
    // second is 50 pictures.
    settings.Set(recording::kTestCameraSetting, "testsrc2=size=640x480:rate=25");
    // The source runs at 48000 Hz while ExpectPlayable wants 44100 Hz in the file, so a recording
    // with sound also exercises the resampling.
    settings.Set(recording::kTestMicrophoneSetting, "sine=frequency=440:sample_rate=48000");
    dir_ = FreshTestFolder("rec-");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string File(const std::string& name) const { return (dir_ / name).string(); }

  // The camera recorder's settings of the recording window.
  static void CameraSettings(CAVRecorder& r, const std::string& file, int fps = 25) {
    r.SetUseOutputSize(true);
    r.SetOutputSize(640, 480);
    r.SetBitRate(600000, 200000, 800000);
    // The default equals the generated camera's rate. StartRecord takes these values, so a change
    // made after it belongs to the next recording.
    r.SetFrameRate(fps);
    r.SetOutputFile(file);
  }

  static void ExpectPlayable(const MediaCheck& m, bool withAudio) {
    ASSERT_TRUE(m.opened);
    // Guards the two index reads below. A failed ASSERT leaves only this helper, so the calling
    // test still runs its remaining checks.
    ASSERT_GE(m.topLevelAtoms.size(), 3u);
    EXPECT_EQ("ftyp", m.topLevelAtoms[0]);
    EXPECT_EQ("moov", m.topLevelAtoms[1]);  // fast start: the index before the media data
    EXPECT_EQ(withAudio ? 2 : 1, m.streams);
    EXPECT_EQ("h264", m.video.codec);
    EXPECT_EQ(0, m.video.decodeErrors);
    // A packet that gives no picture, such as one before the first key frame or one cut off at the
    // end, makes these counts differ.
    EXPECT_EQ(m.video.packets, m.video.decodedFrames);
    EXPECT_EQ(0, m.video.discontinuities);
    // Recordings made without a microphone have no second stream to look at.
    if (!withAudio) return;
    EXPECT_EQ("aac", m.audio.codec);
    EXPECT_EQ(44100, m.audio.sampleRate);
    EXPECT_EQ(2, m.audio.channels);
    EXPECT_EQ(1024, m.audio.frameSize);
    EXPECT_EQ(0, m.audio.decodeErrors);
    EXPECT_EQ(0, m.audio.discontinuities);
    // 0.15 s is just under four pictures at 25 a second, or about six AAC frames of 1024 samples
    // (23 ms each). Sound and pictures must therefore start and end nearly together.
    EXPECT_NEAR(m.video.durationSeconds, m.audio.durationSeconds, 0.15);
  }

  std::filesystem::path dir_;
};

TEST_F(RecorderTest, RecordsCameraAndMicrophoneThenASecondFileInTheSamePreview) {
  CAVRecorder r;
  r.SetVideoDevice(kCamera, 0);
  r.SetAudioDevice(kMicrophone);
  ASSERT_EQ(0, r.StartPreview());
  EXPECT_TRUE(r.IsPreviewing());
  // The input's size is known once StartPreview has returned, before anything is recorded.
  EXPECT_EQ(640, r.InputWidth());

  CameraSettings(r, File("video.mp4"));
  ASSERT_EQ(0, r.StartRecord());
  EXPECT_TRUE(r.IsRecording());
  std::this_thread::sleep_for(2s);
  EXPECT_GT(r.GetVolume(), 1000);  // the sine is an eighth of full scale
  ASSERT_EQ(0, r.StopRecord());
  EXPECT_TRUE(r.IsPreviewing());
  // Nothing under the temporary name, the output path with "tmp" appended, may be left once
  // StopRecord returns.
  EXPECT_FALSE(std::filesystem::exists(File("video.mp4tmp")));

  MediaCheck first = CheckMedia(File("video.mp4"));
  ExpectPlayable(first, true);
  EXPECT_EQ(640, first.video.width);
  EXPECT_EQ(480, first.video.height);
  // The rate is a setting and must match exactly; the duration and the count below depend on the
  // sleep and get a tolerance.
  EXPECT_DOUBLE_EQ(25, first.video.frameRate);
  EXPECT_NEAR(2.0, first.video.durationSeconds, 0.3);
  // 8 pictures are 0.32 s at 25 a second, about the same slack as the duration has.
  EXPECT_NEAR(50, first.video.decodedFrames, 8);
  EXPECT_NEAR(2, r.LastRecordStats().durationSeconds, 1);

  // StopRecord again touches nothing.
  const auto written = std::filesystem::last_write_time(File("video.mp4"));
  EXPECT_EQ(0, r.StopRecord());
  EXPECT_EQ(written, std::filesystem::last_write_time(File("video.mp4")));

  // The second recording takes the settings given before it, not the first one's.
  r.SetUseOutputSize(true);
  // 320x240 has the camera's 4:3 shape, so fitting leaves the size as asked;
  // CameraSizesAreFittedAndEven covers the other case.
  r.SetOutputSize(320, 240);
  // The camera still delivers 25 pictures a second, so more than half of them must be left out
  // without changing the duration.
  r.SetFrameRate(10);
  r.SetOutputFile(File("second.mp4"));
  ASSERT_EQ(0, r.StartRecord());
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(0, r.StopRecord());
  MediaCheck second = CheckMedia(File("second.mp4"));
  ExpectPlayable(second, true);
  EXPECT_EQ(320, second.video.width);
  EXPECT_EQ(240, second.video.height);
  EXPECT_DOUBLE_EQ(10, second.video.frameRate);
  EXPECT_NEAR(1.0, second.video.durationSeconds, 0.3);

  EXPECT_EQ(0, r.StopPreview());
  EXPECT_EQ(CAVRecorder::kIdle, r.GetState());
}

TEST_F(RecorderTest, PauseLeavesNoHoleAndNoOverlap) {
  CAVRecorder r;
  r.SetVideoDevice(kCamera, 0);
  r.SetAudioDevice(kMicrophone);
  ASSERT_EQ(0, r.StartPreview());
  EXPECT_EQ(0, r.Pause());  // previewing: nothing changes
  EXPECT_TRUE(r.IsPreviewing());
  CameraSettings(r, File("paused.mp4"));
  ASSERT_EQ(0, r.StartRecord());
  EXPECT_EQ(0, r.Resume());  // recording: nothing changes
  EXPECT_TRUE(r.IsRecording());
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(0, r.Pause());
  EXPECT_EQ(CAVRecorder::kPaused, r.GetState());
  // The pause is much longer than the tolerance below: if it stayed in the file, the duration
  // would be about 3.5 s instead of 2.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(0, r.Resume());
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(0, r.StopRecord());

  MediaCheck m = CheckMedia(File("paused.mp4"));
  // The check for discontinuities and the 0.15 s limit between the streams matter most here: sound
  // and pictures must lose the same stretch of time.
  ExpectPlayable(m, true);
  // Two seconds recorded, the 1.5 s pause not in the file.
  EXPECT_NEAR(2.0, m.video.durationSeconds, 0.35);
  EXPECT_NEAR(2.0, m.audio.durationSeconds, 0.35);
}

TEST_F(RecorderTest, CameraSizesAreFittedAndEven) {
  // Replaces the camera of SetUp and has to come before StartPreview, which opens the device.
  platform::Settings::Instance().Set(recording::kTestCameraSetting, "testsrc2=size=1366x768:rate=25");
  CAVRecorder r;
  r.SetVideoDevice(kCamera, 0);
  ASSERT_EQ(0, r.StartPreview());
  CameraSettings(r, File("wide.mp4"));
  ASSERT_EQ(0, r.StartRecord());
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(0, r.StopRecord());
  MediaCheck m = CheckMedia(File("wide.mp4"));
  ExpectPlayable(m, false);
  EXPECT_EQ(640, m.video.width);
  // 640 * 768 / 1366 is 359.8, which is cut to 359 and then to the even 358; rounding to 360 would
  // fail.
  EXPECT_EQ(358, m.video.height);

  // Without the output size the input's own size is recorded.
  r.SetUseOutputSize(false);
  // Half a second at 5 pictures a second gives only two or three pictures, so this is also a very
  // short file.
  r.SetFrameRate(5);
  r.SetOutputFile(File("own.mp4"));
  ASSERT_EQ(0, r.StartRecord());
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(0, r.StopRecord());
  m = CheckMedia(File("own.mp4"));
  ExpectPlayable(m, false);
  // 1366 is no multiple of H.264's 16-pixel macroblocks, so the exact width comes back only if the
  // stream carries the right cropping.
  EXPECT_EQ(1366, m.video.width);
  EXPECT_EQ(768, m.video.height);
}

// One recorder goes through all the failures in turn, so each refused call must leave it fit for
// the next one.
TEST_F(RecorderTest, StateAndDeviceErrors) {
  CAVRecorder r;
  EXPECT_EQ(0, r.StopPreview());  // nothing started: at once
  EXPECT_EQ(recording::kNothingToRecord, r.StartRecord());
  EXPECT_EQ(recording::kDeviceNotSet, r.StartPreview());
  r.SetVideoDevice("no such camera", 0);
  EXPECT_EQ(recording::kVideoDeviceError, r.StartPreview());
  r.SetVideoDevice(kCamera, 0);
  r.SetAudioDevice("no such microphone");
  // The camera is valid now, so it is the microphone alone that fails the start, and the recorder
  // must fall back to idle.
  EXPECT_EQ(recording::kAudioDeviceError, r.StartPreview());
  EXPECT_EQ(CAVRecorder::kIdle, r.GetState());

  r.SetAudioDevice("");
  ASSERT_EQ(0, r.StartPreview());
  // A second start is refused and leaves the running preview alone; the checks below go on using
  // it.
  EXPECT_EQ(recording::kInvalidState, r.StartPreview());
  r.SetOutputFile("");
  EXPECT_EQ(recording::kInvalidOutputPath, r.StartRecord());
  // The test's folder is new and has no such subfolder; the recorder reports this and does not
  // create it.
  r.SetOutputFile(File("missing/folder/video.mp4"));
  EXPECT_EQ(recording::kOutputOpenFailed, r.StartRecord());
  EXPECT_TRUE(r.IsPreviewing());
  // A bad encoder size frees what was made and leaves no file.
  r.SetUseOutputSize(true);
  r.SetOutputSize(1, 1);
  r.SetOutputFile(File("tiny.mp4"));
  EXPECT_EQ(recording::kVideoStreamAllocFailed, r.StartRecord());
  EXPECT_FALSE(std::filesystem::exists(File("tiny.mp4")));
  EXPECT_TRUE(r.IsPreviewing());
  // A start that fails before it opened the file leaves a file already there as it was.
  std::ofstream(File("earlier.mp4")) << "an earlier recording";
  r.SetUseOutputSize(true);
  r.SetOutputSize(1, 1);
  r.SetOutputFile(File("earlier.mp4"));
  EXPECT_EQ(recording::kVideoStreamAllocFailed, r.StartRecord());
  std::string kept;
  std::getline(std::ifstream(File("earlier.mp4")), kept);
  EXPECT_EQ("an earlier recording", kept);
  EXPECT_EQ(0, r.StopPreview());
}

TEST_F(RecorderTest, StartPreviewOnAWorkerReportsItsResultAndTheMonitorPlays) {
  // SDL's "disk" driver plays into a file at the real rate.
  const std::string played = File("monitor.raw");
  // Set before the preview starts, because SDL looks at these variables when its audio is opened.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  CAVRecorder r;
  r.SetVideoDevice(kCamera, 0);
  r.SetAudioDevice(kMicrophone);
  r.SetMonitor(true);
  std::mutex m;
  std::condition_variable done;
  // -1 means that the callback has not run yet; a real result is 0 or a positive error code.
  int result = -1;
  r.StartPreviewAsync([&](int code) {
    std::lock_guard lock(m);
    result = code;
    done.notify_all();
  });
  {
    std::unique_lock lock(m);
    // The condition is tested before waiting, so a callback that came first is not missed. The
    // limit turns a start that hangs into a failure.
    ASSERT_TRUE(done.wait_for(lock, 10s, [&] { return result != -1; }));
  }
  EXPECT_EQ(0, result);
  EXPECT_TRUE(r.IsPreviewing());
  // Stopping while a recording runs finishes the file first.
  CameraSettings(r, File("stopped.mp4"));
  ASSERT_EQ(0, r.StartRecord());
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(0, r.StopPreview());
  ExpectPlayable(CheckMedia(File("stopped.mp4")), true);
  // Half a second of 44100 Hz stereo 16-bit, give or take what was still queued.
  EXPECT_GT(std::filesystem::file_size(played), 44100u * 4 / 4);
}

// An input that ends while recording (the test graph runs for two seconds) is reported to the
// owner once with its code; the recording goes on until the window stops it, and what was
// recorded decodes.
TEST_F(RecorderTest, AnInputThatEndsIsPostedOnceAndTheRecordingStopsCleanly) {
  // In each case one device ends after two seconds and the other runs on, so the posted code shows
  // which input was noticed.
  const struct {
    const char* name;
    const char* camera;
    const char* microphone;
    int code;
  } cases[] = {
      {"camera", "testsrc2=size=320x240:rate=25:duration=2", "sine=frequency=440:sample_rate=48000",
       recording::kVideoDeviceError},
      {"microphone", "testsrc2=size=320x240:rate=25", "sine=frequency=440:sample_rate=48000:duration=2",
       recording::kAudioDeviceError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& settings = platform::Settings::Instance();
    settings.Set(recording::kTestCameraSetting, c.camera);
    settings.Set(recording::kTestMicrophoneSetting, c.microphone);
    std::mutex m;
    std::condition_variable arrived;
    std::vector<std::pair<uint32_t, uintptr_t>> posted;
    // Declared after the mutex, the condition and the list, so it is destroyed before them: its
    // threads may call the handler until then.
    CAVRecorder r;
    r.SetOwnerWindow([&](uint32_t message, uintptr_t wParam, intptr_t) {
      std::lock_guard lock(m);
      posted.emplace_back(message, wParam);
      arrived.notify_all();
    });
    r.SetVideoDevice(kCamera, 0);
    r.SetAudioDevice(kMicrophone);
    ASSERT_EQ(0, r.StartPreview());
    const std::string file = File(std::string(c.name) + ".mp4");
    CameraSettings(r, file);
    ASSERT_EQ(0, r.StartRecord());
    {
      std::unique_lock lock(m);
      ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return !posted.empty(); }));
    }
    EXPECT_TRUE(r.IsRecording());  // the window decides
    // The post is all this thread waited for, so the recorder must store the text before it posts.
    EXPECT_EQ(platform::ToUtf8(GetRecordErrorText(c.code)), r.LastErrorText());
    ASSERT_EQ(0, r.StopRecord());
    EXPECT_TRUE(r.IsPreviewing());
    EXPECT_EQ(0, r.StopPreview());
    // Compared only after StopPreview, so a second post while stopping would show. The list is
    // read without the lock, which relies on no worker posting any more.
    EXPECT_EQ((std::vector<std::pair<uint32_t, uintptr_t>>{{recording::kCaptureErrorMessage, c.code}}),
              posted);

    // ExpectPlayable is not used here: one input ended early, so the two streams need not have the
    // same length.
    const MediaCheck check = CheckMedia(file);
    ASSERT_TRUE(check.opened);
    EXPECT_EQ("moov", check.topLevelAtoms.at(1));
    EXPECT_EQ(2, check.streams);
    // The camera that ends can give at most about 50 pictures; asking for more than 10 leaves room
    // for the time between opening it and StartRecord.
    EXPECT_GT(check.video.decodedFrames, 10);
    EXPECT_EQ(check.video.packets, check.video.decodedFrames);
    EXPECT_EQ(0, check.video.decodeErrors);
    EXPECT_GT(check.audio.decodedSamples, 0);
    EXPECT_EQ(0, check.audio.decodeErrors);
    EXPECT_EQ(0, check.audio.discontinuities);
  }
}

}  // namespace
