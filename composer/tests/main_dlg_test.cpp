// The timing window under the test's X server with libvlc: a 4-slide course on a 10 s clip is
// played, its slides marked with Enter and space, the too-early warning given once, and the
// finish saves rising times and quits. A screenshot of the window goes to the test folder.
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "ComposerApplication.h"

#include "ComposerFixture.h"
#include "CourseXml.h"
#include "MainDlg.h"
#include "MsgDlg.h"
#include "ProgressFiles.h"
#include "RegisterComposerControls.h"
#include "TestFolder.h"
#include "ThumbStrip.h"
#include "TimeEditCtrl.h"
#include "VideoPlayer.h"
#include "composer_names.h"
#include "course/TimeTexts.h"
#include "platform/player/vlc.h"
#include "platform/text.h"
#include "platform/ui/application.h"
#include "platform/ui/named_ids.h"
#include "platform/x11/xlib_threads.h"

namespace {

using namespace composer_test;

// Drives the real timing window and reads the results from its child controls, the shared course
// state and the saved files. The suite set-up starts libvlc and the application once, and all
// tests use that one film core. Each test then gets a fresh folder, clip and state_, which the
// course XML and the window take at construction. A test calls CreateHidden, then StartTiming, and
// after that acts through key presses or bus messages. Message boxes are caught by a hook, so
// their texts collect in boxes_ and no test waits for an answer.
class MainDlgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X server";
    // Xlib's thread support has to be on before other Xlib use, so this comes before libvlc and
    // the application start.
    ASSERT_TRUE(platform::EnableXlibThreads());
    std::string error;
    // The dummy audio output lets the clip play on a machine without a sound device.
    ASSERT_TRUE(platform::player::StartVlc("--no-video-title-show --aout=dummy", &error)) << error;
    // The application receives a reference to the core, so ownership is released here and the core
    // lives until the process ends.
    core_ = platform::player::MakeVlcFilmCore().release();
    composer_test::StartComposerApplication(*core_);
  }

  void SetUp() override {
    ASSERT_TRUE(platform::ui::LoadProgramResources(":/DeckComposer"));
    root_ = FreshTestFolder("main_dlg_");
    const fs::path course = root_ / "课件" / "Maths";
    // The tests skip the step that makes a course folder from the templates, so the folder that
    // Finish writes into is made by hand.
    fs::create_directories(course / "001/data");
    fs::create_directories(root_ / "config");
    MakeClip(root_ / "lecture.mp4", kH264Aac, 10);
    const fs::path deck = MakeDeck(root_ / "幻灯片", 4, 320, 240);  // a Chinese folder as a teacher has
    // The program folder of the build, where the frames and fixed pictures are drawn.
    const char* program = std::getenv("TAVIX_PROGRAM_DIR");
    ASSERT_NE(program, nullptr);
    state_.programFolder = platform::FromUtf8(program);
    state_.configFolder = platform::FromUtf8((root_ / "config").string()) + L"/";
    state_.courseFolder = platform::FromUtf8(course.string());
    state_.courseName = L"Maths";
    state_.lecturer = L"王";
    state_.videoPath = platform::FromUtf8((root_ / "lecture.mp4").string());
    // Set by hand for the same reason: the state must look as if this run had made the folder.
    state_.madeCourseFolder = true;
    for (int n = 1; n <= 4; ++n) {
      composer::TimeNode node;
      node.index = n;
      node.picture = platform::FromUtf8((deck / ("slide_" + std::to_string(n) + ".png")).string());
      node.thumbnail = node.picture;
      node.file = L"images/slide_" + std::to_wstring(n) + L".jpg";
      node.thumb = L"thumb/thumb_" + std::to_wstring(n) + L".jpg";
      // Slide 1 starts at zero and the others are unmarked. The text and hasTime have to agree, so
      // both depend on the same condition.
      node.time = n == 1 ? L"00:00:00" : L"";
      node.hasTime = n == 1;
      state_.slides.push_back(node);
    }
    // Answers each box with OK at once; a real modal box would stop the test. The hook captures
    // this fixture.
    SetMsgDlgHook([this](const MsgDlgRequest& r) {
      boxes_.push_back(platform::ToUtf8(r.content));
      return platform::ui::IDOK;
    });
  }
  // The hook points at the fixture, so it must be gone before the fixture is destroyed.
  void TearDown() override { SetMsgDlgHook({}); }

  // The key goes to the native window handle and not to a chosen widget, so Qt routes it by focus
  // as it does a real key press.
  static void Press(QWidget* window, Qt::Key key) {
    QTest::keyClick(window->windowHandle(), key);
  }
  // Waits until the player's position reaches `seconds`.
  static bool Reach(std::int64_t seconds, const SVideoPlayer& player) {
    QElapsedTimer waited;
    waited.start();
    while (player.GetPosition() < seconds) {
      // The limit is longer than the 10 s clip, so a player that stands still ends the wait with
      // false instead of hanging the test.
      if (waited.elapsed() > 15000) return false;
      // qWait keeps the event loop running, so the window goes on working while the test waits.
      QTest::qWait(20);
    }
    return true;
  }

  static platform::player::FilmCore* core_;
  fs::path root_;
  composer::ComposerState state_;
  std::vector<std::string> boxes_;
};

