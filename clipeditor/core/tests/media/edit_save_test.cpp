// A recorded course edited end to end with the real avcut: two ranges off key frames cut (in
// one multi-cut, or as two single cuts), undone, redone and saved. The saved recordings decode
// whole, last the kept length, agree and stay in sync; slides, chapters and marks moved or
// went; the pictures follow their slides; the backup is the original course.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "Commands.h"
#include "CourseSave.h"
#include "CutPreview.h"
#include "MediaFixture.h"
#include "TestFolder.h"
#include "media/MediaCheck.h"
#include "platform/process.h"
#include "platform/text.h"
#include "xml/XmlFile.h"

namespace fs = std::filesystem;

namespace clipeditor {
namespace {

// The cuts run from 1.52 to 2.36 and from 4.2 to 5.6, which leaves 5.76 of the 8 seconds.
constexpr double kSeconds = 8, kKept = 8 - 0.84 - 1.4;

std::map<std::string, std::string> Tree(const fs::path& root) {
  // Relative paths as keys let the chapter and its backup be compared file by file, bytes
  // included.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[fs::relative(e.path(), root).string()] = std::string((std::istreambuf_iterator<char>(in)), {});
  }
  return files;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The course folder with one chapter "001" in the recorder's format, made once.
fs::path FixtureCourse() {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path source = fs::path(tmp && *tmp ? tmp : "/tmp") / "edit_save_fixture";
  // The marker is written last, so a fixture whose making was broken off has none and is built
  // again from the start.
  if (fs::exists(source / "done")) return source;
  fs::remove_all(source);
  const fs::path root = source / "001";
  fs::create_directories(root / "data");
  fs::create_directories(root / "thumb");
  // An ASSERT would return without a value, which this function cannot do, so the check is an
  // EXPECT.
  EXPECT_EQ(mediafixture::MakeCourseRecordings((root / "data").string(), kSeconds), "");
  std::ofstream(root / "data/tavixPresentation.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<presentation><properties><title><![CDATA[测试]]></title><totaltime>00:00:08</totaltime><type>1</type>
<video><![CDATA[data/video.mp4]]></video><screen><![CDATA[data/screen.mp4]]></screen></properties>
<slides>
<slide id="1"><hidden>false</hidden><thumb>thumb/slide_1.jpg</thumb><title><![CDATA[一]]></title><time>00:00:01</time></slide>
<slide id="2"><hidden>false</hidden><thumb>thumb/slide_2.jpg</thumb><title><![CDATA[二]]></title><time>00:00:02</time></slide>
<slide id="3"><hidden>false</hidden><thumb>thumb/slide_3.jpg</thumb><title><![CDATA[三]]></title><time>00:00:05</time></slide>
<slide id="4"><hidden>false</hidden><thumb>thumb/slide_4.jpg</thumb><title><![CDATA[四]]></title><time>00:00:07</time></slide>
</slides>
<chapters><chapter id="1"><time>00:00:00</time><title>开始</title></chapter>
<chapter id="2"><time>00:00:05</time><title>中间</title></chapter></chapters></presentation>)";
  // The first mark lies inside the first cut and the second lies after both, so one has to go and
  // the other has to move.
  std::ofstream(root / "data/mark.xml") << "<presentation><marks><mark id=\"1\"><time>00:00:02</time></mark>"
                                           "<mark id=\"2\"><time>00:00:06</time></mark></marks></presentation>";
  // Each picture names its slide in its contents, which later shows where a renamed file came
  // from.
  for (int n = 1; n <= 4; ++n) std::ofstream(root / ("thumb/slide_" + std::to_string(n) + ".jpg")) << "picture " << n;
  std::ofstream(source / "done") << "";
  return source;
}

// Wires up the parts of an editor session on a private copy of the fixture course: the loaded
// files, timeline, frame map, real preview tool and command history. Tests change the course
// through manager_ and write it with Save.
class EditSave : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = FreshTestFolder("editsave_") / "课程";
    // A copy is needed because the tests cut and save, while the fixture folder is shared between
    // them and between runs.
    fs::copy(FixtureCourse(), folder_, fs::copy_options::recursive);
    fs::remove(folder_ / "done");
    root_ = folder_ / "001";
    // Taken before any preview or save touches the chapter, to be compared with the backup later.
    original_ = Tree(root_);
    course_ = *LocateCourse(root_.string() + "/data/");
    ASSERT_TRUE(presentationFile_.Load(platform::FromUtf8(course_.PresentationFile())));
    ASSERT_TRUE(marksFile_.Load(platform::FromUtf8(course_.MarksFile())));
    presentation_.LoadSlidesAndChapters(presentationFile_, 0);
    marks_.LoadMarks(marksFile_);
    scale_.SetLevelIndex(2);  // frame texts
    // The length is measured from the file and not taken from kSeconds, so the timeline and map
    // fit the recording as it was really encoded.
    const double duration = CheckMedia(course_.dataFolder + "video.mp4").video.durationSeconds;
    timeline_.SetDuration(duration);
    map_.Init(duration);
    preview_ = std::make_unique<AvcutPreview>(
        CourseCutTool(fs::path(platform::ProgramPath("avcut")).parent_path().string(), course_, 0));
    // Commands reach the session through this context, so the preview it refers to has to exist
    // first.
    context_ = std::make_unique<EditContext>(EditContext{timeline_, presentation_, marks_, map_, *preview_, scale_});
  }

