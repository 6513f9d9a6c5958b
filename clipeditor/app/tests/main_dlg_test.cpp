// The main window on real players under the X server: which panels a course shows, the chapter
// buttons, the accelerators (not while an edit field has the focus) and the close question.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "MainDlg.h"
#include "MediaFixture.h"
#include "MsgDlg.h"
#include "MyListCtrl.h"
#include "RegisterReelCutterControls.h"
#include "TimeLine.h"
#include "TestFolder.h"
#include "clipeditor_names.h"
#include "platform/player/vlc.h"
#include "platform/text.h"
#include "platform/ui/application.h"
#include "platform/ui/tabctrl.h"
#include "platform/ui/named_ids.h"
#include "platform/x11/xlib_threads.h"

namespace {

namespace fs = std::filesystem;

// The recordings of every course here, made once.
const fs::path& Recordings() {
  // The static's initialiser runs at the first call only; later courses copy the finished files.
  // TMPDIR must be set, since a path cannot be built from a null pointer.
  static const fs::path folder = [] {
    const fs::path f = fs::path(std::getenv("TMPDIR")) / "main_dlg_recordings";
    fs::create_directories(f);
    // The 3 seconds are the length the duration check below expects, and leave room for the play
    // position at 1 second.
    EXPECT_EQ(mediafixture::MakeCourseRecordings(f.string(), 3), "");
    return f;
  }();
  return folder;
}

// One application, its resources and the player serve the whole suite, while each test opens its
// own windows through Open. Questions the program asks are answered by the hook, so no test waits
// for a person.
class MainDlgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps references to argc and argv for its whole life, so they have to outlast
    // this function.
    static int argc = 1;
    static char name[] = "clipeditor_main_dlg";
    static char* argv[] = {name, nullptr};
    // A repeated run in the same process sets the suite up again; the application, controls and
    // player are then already there.
    if (QApplication::instance()) return;
    // Has to come before QApplication, which makes the first Xlib calls.
    platform::EnableXlibThreads();
    new QApplication(argc, argv);
    platform::ui::SetupApplication();
    platform::ui::SetNamedIds(R::kNamedIds);
    ASSERT_TRUE(platform::ui::LoadProgramResources(":/ReelCutter"));
    RegisterReelCutterControls();
    std::string error;
    ASSERT_TRUE(platform::player::StartVlc("--aout=dummy", &error)) << error;
  }
  void SetUp() override {
    // `answer_` is read when the question comes, so a test may change it after its window is open.
    SetMessageHook([this](const MessageRequest& request) {
      asked_.push_back(platform::ToUtf8(request.text));
      return answer_;
    });
  }
  // The hook holds `this`, so it must not outlive the fixture.
  void TearDown() override { SetMessageHook({}); }

  // A course with `chapters` ("<chapter>…</chapter>" entries) and the recordings of `video`,
  // `screen`; the window on it, shown.
  std::unique_ptr<CMainDlg> Open(const std::string& chapters, bool video = true, bool screen = true) {
    const fs::path data = FreshTestFolder("main_dlg_") / "课程/001/data";
    fs::create_directories(data);
    if (video) fs::copy(Recordings() / "video.mp4", data / "video.mp4");
    if (screen) fs::copy(Recordings() / "screen.mp4", data / "screen.mp4");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Load reads it. The one slide at 1 second is the node the time line test moves.
    std::ofstream(data / "tavixPresentation.xml")
        << "<presentation><properties><title>课</title><video>" << (video ? "data/video.mp4" : "")
        << "</video><screen>" << (screen ? "data/screen.mp4" : "") << "</screen></properties>"
        << "<slides><slide id=\"1\"><title>一</title><time>00:00:01</time></slide></slides><chapters>" << chapters
        << "</chapters></presentation>";
    auto window = std::make_unique<CMainDlg>(clipeditor::DefaultSessionSettings("/nowhere", "ffmpeg"));
    std::string error;
    EXPECT_TRUE(window->Load(data.string() + "/", error)) << error;
    EXPECT_TRUE(window->Create());
    window->show();
    window->activateWindow();
    // Keyboard focus takes effect only in an active window, so the key tests depend on this wait.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
  }
  // Asks whether the element would show if the window did, so hidden parents count but the
  // window's own state does not. An unknown name also gives false: a misspelt one looks like a
  // hidden element.
  static bool Shown(CMainDlg& window, const char* name) {
    platform::ui::Element* e = window.FindChildByName(name);
    return e && e->isVisibleTo(&window);
  }
  static std::vector<bool> Panels(CMainDlg& window) {
    std::vector<bool> shown;
    for (const char* name : {"leftwindow", "wtabctrl", "thumb_list_ctrl_single", "addChapterBtn", "chapterCloseBtn"})
      shown.push_back(Shown(window, name));
    return shown;
  }
  // A failed ASSERT leaves only this helper; the calling test runs on.
  static void Click(CMainDlg& window, const char* name) {
    platform::ui::Element* e = window.FindChildByName(name);
    ASSERT_NE(e, nullptr) << name;
    QTest::mouseClick(e, Qt::LeftButton);
  }

  std::vector<std::string> asked_;
  int answer_ = 2;
};

