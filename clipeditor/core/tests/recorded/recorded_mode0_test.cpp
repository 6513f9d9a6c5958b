// A course of both recordings made by the console's recording session in mode 0 (a camera with
// a flash and a tone every second, the screen at 5 fps, started and stopped apart, so their
// lengths differ): cut, a save whose second replacement fails, a further cut and an undo, then
// the save. Each recording lasts its own kept length and the camera stays in step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Commands.h"
#include "MediaFixture.h"
#include "RecordedCourse.h"
#include "RecordedEdit.h"
#include "TestFolder.h"
#include "media/MediaCheck.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace clipeditor {
namespace {

using RecordedModeZero = RecordedEditTest;

std::string Read(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(RecordedModeZero, RecordingsOfUnequalLengthsCutSaveAndStayInStep) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X display for the screen recorder";
  const fs::path root = FreshTestFolder("recorded0_") / "课程" / "001";
  ASSERT_EQ(recordedfixture::RecordCourse(root.string(), 7), "");
  const std::string data = root.string() + "/data/";
  std::ofstream(data + "tavixPresentation.xml")
      << "<presentation><properties><title><![CDATA[录制]]></title><video><![CDATA[data/video.mp4]]></video>"
         "<screen><![CDATA[data/screen.mp4]]></screen><type>1</type></properties><slides/><chapters/></presentation>";
  std::ofstream(data + "mark.xml") << "<presentation><marks><mark id=\"1\"><time>00:00:02</time></mark>"
                                      "<mark id=\"2\"><time>00:00:05</time></mark></marks></presentation>";
  const double camera = VideoSeconds(data + "video.mp4"), screen = VideoSeconds(data + "screen.mp4");
  std::cout << "camera " << camera << " s, screen " << screen << " s\n";
  ASSERT_GT(camera, 5);
  ASSERT_GT(screen, 5);
  const std::string originalCamera = Read(data + "video.mp4");
  const auto before = Offsets(data + "video.mp4");
  ASSERT_GE(before.size(), 5u);

  // The editor edits the main (screen) recording's length.
  ASSERT_NO_FATAL_FAILURE(Load(data, 0, screen));
  AvcutPreview preview = Avcut();
  EditContext context{timeline, presentation, marks, map, preview, scale};
  CommandManager history;
  ASSERT_TRUE(history.AddCommand(SingleCutCommand(context, 1.52, 2.36))) << preview.LastError();
  for (const char* r : {"video.mp4", "screen.mp4"}) {
    const double own = VideoSeconds(data + r);
    EXPECT_NEAR(CheckMedia(preview.PreviewPath(r)).video.durationSeconds, map.KeptSecondsOf(own), 0.04 + 1e-6) << r;
  }

  const auto save = [&](const FileSeams& seams) {
    SaveJob job{course.location, RecordingsOfMode(0), [&](double s) { return map.KeptSecondsOf(s); }, nullptr, [&] {
                  return WriteCourseFiles(course.location, 0, timeline.Duration(), presentation, course.presentationFile,
                                          marks, course.marksFile);
                }};
    return SaveCourse(job, seams);
  };
  // The screen's preview cannot replace its recording: the camera's goes back too.
  FileSeams failing = FileSeams::System();
  const auto replace = failing.replaceFile;
  failing.replaceFile = [&](const std::string& from, const std::string& to) {
    return to != data + "screen.mp4" && replace(from, to);
  };
  const SaveResult stopped = save(failing);
  EXPECT_FALSE(stopped.complete);
  EXPECT_FALSE(stopped.recordingsReplaced);
  EXPECT_TRUE(Read(data + "video.mp4") == originalCamera) << "the camera's recording is put back";
  EXPECT_TRUE(fs::exists(preview.PreviewPath("video.mp4")));
  EXPECT_TRUE(fs::exists(preview.PreviewPath("screen.mp4")));

  // The history still matches the files: a further cut and its undo cut the recordings once.
  ASSERT_TRUE(history.AddCommand(SingleCutCommand(context, 3.0, 3.8))) << preview.LastError();
  ASSERT_TRUE(history.Undo()) << preview.LastError();
  const double kept = map.KeptSeconds();
  const SaveResult saved = save(FileSeams::System());
  ASSERT_TRUE(saved.complete) << platform::ToUtf8(saved.message);
  EXPECT_TRUE(saved.recordingsReplaced);

  for (const auto& [name, length] : {std::pair{"video.mp4", camera}, std::pair{"screen.mp4", screen}}) {
    const MediaCheck check = CheckMedia(data + name);
    EXPECT_EQ(check.video.decodeErrors, 0) << name;
    EXPECT_EQ(check.video.discontinuities, 0) << name;
    EXPECT_NEAR(check.video.durationSeconds, map.KeptSecondsOf(length), 0.04 + 1e-6) << name;
  }
  EXPECT_NEAR(map.KeptSecondsOf(screen), kept, 1e-9);
  // Each kept flash keeps the offset to its tone that the recorders gave it, within half an AAC
  // frame (the camera and the microphone start apart: the offset is theirs, not 0).
  const auto after = Offsets(data + "video.mp4");
  ASSERT_GE(after.size(), 4u);
  int matched = 0;
  for (const auto& [flash, offset] : after) {
    if (std::abs(flash - 1.52) < 0.1) continue;  // a flash at the junction proves nothing
    const double original = flash < 1.52 ? flash : flash + 0.84;
    for (const auto& [originalFlash, originalOffset] : before) {
      if (std::abs(originalFlash - original) > 0.02) continue;
      EXPECT_NEAR(offset, originalOffset, 512.0 / 44100) << "flash at " << flash;
      ++matched;
    }
  }
  EXPECT_GE(matched, 3);
  // The marks moved with the cut: 2 s was inside it, 5 s is at 4.16 s.
  CXmlFile savedMarks;
  ASSERT_TRUE(savedMarks.Load(platform::FromUtf8(course.location.MarksFile())));
  std::vector<std::string> times;
  for (auto m : savedMarks.Document().child("presentation").child("marks").children("mark")) times.push_back(m.child_value("time"));
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(times[0].substr(0, 8), "00:00:04");
}

}  // namespace
}  // namespace clipeditor