platform::player::FilmCore* MainDlgTest::core_ = nullptr;

TEST_F(MainDlgTest, PlayMarkThreeSlidesWithTheKeysAndFinish) {
  composer::CCourseXml courseXml(state_);
  CMainDlg window(state_, courseXml);
  ASSERT_TRUE(window.CreateHidden());
  EXPECT_FALSE(window.isVisible());
  window.StartTiming();
  window.move(0, 0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(boxes_, std::vector<std::string>{});  // the video opened
  // The marker exists while the timing is unsaved; the end of this test checks that Finish has
  // removed it.
  EXPECT_TRUE(composer::ReadUnsavedMarker(state_.configFolder).has_value());
  auto* player = window.FindChildByName2<SVideoPlayer>("video_wnd");
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->GetDuration(), 10);
  EXPECT_EQ(window.FindChildByName("total_time_text")->GetWindowText(), "00:00:10");
  EXPECT_EQ(window.FindChildByName("curr_all_page")->GetWindowText(), "1/4");

  // Enter at 0 s: not after slide 1's time, so the warning, and nothing marked.
  Press(&window, Qt::Key_Return);
  EXPECT_EQ(boxes_, std::vector<std::string>{"打点时间要大于前一项的时间。"});
  // Current counts from 0 while the page text counts from 1, so index 0 is shown as 1/4.
  EXPECT_EQ(window.Model().Current(), 0);

  Press(&window, Qt::Key_Space);
  ASSERT_TRUE(player->IsPlaying());
  EXPECT_FALSE(window.FindChildByName("btn_play")->isVisible());
  // Each Enter gives the position to the slide after the current one and moves on to it. Slide 1
  // keeps its zero, so three presses time slides 2 to 4 and leave Current at 3.
  for (std::int64_t at : {2, 4, 6}) {
    ASSERT_TRUE(Reach(at, *player)) << at;
    Press(&window, Qt::Key_Return);
  }
  EXPECT_EQ(window.Model().Current(), 3);
  EXPECT_EQ(window.FindChildByName("curr_all_page")->GetWindowText(), "4/4");
  EXPECT_NE(window.FindChildByName("current_time_text")->GetWindowText(), "00:00:00");

  const QImage shot = window.grab().toImage();
  EXPECT_TRUE(shot.save(QString::fromStdString((root_ / "main_dlg.png").string())));

  Press(&window, Qt::Key_Space);
  EXPECT_FALSE(player->IsPlaying());

  std::vector<std::int64_t> times;
  for (const composer::TimeNode& node : state_.slides) times.push_back(ParseTimeText(node.time));
  ASSERT_EQ(times.size(), 4u);
  for (int n = 1; n < 4; ++n) {
    EXPECT_GT(times[n], times[n - 1]) << n;
    // The wait polls in steps and the times are whole seconds, so a mark aimed at 2 s may read 3.
    // One second of tolerance covers that, while the check above still demands strictly rising
    // times.
    EXPECT_NEAR(double(times[n]), 2.0 * n, 1.0) << n;
  }

  window.Finish();
  // Gives the event loop a moment to handle what Finish has queued before the files are read.
  QTest::qWait(50);
  const std::string description = ReadText(root_ / "课件/Maths/001/data/tavixPresentation.xml");
  for (int n = 1; n < 4; ++n)
    EXPECT_NE(description.find(platform::ToUtf8(state_.slides[n].time)), std::string::npos) << n;
  EXPECT_FALSE(fs::exists(root_ / "课件/Maths/001/data/CourseNodeInfo.xml"));
  EXPECT_FALSE(composer::ReadUnsavedMarker(state_.configFolder).has_value());
}