TEST_F(MainDlgTest, PanelsFollowTheCourseAndTheChapterButtons) {
  // By PanelsFor(true, false, 0): left window and tabs on, single list, add and close buttons off.
  // The flags come in the order of the names in Panels.
  auto chapters = Open("<chapter id=\"1\"><time>00:00:00</time><title>开始</title></chapter>");
  EXPECT_EQ(Panels(*chapters), (std::vector<bool>{true, true, false, false, false}));

  auto none = Open("");
  EXPECT_EQ(Panels(*none), (std::vector<bool>{true, false, true, true, false}));
  // The opened tabs make `tabbed` true without chapters, the one case in which the close button
  // shows; closing them brings back the first layout.
  Click(*none, "addChapterBtn");
  EXPECT_EQ(Panels(*none), (std::vector<bool>{true, true, false, false, true}));
  Click(*none, "chapterCloseBtn");
  EXPECT_EQ(Panels(*none), (std::vector<bool>{true, false, true, true, false}));

  // Without a screen recording the whole left panel goes, and the duration comes from the camera
  // file alone.
  auto videoOnly = Open("", true, false);
  EXPECT_FALSE(Shown(*videoOnly, "leftwindow"));
  EXPECT_DOUBLE_EQ(videoOnly->Session().Duration(), 3);
}

TEST_F(MainDlgTest, TheZoomButtonsStopAtTheFirstAndLastLevels) {
  auto window = Open("");
  auto enabled = [&] {
    return std::pair{window->FindChildByName("btn_zoomin")->isEnabled(), window->FindChildByName("btn_zoomout")->isEnabled()};
  };
  EXPECT_EQ(enabled(), std::pair(true, false)) << "whole seconds at the start";
  // Three clicks go from level 0 to level 3, the last one; a single click back lands on level 2,
  // where both directions are open.
  for (int level = 1; level <= 3; ++level) Click(*window, "btn_zoomin");
  EXPECT_EQ(enabled(), std::pair(false, true)) << "frames at level 3";
  Click(*window, "btn_zoomout");
  EXPECT_EQ(enabled(), std::pair(true, true));
}

