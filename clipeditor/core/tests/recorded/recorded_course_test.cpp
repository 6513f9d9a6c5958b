// A camera-only course recorded by CAVRecorder (a flash and a tone every second from lavfi, in
// real time), cut in two ranges off key frames, undone, redone and saved: the recording decodes
// whole, lasts the kept length, and each kept flash keeps its offset to its tone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CAVRecorder.h"
#include "CaptureDevices.h"
#include "Commands.h"
#include "MediaFixture.h"
#include "RecordedCourse.h"
#include "RecordedEdit.h"
#include "TestFolder.h"
#include "media/MediaCheck.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace clipeditor {
namespace {

using RecordedCourse = RecordedEditTest;

TEST_F(RecordedCourse, CutUndoRedoSaveKeepsTheRecordingWholeAndInStep) {
  recordedfixture::UseFlashAndToneDevices();
  const fs::path root = FreshTestFolder("recorded_") / "课程" / "001";
  fs::create_directories(root / "data");
  const std::string data = root.string() + "/data/";
  {
    CAVRecorder r;
    r.SetVideoDevice(platform::ToUtf8(recording::kTestCameraName), 0);
    r.SetAudioDevice(platform::ToUtf8(recording::kTestMicrophoneName));
    ASSERT_EQ(0, r.StartPreview());
    r.SetUseOutputSize(true);
    r.SetOutputSize(640, 480);
    r.SetBitRate(600000, 200000, 800000);
    r.SetFrameRate(25);
    r.SetOutputFile(data + "video.mp4");
    ASSERT_EQ(0, r.StartRecord());
    std::this_thread::sleep_for(7s);
    ASSERT_EQ(0, r.StopRecord());
    r.StopPreview();
  }
  std::ofstream(data + "tavixPresentation.xml")
      << "<presentation><properties><title><![CDATA[录制]]></title><video><![CDATA[data/video.mp4]]></video>"
         "<screen><![CDATA[]]></screen><type>5</type></properties><slides/><chapters/></presentation>";
  const auto before = Offsets(data + "video.mp4");
  ASSERT_GE(before.size(), 5u);

  ASSERT_NO_FATAL_FAILURE(Load(data, 1, CheckMedia(data + "video.mp4").video.durationSeconds));
  AvcutPreview preview = Avcut();
  EditContext context{timeline, presentation, marks, map, preview, scale};
  CommandManager history;
  // Ranges off key frames and clear of the flashes: [1.52, 2.36) and [3.32, 4.4).
  ASSERT_TRUE(history.AddCommand(SingleCutCommand(context, 1.52, 2.36)));
  ASSERT_TRUE(history.AddCommand(SingleCutCommand(context, 3.32 - 0.84, 4.4 - 0.84)));
  ASSERT_TRUE(history.Undo());
  ASSERT_TRUE(history.Redo());
  const double kept = map.KeptSeconds();
  SaveJob job{course.location, RecordingsOfMode(1), [&](double s) { return map.KeptSecondsOf(s); }, nullptr, [&] {
                return WriteCourseFiles(course.location, 1, timeline.Duration(), presentation, course.presentationFile,
                                        marks, course.marksFile);
              }};
  const SaveResult saved = SaveCourse(job, FileSeams::System());
  ASSERT_TRUE(saved.complete) << platform::ToUtf8(saved.message);

  const MediaCheck check = CheckMedia(data + "video.mp4");
  EXPECT_EQ(check.video.decodeErrors, 0);
  EXPECT_EQ(check.video.discontinuities, 0);
  EXPECT_EQ(check.audio.discontinuities, 0);
  // Within one frame, that frame included: a recording made on a busy machine may end a frame early.
  const double kFrame = 0.04 + 1e-9;
  EXPECT_NEAR(check.video.durationSeconds, kept, kFrame);
  EXPECT_NEAR(check.audio.durationSeconds, kept, kFrame);
  // Each flash outside the cuts keeps its offset to its tone within half an AAC frame.
  const auto after = Offsets(data + "video.mp4");
  const auto toOutput = [](double t) { return t < 1.52 ? t : t < 3.32 ? t - 0.84 : t - 0.84 - 1.08; };
  int matched = 0;
  for (const auto& [flash, offset] : before) {
    if ((flash >= 1.52 && flash < 2.36) || (flash >= 3.32 && flash < 4.4)) continue;
    for (const auto& [cutFlash, cutOffset] : after) {
      if (std::abs(cutFlash - toOutput(flash)) > 0.02) continue;
      EXPECT_NEAR(cutOffset, offset, 512.0 / 44100) << "flash at " << flash;
      ++matched;
    }
  }
  EXPECT_GE(matched, 3);
  EXPECT_TRUE(fs::exists(course.location.BackupRoot() + "/data/video.mp4"));
}

}  // namespace
}  // namespace clipeditor