  // Makes the same two cuts in either of two ways. ASSERT leaves only this function on failure, so
  // a caller goes on with whatever was done until then.
  void CutTwoRanges(bool multi) {
    if (multi) {
      // The marks are made at the edges of both ranges in recording time, and nothing is cut until
      // the one command that follows takes both areas together.
      for (double t : {1.52, 2.36, 4.2, 5.6}) ASSERT_TRUE(manager_.AddCommand(MarkCommand(*context_, t)));
      ASSERT_TRUE(manager_.AddCommand(MultiCutCommand(*context_, timeline_.CommittedAreas()))) << manager_.LastError().size();
    } else {
      ASSERT_TRUE(manager_.AddCommand(SingleCutCommand(*context_, 1.52, 2.36)));
      // The first cut has already taken 0.84 seconds away, so this range starts at 3.36 and ends
      // at 4.76 on the edited timeline.
      ASSERT_TRUE(manager_.AddCommand(SingleCutCommand(*context_, 4.2 - 0.84, 5.6 - 0.84)));  // edited times
    }
  }

  SaveResult Save() {
    SaveJob job;
    job.course = course_;
    job.recordings = RecordingsOfMode(0);
    // Asks the map when the save runs, so the length expected of each recording follows the cuts
    // in force at that moment.
    job.keptSecondsOf = [this](double recordingSeconds) { return map_.KeptSecondsOf(recordingSeconds); };
    job.makeMobileVideo = [](const std::string& data) { return MakeMobileVideo("ffmpeg", data); };
    // Passed as a function so that SaveCourse decides when the course files are written and learns
    // whether it worked. The duration is read at that point, after the cuts.
    job.saveCourseFiles = [this] {
      return WriteCourseFiles(course_, 0, timeline_.Duration(), presentation_, presentationFile_, marks_, marksFile_);
    };
    return SaveCourse(job, FileSeams::System());
  }

  fs::path folder_, root_;
  std::map<std::string, std::string> original_;
  CourseLocation course_;
  CXmlFile presentationFile_, marksFile_;
  CScaleShowInfo scale_;
  TimeLineModel timeline_;
  // Both are built from scale_, which therefore has to be declared before them.
  COperaXML presentation_{scale_}, marks_{scale_};
  CutMemOpera map_;
  std::unique_ptr<AvcutPreview> preview_;
  std::unique_ptr<EditContext> context_;
  CommandManager manager_;
};

TEST_F(EditSave, OneMultiCutAndTwoSingleCutsGiveTheSameFrames) {
  CutTwoRanges(true);
  // Held as a copy, because the undos below change the map again.
  const std::vector<uint8_t> multi = map_.Frames();
  const double length = CheckMedia(preview_->PreviewPath("video.mp4")).video.durationSeconds;
  while (manager_.CanUndo()) ASSERT_TRUE(manager_.Undo());
  // Starts from the untouched course: the loop has undone the cuts and also the four marks, each
  // of which was a command of its own.
  CutTwoRanges(false);
  EXPECT_EQ(map_.Frames(), multi);
  EXPECT_NEAR(CheckMedia(preview_->PreviewPath("video.mp4")).video.durationSeconds, length, 1e-6);
  EXPECT_NEAR(timeline_.Duration(), kKept, 1e-6);
}

