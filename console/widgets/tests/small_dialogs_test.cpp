#include "gui_fixture.h"
#include "controls/image_controls.h"
#include "controls/link_open.h"
#include "small_dialogs.h"

#include "platform/ui/controls.h"
#include "platform/ui/skin.h"
#include "platform/ui/theme.h"

#include <QLineEdit>

#include <atomic>
#include <thread>

using namespace platform::ui;

TEST(CopyrightTrim, OnlyAsciiSpacesAtTheEndsGo) {
  struct Case {
    std::wstring in, out;
  } cases[] = {
      {L"  第一中学  ", L"第一中学"},
      {L"a  b", L"a  b"},
      {L"\u3000版权\u3000", L"\u3000版权\u3000"},
      {L"   ", L""},
      {L"", L""},
      {L"\t x \t", L"\t x \t"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimAsciiSpaces(c.in), c.out);
}

TEST(GuidePagerRules, PagesTimerAndMarker) {
  GuidePager pager;
  pager.SetPageCount(4);
  // GoTo reports whether the page changed, so the current page is refused just like one outside 0
  // to 3.
  EXPECT_FALSE(pager.GoTo(0));  // already there
  EXPECT_FALSE(pager.GoTo(4));
  EXPECT_FALSE(pager.GoTo(-1));
  EXPECT_TRUE(pager.GoTo(2));
  // Only names the next page without moving: the GoTo(3) that follows still returns true, which it
  // would not if page 3 were already current.
  EXPECT_EQ(pager.NextForTimer(), 3);
  EXPECT_TRUE(pager.GoTo(3));
  EXPECT_TRUE(pager.OnLastPage());
  EXPECT_EQ(pager.NextForTimer(), -1);  // no wrap-around
  EXPECT_EQ(GuidePager::MarkerX(0), 199);
  EXPECT_EQ(GuidePager::MarkerX(3), 577);
}

using SmallDialogsTest = ConsoleGuiTest;

TEST_F(SmallDialogsTest, CopyrightOkStoresTheTrimmedTextCancelKeepsTheOld) {
  std::wstring copyright = L"旧版权";
  {
    CCopytightDlg dlg(copyright);
    WhenModal([&] {
      auto* edit = dlg.FindChildByName2<Edit>("edit_course_copyright");
      EXPECT_EQ(edit->GetWindowText(), "旧版权");
      EXPECT_EQ(edit->MaxLength(), 100);
      EXPECT_TRUE(edit->IsMultiLine());  // word-wrapped
      // The last ASCII space goes and trimming then stops at the ideographic space, so that one
      // and the space between the words remain.
      dlg.FindChildByName("edit_course_copyright")->SetWindowText("  新 版权\u3000 ");
      ClickElement(dlg.FindChildByName("btn_ok"));
    });
    EXPECT_EQ(dlg.DoModal(), 1);
  }
  EXPECT_EQ(copyright, L"新 版权\u3000");
  // Both ways out give 2 and drop the edited text.
  for (const char* button : {"btn_cancel", "btn_close"}) {
    CCopytightDlg dlg(copyright);
    WhenModal([&] {
      dlg.FindChildByName("edit_course_copyright")->SetWindowText("别的");
      ClickElement(dlg.FindChildByName(button));
    });
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_EQ(copyright, L"新 版权\u3000");
  }
}

TEST_F(SmallDialogsTest, GuideStartsOnPageZeroMovesOnByTimerAndStopsOnTheLast) {
  CGuidePageDlg guide;
  // A short period lets the timer walk through the four pages well within the five-second wait
  // below.
  guide.SetPagePeriod(40);
  ASSERT_TRUE(guide.Create());
  auto* slider = guide.FindChildByName2<SImageSlider>("guide_image");
  Element* enter = guide.FindChildByName("btn_nav_enter");
  Element* marker = guide.FindChildByName("btn_nav_current");
  ASSERT_TRUE(slider && enter && marker);
  EXPECT_EQ(slider->GetPageCount(), 4);
  EXPECT_EQ(guide.Pager().Current(), 0);
  EXPECT_TRUE(guide.TimerRunning());
  // isVisibleTo answers for the state inside the guide, so it works even though the guide itself
  // is not shown yet.
  EXPECT_FALSE(enter->isVisibleTo(&guide));
  guide.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return guide.Pager().Current() == 3; }, 5000));
  EXPECT_TRUE(enter->isVisibleTo(&guide));
  EXPECT_EQ(marker->geometry().left(), GuidePager::MarkerX(3));
  EXPECT_EQ(marker->geometry().top(), 496 - 68);
  // 150 ms is more than three periods of 40 ms, long enough for a wrap to page 0 to show.
  QTest::qWait(150);
  EXPECT_EQ(guide.Pager().Current(), 3);  // no wrap-around
  EXPECT_TRUE(guide.TimerRunning());
  // A dot goes back and hides the enter button again.
  guide.SetPagePeriod(100000);
  // Buttons count from 1 and pages from 0, so btn_nav_2 leads to page 1. The period of 100 seconds
  // keeps the timer from turning the page during the checks.
  ClickElement(guide.FindChildByName("btn_nav_2"));
  EXPECT_EQ(guide.Pager().Current(), 1);
  EXPECT_FALSE(enter->isVisibleTo(&guide));
  EXPECT_EQ(marker->geometry().left(), GuidePager::MarkerX(1));
  guide.hide();
}

