// The start-up flow on scripted dialogs: new courses, cancels, restoring and re-timing.
#include <gtest/gtest.h>

#include "ComposerFixture.h"
#include "CourseXml.h"
#include "ProgressFiles.h"
#include "StartupFlow.h"
#include "TestFolder.h"
#include "platform/text.h"

namespace {

using namespace composer_test;
using composer::ComposerState;
using composer::StartupOutcome;

// Runs StartupFlow without windows: ScriptedDialogs answers each dialog from a field the test
// sets, and RecordingEditor notes which editor calls follow. The fixture keeps the state, the
// dialogs and the editor as members, so a test prepares them, calls Run and then reads the
// outcome, the order of the dialogs and the changed state. MakeCourse writes a course description
// to disk for the tests that load an existing course. A test that runs the flow again for a fresh
// start has to reset these members itself.
struct ScriptedDialogs : composer::StartupDialogs {
  bool restore = false;
  // 1 lets the flow go on and 2 cancels it, so by default a new course passes through the three
  // dialogs.
  int courseInfo = 1, selectLoad = 1, import = 1;
  std::vector<std::string> ran;
  std::wstring proposedName, proposedLecturer;
  bool AskRestore() override {
    ran.push_back("restore?");
    return restore;
  }
  int RunCourseInfo(ComposerState& state) override {
    ran.push_back("course info");
    // Copied at the moment the first dialog runs, so these hold what the flow had put into the
    // state beforehand, not what it holds at the end.
    proposedName = state.courseName;
    proposedLecturer = state.lecturer;
    return courseInfo;
  }
  int RunSelectLoad(ComposerState&) override {
    ran.push_back("select load");
    return selectLoad;
  }
  int RunImport(ComposerState&) override {
    ran.push_back("import");
    return import;
  }
};

// Records the calls in order, which lets a test check that the mark order is examined before
// timing starts.
struct RecordingEditor : composer::TimingEditor {
  std::vector<std::string> calls;
  void StartTiming() override { calls.push_back("start"); }
  void QuitCancelled() override { calls.push_back("quit cancelled"); }
  void CheckMarkOrder() override { calls.push_back("check order"); }
};

class StartupFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshTestFolder("startup_");
    fs::create_directories(root_ / "config");
    // The configuration folder ends in a slash because file names are appended to it directly; the
    // launch folder is set without one.
    state_.configFolder = platform::FromUtf8((root_ / "config").string()) + L"/";
    state_.launchFolder = platform::FromUtf8((root_ / "save").string());
    fs::create_directories(root_ / "save");
  }
  StartupOutcome Run() {
    // The description object and the flow are new for each run, but both work on the fixture's
    // lasting state.
    composer::CCourseXml xml(state_);
    composer::StartupFlow flow(state_, xml, dialogs_, editor_);
    return flow.Run();
  }
  // A course the composer made, with `described` slides in its description.
  fs::path MakeCourse(const std::string& name, int described) {
    const fs::path course = root_ / "save" / name;
    fs::create_directories(course / "001/data");
    ComposerState made;
    made.courseFolder = platform::FromUtf8(course.string());
    made.courseName = platform::FromUtf8(name);
    made.lecturer = L"王";
    made.remake = true;  // no package: only the description is wanted here
    for (int n = 1; n <= described; ++n) {
      composer::TimeNode node;
      node.index = n;
      node.time = L"00:00:0" + std::to_wstring(n);
      node.hasTime = true;
      made.slides.push_back(node);
    }
    composer::CCourseXml xml(made);
    // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
    // function that returns a path.
    EXPECT_TRUE(xml.Save());
    return course;
  }

  fs::path root_;
  ComposerState state_;
  ScriptedDialogs dialogs_;
  RecordingEditor editor_;
};

TEST_F(StartupFlowTest, ANewCourseRunsTheThreeDialogsWithTheConsolesProposal) {
  Touch(root_ / "config/vorekproconfig.xml",
        "<config><course><SingCourse><CourseName>数学</CourseName><TeacherName>李</TeacherName>"
        "</SingCourse></course></config>");
  EXPECT_EQ(Run(), StartupOutcome::Timing);
  EXPECT_EQ(dialogs_.ran, (std::vector<std::string>{"course info", "select load", "import"}));
  EXPECT_EQ(dialogs_.proposedName, L"数学");
  EXPECT_EQ(dialogs_.proposedLecturer, L"李");
  EXPECT_EQ(editor_.calls, (std::vector<std::string>{"start"}));
}