TEST_F(EditSave, CutUndoRedoSaveKeepsEverythingInStep) {
  CutTwoRanges(true);
  ASSERT_TRUE(manager_.Undo());
  // Undoing the single multi-cut brings both ranges back at once, so no preview is needed any
  // more. The redo has to make it again, and the save then uses that file.
  EXPECT_FALSE(fs::exists(preview_->PreviewPath("video.mp4"))) << "every frame kept: the recordings play";
  ASSERT_TRUE(manager_.Redo());
  ASSERT_TRUE(fs::exists(preview_->PreviewPath("video.mp4")));
  const SaveResult saved = Save();
  ASSERT_TRUE(saved.complete) << platform::ToUtf8(saved.message);
  EXPECT_EQ(saved.message, kSaveDone);

  // The recordings: whole, the kept length, each other's length, in sync.
  const MediaCheck video = CheckMedia(course_.dataFolder + "video.mp4");
  const MediaCheck screen = CheckMedia(course_.dataFolder + "screen.mp4");
  for (const MediaCheck* c : {&video, &screen}) {
    EXPECT_EQ(c->video.decodeErrors, 0);
    // A jump in the timestamps at a joint would show up here even if the total length were right.
    EXPECT_EQ(c->video.discontinuities, 0);
    EXPECT_NEAR(c->video.durationSeconds, kKept, 0.04);
  }
  EXPECT_NEAR(video.video.durationSeconds, screen.video.durationSeconds, 0.04);
  EXPECT_EQ(video.audio.discontinuities, 0);
  EXPECT_NEAR(video.audio.durationSeconds, kKept, 0.04);
  // The recordings carry a flash and a tone together at each full second, so the decoded file
  // itself shows whether picture and sound still match.
  const mediafixture::Decoded d = mediafixture::DecodeAll(course_.dataFolder + "video.mp4");
  const std::vector<double> flashes = mediafixture::Flashes(d), tones = mediafixture::ToneOnsets(d);
  // Seconds 2 and 5 fall inside the cuts, so their flashes are gone.
  ASSERT_EQ(flashes.size(), 6u);  // seconds 0, 1, 3, 4, 6, 7 are kept
  ASSERT_EQ(tones.size(), flashes.size());
  // The tolerance is 512 samples at 44100 Hz, about 12 milliseconds and well under one frame.
  for (size_t i = 0; i < flashes.size(); ++i) EXPECT_NEAR(tones[i], flashes[i], 512.0 / 44100) << flashes[i];
  EXPECT_TRUE(fs::exists(course_.dataFolder + "screen_mobile.mp4"));
  // The preview has taken the recording's place, so it no longer exists under its own name.
  EXPECT_FALSE(fs::exists(preview_->PreviewPath("video.mp4")));

  // The course files: entries inside a cut went, later ones moved back (frame texts).
  CXmlFile p;
  ASSERT_TRUE(p.Load(platform::FromUtf8(course_.PresentationFile())));
  std::vector<std::string> slides, chapters;
  // Collects each slide as id and time. The last slide moves back by both cuts, 7 - 0.84 - 1.4 =
  // 4.76, and 0.76 × 25 gives frame 19. It also changes its id from 4 to 2.
  for (auto s : p.Document().child("presentation").child("slides").children("slide")) {
    slides.push_back(std::string(s.attribute("id").value()) + "@" + s.child_value("time"));
  }
  for (auto c : p.Document().child("presentation").child("chapters").children("chapter")) {
    chapters.push_back(c.child_value("title") + std::string("@") + c.child_value("time"));
  }
  // Slides at 1, 2 (inside the first cut), 5 (inside the second), 7 → 1, 4.76; untouched texts stay.
  EXPECT_EQ(slides, (std::vector<std::string>{"1@00:00:01", "2@00:00:04:19"}));
  EXPECT_EQ(chapters, (std::vector<std::string>{"开始@00:00:00"}));  // the one at 5 s was inside
  // The 5.76 seconds are cut down to whole seconds, not rounded up.
  EXPECT_STREQ(p.Document().child("presentation").child("properties").child_value("totaltime"), "00:00:05");
  CXmlFile m;
  ASSERT_TRUE(m.Load(platform::FromUtf8(course_.MarksFile())));
  std::vector<std::string> marks;
  for (auto k : m.Document().child("presentation").child("marks").children("mark")) marks.push_back(k.child_value("time"));
  // Worked out as for the slides: 6 - 2.24 = 3.76, which is 3 seconds and frame 19.
  EXPECT_EQ(marks, (std::vector<std::string>{"00:00:03:19"}));  // 2 s was inside, 6 s moved back
  // The pictures follow their slides: slide 2 is the one that was at 7 s.
  EXPECT_EQ(Read(root_ / "thumb/slide_1.jpg"), "picture 1");
  // Slides 2 and 3 went, so without moving the files slide 2 would show the picture of a slide
  // that no longer exists.
  EXPECT_EQ(Read(root_ / "thumb/slide_2.jpg"), "picture 4");
  // The backup is the course as it was before the first cut.
  EXPECT_TRUE(Tree(course_.BackupRoot()) == original_);
  // The fixture has no such file, so the save wrote it. It lies in the course folder above the
  // chapter, outside the part that is backed up.
  EXPECT_TRUE(fs::exists(folder_ / "imsmanifest.xml"));
}

}  // namespace
}  // namespace clipeditor
