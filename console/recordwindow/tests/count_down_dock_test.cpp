// The count-down's frames, and the count-down and dock bar offscreen.
#include <QSignalSpy>

#include "CountDownDlg.h"
#include "DockDlg.h"
#include "gui_fixture.h"

using namespace platform::ui;

// Steps the count-down's frame counter by hand, then runs the count-down and the dock bar as modal
// dialogs and checks what DoModal returns. DoModal blocks, so what a test does to an open dialog
// is handed to WhenModal beforehand. The dialog tests share a fixture that registers the
// count-down control once for the suite.
TEST(CountDownFrames, ThreeFramesThenTheEndThenStop) {
  CountDownFrames f;
  struct Expect {
    int frame;
    bool callEnd, stop;
  } steps[] = {{0, false, false}, {1, false, false}, {2, false, false},
               {3, true, false},  {0, false, true}};
  EXPECT_EQ(f.Frame(), -1);
  for (const Expect& e : steps) {
    const CountDownFrames::Step s = f.Next(3);
    EXPECT_EQ(f.Frame(), e.frame);
    EXPECT_EQ(s.callEnd, e.callEnd) << e.frame;
    EXPECT_EQ(s.stop, e.stop) << e.frame;
  }
}

class CountDownDockTest : public ConsoleGuiTest {
 protected:
  static void SetUpTestSuite() {
    // This static function hides the base class's, and GoogleTest calls just the derived one, so
    // the base set-up has to be called here.
    ConsoleGuiTest::SetUpTestSuite();
    RegisterCountDownControl();
  }
};

TEST_F(CountDownDockTest, CountDownEndsWithOneInTheCornerOrTwoWhenClosed) {
  {
    CCountDownDlg dlg;
    EXPECT_EQ(dlg.DoModal(), 1);
  }
  CCountDownDlg closed;
  WhenModal([&] { ClickElement(closed.FindChildByName("btn_close")); });
  EXPECT_EQ(closed.DoModal(), 2);

  // A pointer press goes to whatever lies on top where the × shows.
  CCountDownDlg pointed;
  WhenModal([&] {
    Element* close = pointed.FindChildByName("btn_close");
    // A failed ASSERT leaves just the lambda. The dialog then counts down to its end and returns
    // 1, which the expectation of 2 below reports.
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(pointed.windowHandle(), Qt::LeftButton, {},
                      close->mapTo(&pointed, close->rect().center()));
  });
  EXPECT_EQ(pointed.DoModal(), 2);
}

TEST_F(CountDownDockTest, DockBarPausesContinuesAndStops) {
  std::vector<bool> changes;
  CDockDlg dock({[] { return 75; }, [&](bool running) { changes.push_back(running); }});
  bool hiddenAtStart = false;
  QString shownTime;
  WhenModal([&] {
    // qWaitFor keeps events running, so the bar can move while the test waits, for at most 5
    // seconds.
    hiddenAtStart = QTest::qWaitFor([&] { return dock.Hidden(); }, 5000);
    shownTime = dock.FindChildByName("record_time")->GetWindowText();
    dock.OnBtnStart();
    EXPECT_EQ(dock.FindChildByName("btn_start")->GetWindowText(), QString("继续"));
    dock.OnBtnStart();
    EXPECT_EQ(dock.FindChildByName("btn_start")->GetWindowText(), QString("暂停"));
    dock.OnBtnStop();
  });
  EXPECT_EQ(dock.DoModal(), 1);
  EXPECT_TRUE(hiddenAtStart) << "it slides out to the right edge at once";
  EXPECT_EQ(shownTime, QString("00:01:15"));
  // Pausing reports false and continuing true; stopping adds no entry.
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
  EXPECT_FALSE(dock.Running());

  CDockDlg closed({});
  WhenModal([&] { closed.EndDialog(IDCANCEL); });
  EXPECT_EQ(closed.DoModal(), 2);
}
