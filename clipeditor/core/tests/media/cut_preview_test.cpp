// Previews cut by the real avcut from recordings in the recorder's format, and the runs that must
// change nothing: a tool that fails, writes the wrong length, hangs or is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "CutPreview.h"
#include "MediaFixture.h"
#include "TestFolder.h"
#include "media/MediaCheck.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace clipeditor {
namespace {

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Each test gets freshly made recordings of 4 seconds and a map of the same length. The previews
// are written beside the recordings in data_, so a test can look for leftovers there.
class CutPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = FreshTestFolder("preview_");
    data_ = folder_.string() + "/data/";
    fs::create_directories(data_);
    // The fixture returns an error text, and an empty one means success.
    ASSERT_EQ(mediafixture::MakeCourseRecordings(data_, 4), "");
    map_.Init(4);
  }

  // The tool's settings want the folder two levels above the program file. The mode chooses which
  // recordings are cut; 0 takes both.
  CutToolSettings Settings(int mode = 0) const {
    return DefaultCutTool(fs::path(platform::ProgramPath("avcut/avcut")).parent_path().parent_path().string(), data_, mode);
  }

  // A stand-in for the tool: a shell script.
  std::string Stub(const std::string& name, const std::string& body) const {
    const fs::path path = folder_ / name;
    // The stream is a temporary, so the script is written out and closed by the end of this
    // statement, before it is made executable and run.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  fs::path folder_;
  std::string data_;
  CutMemOpera map_;
};

TEST_F(CutPreviewTest, PreviewsHoldTheKeptRunsAndStartFast) {
  AvcutPreview preview(Settings());
  // Removes 1.52 to 2.36, so 4 seconds become 3.16. The checks below allow one frame of 0.04
  // seconds either way.
  map_.CutRange(1.52, 0.84);
  ASSERT_TRUE(preview.Make(map_)) << preview.LastError();
  for (const char* name : {"video.mp4", "screen.mp4"}) {
    const MediaCheck check = CheckMedia(preview.PreviewPath(name));
    ASSERT_TRUE(check.opened) << name;
    EXPECT_NEAR(check.video.durationSeconds, 3.16, 0.04) << name;
    EXPECT_EQ(check.video.decodeErrors, 0) << name;
    const auto& atoms = check.topLevelAtoms;
    // The index (moov) has to lie before the picture data (mdat) for playback to start before the
    // whole file is read. A file without an index fails too, because the search then gives the end
    // of the list.
    const auto moov = std::find(atoms.begin(), atoms.end(), "moov"), mdat = std::find(atoms.begin(), atoms.end(), "mdat");
    EXPECT_TRUE(moov < mdat) << name << ": the index comes first";
    // The tool's output first goes to a file ending in ".cut", and none may remain after success.
    EXPECT_FALSE(fs::exists(preview.PreviewPath(name) + ".cut"));
  }
  // A second cut maps through the first and replaces both previews.
  map_.CutRange(0, 1);
  // The new second is taken off the edited length: 3.16 becomes 2.16. The previews must again be
  // cut from the recordings, with both ranges left out.
  ASSERT_TRUE(preview.Make(map_)) << preview.LastError();
  EXPECT_NEAR(CheckMedia(preview.PreviewPath("video.mp4")).video.durationSeconds, 2.16, 0.04);
}

TEST_F(CutPreviewTest, RecordingsOfUnequalLengthsEachKeepTheirOwnLength) {
  // The screen recorder starts later and stops on a 5 fps picture: its file is shorter or longer.
  struct Case {
    double camera, screen;
  };
  // In the first case the camera runs 0.2 seconds past the map, in the second it ends 0.16 seconds
  // before the map does. Both files must lose exactly the 0.84 seconds of the cut.
  for (const Case& c : {Case{4, 3.8}, Case{3.84, 4}}) {
    SCOPED_TRACE(std::to_string(c.camera) + " s and " + std::to_string(c.screen) + " s");
    mediafixture::ClipSpec camera;
    camera.seconds = c.camera;
    mediafixture::ClipSpec screen = camera;
    screen.seconds = c.screen;
    screen.fps = 5;
    screen.sound = false;
    screen.videoOptions = mediafixture::ClipSpec::RecorderScreen();
    ASSERT_EQ(mediafixture::MakeClip(data_ + "video.mp4", camera), "");
    ASSERT_EQ(mediafixture::MakeClip(data_ + "screen.mp4", screen), "");
    CutMemOpera map;
    map.Init(VideoSeconds(data_ + "screen.mp4"));  // the editor edits the screen's length
    map.CutRange(1.52, 0.84);
    AvcutPreview preview(Settings());
    ASSERT_TRUE(preview.Make(map)) << preview.LastError();
    for (const auto& [name, length] : {std::pair{"video.mp4", c.camera}, std::pair{"screen.mp4", c.screen}}) {
      // For the first case this is 3.16 for the camera and 2.96 for the screen.
      const double kept = length - 0.84;
      // The map's own sum has to be exact, whereas the file can end up to one frame away, since a
      // picture cannot be split.
      EXPECT_NEAR(map.KeptSecondsOf(VideoSeconds(data_ + name)), kept, 1e-6) << name;
      EXPECT_NEAR(CheckMedia(preview.PreviewPath(name)).video.durationSeconds, kept, 0.04 + 1e-6) << name;
    }
  }
}