TEST_F(SmallDialogsTest, GuideWithAMissingPictureHasTheEarlierPagesAndNoTimer) {
  // Must happen before Create, which settles the page count. Pages end at the first missing
  // picture: without the third there are two pages, although the fourth picture is still there.
  Theme::Instance().RemoveSkin("skin_nav_3");
  CGuidePageDlg guide;
  ASSERT_TRUE(guide.Create());
  EXPECT_EQ(guide.FindChildByName2<SImageSlider>("guide_image")->GetPageCount(), 2);
  EXPECT_FALSE(guide.TimerRunning());
  ClickElement(guide.FindChildByName("btn_nav_4"));  // no such page
  EXPECT_EQ(guide.Pager().Current(), 0);
  ClickElement(guide.FindChildByName("btn_nav_2"));
  EXPECT_EQ(guide.Pager().Current(), 1);
}

TEST_F(SmallDialogsTest, GuideEndsOnlyByItsEnterButton) {
  CGuidePageDlg guide;
  WhenModal([&] {
    // Neither key may close the guide; the events are processed before IsRunning is asked so that
    // a queued close would count.
    QTest::keyClick(&guide, Qt::Key_Escape);
    QTest::keyClick(&guide, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(guide.IsRunning());
    // The enter button is hidden before the last page, so the guide goes there first.
    guide.GoToPage(3);
    ClickElement(guide.FindChildByName("btn_nav_enter"));
  });
  EXPECT_EQ(guide.DoModal(), 2);
}

TEST_F(SmallDialogsTest, BusyTipRunsTheWorkOnAWorkerAndEndsWithOk) {
  CAnimationTipDlg tip;
  std::atomic<bool> ran{false};
  std::thread::id workThread;
  tip.SetCaptionText(L"正在保存");
  tip.SetCallback([&] {
    // A plain variable written on the worker, so it may be read only after DoModal has returned
    // with the work done.
    workThread = std::this_thread::get_id();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ran = true;
  });
  // DoModal returns by itself when the callback has finished; no button is clicked here.
  EXPECT_EQ(tip.DoModal(), 1);
  EXPECT_TRUE(ran);
  EXPECT_NE(workThread, std::this_thread::get_id());
  // The caption bar's text is the first "captionText" breadth-first; the body text keeps its own.
  EXPECT_EQ(tip.FindChildByName("captionText")->GetWindowText(), "正在保存");
}

TEST_F(SmallDialogsTest, BusyTipWithoutWorkEndsAtOnce) {
  CAnimationTipDlg tip;
  // With no callback set, the dialog must not wait for work that will not come.
  EXPECT_EQ(tip.DoModal(), 1);
}

TEST_F(SmallDialogsTest, AboutShowsTheBuildVersionAndItsGroupButtonKeepsItOpen) {
  const std::vector<std::string>& opened = RecordOpenedLinks();
  CAboutDlg about;
  WhenModal([&] {
    // The link is recorded for the test to inspect, and opening it must not end the dialog.
    ClickElement(about.FindChildByName("btn_QQ"));
    QApplication::processEvents();
    EXPECT_TRUE(about.IsRunning());
    ClickElement(about.FindChildByName("btn_ok"));
  });
  EXPECT_EQ(about.DoModal(), 1);
  EXPECT_EQ(about.FindChildByName("txt_ver")->GetWindowText(), QString("%1.%2.%3")
                                                                   .arg(TAVIX_VERSION_MAJOR)
                                                                   .arg(TAVIX_VERSION_MINOR)
                                                                   .arg(TAVIX_VERSION_BUILD));
  ASSERT_EQ(opened.size(), 1u);
  // Checks the path and the parameter name only, so the key's value can change without breaking
  // the test.
  EXPECT_NE(opened[0].find("/wpa/qunwpa?idkey="), std::string::npos);
}
