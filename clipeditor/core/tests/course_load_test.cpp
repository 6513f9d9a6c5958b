/*
 * Writes small course folders to disk, loads them through LoadCourse and checks the load mode,
 * slide count, names and errors that come back. WriteCourse supplies the description, and each
 * case gets a numbered folder of its own, so no result carries over. The button test needs no
 * disk: it drives a CommandManager with mark commands and compares EditButtonStates before and
 * after an undo.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Commands.h"
#include "CourseLoad.h"
#include "TestFolder.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace clipeditor {
namespace {

// The recordings are just named here, not created, so a load that succeeds has not depended on
// them. The title stays empty, which makes the caption fall back to the course folder.
void WriteCourse(const fs::path& data, const std::string& video, const std::string& screen) {
  fs::create_directories(data);
  std::ofstream(data / "tavixPresentation.xml")
      << "<presentation><properties><title><![CDATA[]]></title><video><![CDATA[" << video
      << "]]></video><screen><![CDATA[" << screen << "]]></screen></properties>"
      << "<slides><slide id=\"1\"><title>a</title><time>00:00:01</time></slide></slides></presentation>";
}

TEST(CourseLoad, TheLoadModeFollowsTheRecordingsNamed) {
  const fs::path dir = FreshTestFolder("load_");
  struct Case {
    const char* video;
    const char* screen;
    int mode;
    size_t slides;
  };
  // The description holds one slide each time, yet the count is 0 in modes 1 and 2, where a single
  // recording is named.
  const Case cases[] = {
      {"data/video.mp4", "data/screen.mp4", 0, 1}, {"data/video.mp4", "", 1, 0}, {"", "data/screen.mp4", 2, 0},
      {"", "", 0, 1},  // neither named: as both
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path root = dir / "课程" / ("00" + std::to_string(n++));
    WriteCourse(root / "data", c.video, c.screen);
    CScaleShowInfo scale;
    COperaXML presentation(scale), marks(scale);
    LoadedCourse course;
    std::string error;
    ASSERT_TRUE(LoadCourse(root.string() + "/data/", course, presentation, marks, error)) << error;
    EXPECT_EQ(course.loadMode, c.mode) << c.video << "|" << c.screen;
    EXPECT_EQ(presentation.Thumbs().size(), c.slides);
    EXPECT_EQ(course.courseName, L"课程");
    EXPECT_EQ(course.caption, platform::FromUtf8((dir / "课程").string()));  // no title: the course folder
  }
  CScaleShowInfo scale;
  COperaXML presentation(scale), marks(scale);
  LoadedCourse course;
  std::string error;
  EXPECT_FALSE(LoadCourse((dir / "课程/000/").string(), course, presentation, marks, error));
  EXPECT_FALSE(error.empty());
  // Replaces the description of the first case, so the folder is right and the XML alone is
  // broken.
  std::ofstream(dir / "课程/000/data/tavixPresentation.xml") << "<broken";
  EXPECT_FALSE(LoadCourse((dir / "课程/000/data/").string(), course, presentation, marks, error));
}

TEST(CourseLoad, EditButtonsFollowTheLengthAreasAndHistory) {
  CScaleShowInfo scale;
  TimeLineModel timeline;
  timeline.SetDuration(20);
  CommandManager history;
  // The first flag turns on between 9.96 and 10 seconds, so 10 itself is long enough.
  EXPECT_EQ(EditButtonStates(9.96, timeline, history), (EditButtons{false, false, false, false}));
  EXPECT_EQ(EditButtonStates(10, timeline, history), (EditButtons{true, false, false, false}));
  COperaXML presentation(scale), marks(scale);
  CutMemOpera map;
  struct NoPreview : ICutPreview {
    bool Make(const CutMemOpera&) override { return true; }
    void DeletePreviews() override {}
  } preview;
  EditContext context{timeline, presentation, marks, map, preview, scale};
  // Two marks enclose an area from 2 to 4. Undoing one leaves no area, so the second flag goes off
  // while the fourth goes on, as there is now something to redo.
  history.AddCommand(MarkCommand(context, 2));
  history.AddCommand(MarkCommand(context, 4));
  EXPECT_EQ(EditButtonStates(20, timeline, history), (EditButtons{true, true, true, false}));
  history.Undo();
  EXPECT_EQ(EditButtonStates(20, timeline, history), (EditButtons{true, false, true, true}));
}

}  // namespace
}  // namespace clipeditor