TEST_F(MainDlgTest, AChosenSlideSeeksThereAndATypedTimeOutOfOrderTurnsRed) {
  const wchar_t* times[] = {L"00:00:00", L"00:00:03", L"00:00:05", L""};
  for (int n = 0; n < 4; ++n) {
    state_.slides[n].time = times[n];
    // Looks at the first character, so the empty fourth text means a slide without a time.
    state_.slides[n].hasTime = *times[n] != 0;
  }
  composer::CCourseXml courseXml(state_);
  CMainDlg window(state_, courseXml);
  ASSERT_TRUE(window.CreateHidden());
  window.StartTiming();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* player = window.FindChildByName2<SVideoPlayer>("video_wnd");
  auto* strip = window.FindChildByName2<SMyListViewH>("ppt_thumb_list_ctrl");
  ASSERT_NE(strip, nullptr);

  // The first value is the newly chosen index and the second the one chosen before, both from 0.
  // SendMessage returns after the handler has run, so the checks need no wait. Index 2 has the
  // time 00:00:05, hence the seek to 5 and the page 3/4.
  platform::bus::SendMessage(window.Hwnd(), kStripSelectedMessage, 2, 0);
  EXPECT_EQ(player->GetPosition(), 5);
  EXPECT_EQ(window.FindChildByName("current_time_text")->GetWindowText(), "00:00:05");
  EXPECT_EQ(window.FindChildByName("curr_all_page")->GetWindowText(), "3/4");
  EXPECT_EQ(strip->GetSel(), 2);
  // The second value matters here: slide 4 has no time to seek to, so the selection returns to
  // index 2.
  platform::bus::SendMessage(window.Hwnd(), kStripSelectedMessage, 3, 2);  // no time: back
  EXPECT_EQ(strip->GetSel(), 2);

  auto* editor = window.FindChildByName2<STimeEditCtrl>("edit_time");
  ASSERT_NE(editor, nullptr);
  editor->show();
  editor->SetTimeText(L"00:00:02");
  // Tells the window that the edit is finished. It hides the editor and stores the typed time in
  // the selected slide, index 2.
  platform::bus::SendMessage(window.Hwnd(), platform::bus::WM_USER + 1, 0, 0);
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(state_.slides[2].time, L"00:00:02");
  // Index 1 holds 3 s and index 2 now holds 2 s. Both slides of the wrong pair turn red, and the
  // typed time is kept, not refused.
  EXPECT_EQ(strip->GetAdapter()->At(1).colour, L"#ff0000");
  EXPECT_EQ(strip->GetAdapter()->At(2).colour, L"#ff0000");
  EXPECT_EQ(strip->GetAdapter()->At(2).time, L"00:00:02");
}

TEST_F(MainDlgTest, TheKeysActOnlyInTheTimingWindowAndTheStripTakesItsOwn) {
  composer::CCourseXml courseXml(state_);
  CMainDlg window(state_, courseXml);
  ASSERT_TRUE(window.CreateHidden());
  window.StartTiming();
  window.move(0, 0);
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* player = window.FindChildByName2<SVideoPlayer>("video_wnd");
  auto* strip = window.FindChildByName2<SMyListViewH>("ppt_thumb_list_ctrl");
  ASSERT_TRUE(player && strip);

  // Right and Left step 5 s, wherever the focus is in the window.
  Press(&window, Qt::Key_Right);
  EXPECT_EQ(player->GetPosition(), 5);
  EXPECT_EQ(window.FindChildByName("current_time_text")->GetWindowText(), "00:00:05");
  // With the focus on the strip, Left must still reach the player: 5 - 5 = 0. The strip keys below
  // rely on this focus too.
  strip->setFocus();
  Press(&window, Qt::Key_Left);
  EXPECT_EQ(player->GetPosition(), 0);

  // The strip: Down and Up move its selection, End and Home go to the ends; the selected
  // panel alone is drawn checked.
  const struct {
    Qt::Key key;
    int selection;
  } keys[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}, {Qt::Key_End, 3}, {Qt::Key_Home, 0}};
  for (const auto& k : keys) {
    Press(&window, k.key);
    EXPECT_EQ(strip->GetSel(), k.selection) << k.key;
    for (int i = 0; i < 4; ++i) {
      platform::ui::ItemPanel* panel = strip->GetItemPanel(i);
      // Stops the test here, since the next line dereferences the panel.
      ASSERT_TRUE(panel) << "no panel for slide " << i;
      EXPECT_EQ(panel->IsChecked(), i == k.selection) << i;
    }
  }
  EXPECT_FALSE(player->IsPlaying());

  // Space in another window of the program (a message box) leaves the playback alone.
  QWidget box;
  box.resize(200, 100);
  box.show();
  box.activateWindow();
  // Without the wait the key could arrive while the timing window is still active, and the check
  // would prove nothing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
  QTest::keyClick(box.windowHandle(), Qt::Key_Space);
  EXPECT_FALSE(player->IsPlaying());
  box.hide();
  window.activateWindow();
  // The timing window must be active again, or Space would not count as its own key.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  Press(&window, Qt::Key_Space);
  EXPECT_TRUE(player->IsPlaying());
  Press(&window, Qt::Key_Space);
  EXPECT_FALSE(player->IsPlaying());
}

TEST_F(MainDlgTest, ADamagedVideoSaysSoAndTheWindowStays) {
  // Overwrites the clip from the set-up, so the path exists and the failure comes from the
  // content.
  Touch(root_ / "lecture.mp4", "not a video");
  composer::CCourseXml courseXml(state_);
  CMainDlg window(state_, courseXml);
  ASSERT_TRUE(window.CreateHidden());
  window.StartTiming();
  EXPECT_EQ(boxes_, std::vector<std::string>{"打开视频失败。"});
  EXPECT_TRUE(window.isVisible());
  Press(&window, Qt::Key_Space);  // no media: positions read 0, nothing breaks
  EXPECT_EQ(window.FindChildByName("current_time_text")->GetWindowText(), "00:00:00");
}

}  // namespace