TEST_F(CutPreviewTest, AFailedRunChangesNothing) {
  map_.CutRange(1.52, 0.84);
  // Good previews have to exist first, so that a failed run has something it could damage.
  ASSERT_TRUE(AvcutPreview(Settings()).Make(map_));
  const std::map<std::string, std::string> before = {
      {"video.mp4", Contents(data_ + "showvideo.mp4")}, {"screen.mp4", Contents(data_ + "showscreen.mp4")}};
  // The previews on disk no longer match the map, so each run below has real work to do and cannot
  // pass by leaving them as they are.
  map_.CutRange(0, 1);
  // Copies the input to the output and ends with success. Only a check of the resulting length can
  // find this out.
  const std::string copy =
      "while [ $# -gt 0 ]; do case $1 in -i) in=$2; shift;; -o) out=$2; shift;; esac; shift; done; cp \"$in\" \"$out\"";
  struct Case {
    const char* what;
    std::string program;
  };
  // "exec" makes the sleep take the shell's place, so stopping the started process stops the sleep
  // as well.
  const Case cases[] = {
      {"exit code 2", Stub("fails", "exit 2")},
      {"the wrong length", Stub("copies", copy)},
      {"hangs", Stub("hangs", "exec sleep 30")},
      {"missing", (folder_ / "none").string()},
  };
  CutToolSettings noBackup = Settings();
  noBackup.beforeCut = [] { return false; };
  EXPECT_FALSE(AvcutPreview(noBackup).Make(map_)) << "a backup that cannot be made stops the cut";
  for (const Case& c : cases) {
    CutToolSettings s = Settings();
    s.program = c.program;
    // With nothing added per second of video, the limit is half a second. The sleep lasts 30
    // seconds, so finishing within 10 proves that the tool was stopped and not waited for.
    s.baseLimit = 500ms;
    s.limitPerSecond = 0;
    AvcutPreview preview(s);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(preview.Make(map_)) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.what;
    EXPECT_FALSE(preview.LastError().empty()) << c.what;
    for (const auto& [name, contents] : before) {
      // Compared inside EXPECT_TRUE, so a mismatch does not print whole video files.
      EXPECT_TRUE(Contents(preview.PreviewPath(name)) == contents) << c.what << ": " << name;
      EXPECT_FALSE(fs::exists(preview.PreviewPath(name) + ".cut")) << c.what;
    }
  }
}

TEST_F(CutPreviewTest, EveryFrameKeptPlaysTheRecordings) {
  AvcutPreview preview(Settings());
  const CutState_MemOpera whole = map_.Capture();
  map_.CutRange(1, 1);
  ASSERT_TRUE(preview.Make(map_));
  // With the full map back, Make succeeds by removing the previews, and the recordings themselves
  // are played.
  map_.Restore(whole);
  ASSERT_TRUE(preview.Make(map_));
  EXPECT_FALSE(fs::exists(preview.PreviewPath("video.mp4")));
  EXPECT_FALSE(fs::exists(preview.PreviewPath("screen.mp4")));
  // The map of 4 seconds has 101 frames, and 101 / 25 = 4.04 covers the last one too.
  map_.CutRange(0, 4.04);
  EXPECT_FALSE(preview.Make(map_));  // nothing kept
}

TEST_F(CutPreviewTest, ALoadModeCutsOnlyItsRecordings) {
  // Mode 2 is the screen alone, so no camera preview may appear although video.mp4 is there.
  AvcutPreview preview(Settings(2));
  map_.CutRange(2, 1);
  ASSERT_TRUE(preview.Make(map_)) << preview.LastError();
  EXPECT_TRUE(fs::exists(preview.PreviewPath("screen.mp4")));
  EXPECT_FALSE(fs::exists(preview.PreviewPath("video.mp4")));
}

}  // namespace
}  // namespace clipeditor

namespace clipeditor {
namespace {

TEST(QtFastStart, NamesMustBeGivenAndDiffer) {
  const fs::path dir = FreshTestFolder("qtfaststart_");
  mediafixture::ClipSpec clip;
  clip.seconds = 1;
  ASSERT_EQ(mediafixture::MakeClip((dir / "a.mp4").string(), clip), "");
  const std::string a = (dir / "a.mp4").string();
  EXPECT_EQ(QtFastStart("", a), -1);
  EXPECT_EQ(QtFastStart(a, ""), -1);
  EXPECT_EQ(QtFastStart(a, a), -1);
  // The output name comes first. A result of 0 means there was nothing to move, and no output file
  // is written.
  EXPECT_EQ(QtFastStart((dir / "b.mp4").string(), a), 0);  // already fast start
  EXPECT_FALSE(fs::exists(dir / "b.mp4"));
}

}  // namespace
}  // namespace clipeditor