TEST_F(MainDlgTest, CtrlZAndSpaceActOnlyWhileNoEditHasTheFocus) {
  auto window = Open("");
  window->Session().TimeLine().SetPlayPosition(1);
  window->OnMark();
  // The index names the last edit in force: 0 after the first mark, -1 once it is undone.
  ASSERT_EQ(window->Session().History().Index(), 0);

  auto* edit = window->FindChildByName("ChaperEdit");
  ASSERT_NE(edit, nullptr);
  // The named element wraps the real input field, and it is that inner field that must have the
  // focus.
  QLineEdit* line = edit->findChild<QLineEdit*>();
  ASSERT_NE(line, nullptr);
  // Shown first, because a hidden widget cannot take the focus.
  edit->show();
  line->setFocus();
  // Sent to the window rather than to the field, so Qt routes the key by focus as it does for real
  // typing.
  QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(window->windowHandle(), Qt::Key_Space);
  EXPECT_EQ(window->Session().History().Index(), 0) << "typing in the edit undoes nothing";
  EXPECT_FALSE(Shown(*window, "btn_pause")) << "nor plays";

  // The same keys now reach a widget that is no edit: undo goes from 0 to -1, redo back to 0, and
  // Space toggles between playing and paused.
  edit->hide();
  window->FindChildByName("Timeline")->setFocus();
  QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(window->Session().History().Index(), -1);
  QTest::keyClick(window->windowHandle(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(window->Session().History().Index(), 0);
  QTest::keyClick(window->windowHandle(), Qt::Key_Space);
  EXPECT_TRUE(Shown(*window, "btn_pause"));
  QTest::keyClick(window->windowHandle(), Qt::Key_Space);
  EXPECT_TRUE(Shown(*window, "btn_play"));
}

TEST_F(MainDlgTest, AChangeOnTheTimeLineShowsTheListPageThatHoldsIt) {
  auto window = Open("<chapter id=\"1\"><time>00:00:00</time><title>开始</title></chapter>");
  auto* tabs = window->FindChildByName2<platform::ui::TabCtrl>("wtabctrl");
  auto* timeline = window->FindChildByName2<clipeditor::CTimeLine>("Timeline");
  ASSERT_TRUE(tabs && timeline);
  // node: the thumbnail or chapter node to click on the time line; then Right moves it one second.
  const auto nudge = [&](bool thumb) {
    // Read anew for each nudge, so the click uses the nodes' current places.
    const clipeditor::TimeLineLayout layout = timeline->Interaction()->Layout();
    const std::vector<clipeditor::NodeMark>& nodes = thumb ? layout.thumbs : layout.chapters;
    ASSERT_FALSE(nodes.empty());
    const clipeditor::TlRect r = nodes.front().rect;
    // The centre of the node, turned from time line into window coordinates because the mouse
    // events go to the window.
    const QPoint at = timeline->mapTo(window.get(), QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    QTest::mouseMove(window->windowHandle(), at);  // the hover picks the node
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
    QTest::keyClick(window->windowHandle(), Qt::Key_Right);
  };
  // Starts on the page that does not hold the thumbnails, so the switch to page 1 proves
  // something; the chapter nudge then has to switch back.
  tabs->SetCurSel(0);
  nudge(true);
  EXPECT_EQ(window->Session().Presentation().Thumbs().at(0).timeText, L"00:00:02");
  EXPECT_EQ(tabs->GetCurSel(), 1) << "the thumbnails' page";
  nudge(false);
  EXPECT_EQ(window->Session().Presentation().Chapters().at(0).timeText, L"00:00:01");
  EXPECT_EQ(tabs->GetCurSel(), 0) << "the chapters' page";
}

TEST_F(MainDlgTest, ARenamedChapterStaysSelectedAndClosingThenAsks) {
  auto window = Open("<chapter id=\"1\"><time>00:00:00</time><title>开始</title></chapter>");
  auto* chapters = window->FindChildByName2<SMyListCtrl>("chapter_list_ctrl");
  ASSERT_NE(chapters, nullptr);
  // The play head stands at 0, where the only chapter begins.
  EXPECT_EQ(chapters->GetSelectedItem(), 0);
  // The rename goes through the session, not the list control, so the checks show that the window
  // refreshes its rows and selects again.
  ASSERT_TRUE(window->Session().Lists().RenameChapter(window->Session().Lists().ChapterRows()[0], L"新"));
  EXPECT_EQ(chapters->Rows().at(0).title, L"新");
  EXPECT_EQ(chapters->GetSelectedItem(), 0) << "the row at the play head";
  answer_ = 2;
  // The rename is the unsaved change that makes closing ask, exactly once; with answer 2 the
  // window stays open.
  Click(*window, "btn_close");
  EXPECT_EQ(asked_, std::vector<std::string>{"您有未保存操作，是否继续关闭?"});
  EXPECT_TRUE(window->isVisible());
}

}  // namespace