TEST_F(StartupFlowTest, AnyCancelledDialogQuitsThroughTheEditor) {
  struct Case {
    // The first three numbers are the dialogs' answers and the last is how many dialogs get to
    // run. In {1, 2, 1, 2} the second dialog cancels, so the import is never reached.
    int courseInfo, selectLoad, import;
    std::size_t dialogsRun;
  } cases[] = {{2, 1, 1, 1}, {1, 2, 1, 2}, {1, 1, 2, 3}};
  for (const Case& c : cases) {
    // Clears the previous case's answers and recorded names; otherwise the counts would add up
    // over the cases.
    dialogs_ = {};
    editor_ = {};
    dialogs_.courseInfo = c.courseInfo;
    dialogs_.selectLoad = c.selectLoad;
    dialogs_.import = c.import;
    EXPECT_EQ(Run(), StartupOutcome::Cancelled);
    EXPECT_EQ(dialogs_.ran.size(), c.dialogsRun);
    EXPECT_EQ(editor_.calls, (std::vector<std::string>{"quit cancelled"}));
  }
  EXPECT_EQ(dialogs_.proposedName, L"");  // no configuration file
}

TEST_F(StartupFlowTest, RetimingLoadsTheCourseAndAddsTheSlidesTheProgressFileCounts) {
  const fs::path course = MakeCourse("Maths", 10);
  const std::wstring folder = platform::FromUtf8(course.string());
  // The description holds 10 slides and the progress file a total of 12, so the flow has to add
  // slides 11 and 12.
  ASSERT_TRUE(composer::WriteProgressFile(folder, 10, 12));
  // The slash at the end must be gone from the course folder later, or the paths built from it
  // would contain two.
  state_.launchFolder = folder + L"/";
  state_.remake = true;
  EXPECT_EQ(Run(), StartupOutcome::Timing);
  EXPECT_TRUE(dialogs_.ran.empty());
  EXPECT_EQ(editor_.calls, (std::vector<std::string>{"check order", "start"}));
  EXPECT_EQ(state_.courseFolder, folder);
  EXPECT_EQ(state_.courseName, L"Maths");
  EXPECT_EQ(state_.videoPath, folder + L"/001/data/video.mp4");
  EXPECT_EQ(state_.lecturer, L"王");
  ASSERT_EQ(state_.slides.size(), 12u);
  EXPECT_EQ(state_.slides[10].index, 11);
  // An added slide gets its paths from its number alone: the last element, at position 11, is
  // slide 12 and so slide_12.jpg.
  EXPECT_EQ(state_.slides[11].picture, folder + L"/001/images/slide_12.jpg");
  EXPECT_EQ(state_.slides[11].thumbnail, folder + L"/001/thumb/thumb_12.jpg");
  EXPECT_FALSE(state_.slides[11].hasTime);
  // The progress file has been used up once its count is in the slides.
  EXPECT_FALSE(fs::exists(course / "001/data/CourseNodeInfo.xml"));
}

TEST_F(StartupFlowTest, AnUnsavedMarkerIsOfferedAndWinsOverTheCommandLine) {
  const fs::path course = MakeCourse("Restored", 3);
  const std::wstring folder = platform::FromUtf8(course.string());
  // The launch folder still asks for a new course, so loading this one shows that the marker takes
  // precedence. Its true flag comes back as restoredNewCourse.
  ASSERT_TRUE(composer::WriteUnsavedMarker(state_.configFolder, {folder, true}));
  dialogs_.restore = true;
  EXPECT_EQ(Run(), StartupOutcome::Timing);
  EXPECT_EQ(dialogs_.ran, (std::vector<std::string>{"restore?"}));
  EXPECT_TRUE(state_.remake);
  EXPECT_TRUE(state_.restoredNewCourse);
  EXPECT_EQ(state_.courseFolder, folder);
  EXPECT_EQ(state_.slides.size(), 3u);
  // "放弃": the command line's new course, and the marker stays for the editor to remove.
  const std::wstring config = state_.configFolder;
  // Resetting the state also clears the configuration folder, hence the copy taken before it.
  // Without that folder the second run could not find the marker.
  state_ = {};
  state_.configFolder = config;
  state_.launchFolder = platform::FromUtf8((root_ / "save").string());
  dialogs_ = {};
  editor_ = {};
  EXPECT_EQ(Run(), StartupOutcome::Timing);
  // The restore question appears again because the first run left the marker in place; the default
  // answer is now no.
  EXPECT_EQ(dialogs_.ran, (std::vector<std::string>{"restore?", "course info", "select load", "import"}));
  EXPECT_TRUE(fs::exists(root_ / "config/DeckComposer.Unsave"));
}

}  // namespace
