// The time line widget in the program's main window layout under the test's X server: real mouse
// and key events through the window, on a small course (100 s at level 0: 12 px a second). The
// pictures are the program folder's; the menu is answered by the hook. Grabs at zoom levels 0
// and 3 go to the test's home.
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "LayedTooltip.h"
#include "MenuChoice.h"
#include "RegisterWindowsControls.h"
#include "TimeLine.h"
#include "TimeText.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/host.h"
#include "platform/ui/menu.h"

namespace clipeditor {
namespace {

namespace fs = std::filesystem;

// Reports success without making anything, so the tests need no preview files.
struct NoPreview : ICutPreview {
  bool Make(const CutMemOpera&) override { return true; }
  void DeletePreviews() override {}
};

// Counts or stores the calls the tests ask about and swallows the rest. It always answers that
// nothing is playing.
struct FakeNotify : ITimeLineNotify {
  int positionSets = 0, chapterRefreshes = 0, areaChanges = 0;
  std::vector<std::wstring> warnings;
  std::vector<std::pair<double, double>> cuts;
  std::wstring tip, tipPicture;
  QPoint tipAt;
  void OnPlayPositionSet() override { ++positionSets; }
  void ShowTip(const std::wstring& text, const std::wstring& picture, int x, int y) override {
    // Only the latest call is kept, so a hidden tip reads as an empty text.
    tip = text;
    tipPicture = picture;
    tipAt = QPoint(x, y);
  }
  void OnChaptersChanged() override { ++chapterRefreshes; }
  void OnThumbsChanged() override {}
  void Warn(const std::wstring& text) override { warnings.push_back(text); }
  bool IsPlaying() override { return false; }
  void Pause() override {}
  void CutArea(double s, double e) override { cuts.emplace_back(s, e); }
  void CutAll() override {}
  void OnCutAreasChanged() override { ++areaChanges; }
  void OnTimeLineChanged() override {}
};

// What the menu hook saw: the enabled items of each menu, by id.
struct MenuSeen {
  // Each opened menu adds one entry, even with no item enabled, so the size also counts the menus.
  std::vector<std::vector<int>> enabled;
  int answer = 0;
};

class TimeLineWndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X server";
    // QApplication keeps referring to argc and argv while it lives, so they are static. The
    // application is made once and shared by the tests.
    static int argc = 1;
    static char name[] = "timeline_wnd_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    platform::ui::SetupApplication();
    RegisterWindowsControls();
    RegisterTimeLineControl();
  }

  void SetUp() override {
    ASSERT_TRUE(platform::ui::LoadProgramResources(":/ReelCutter"));
    // The layout creates the time line by its tag, so the controls have to be registered by now.
    host_ = std::make_unique<platform::ui::HostWindow>(L"LAYOUT:XML_MAINWND");
    ASSERT_TRUE(host_->Create());
    tl_ = host_->FindChildByName2<CTimeLine>("Timeline");
    ASSERT_NE(tl_, nullptr);
    ASSERT_TRUE(tl_->IsClass("scrollview"));
    model.SetDuration(100);
    frameMap.Init(100);
    tl_->Attach(context, history, notify, scale);
    tl_->SetDuration(100);
    ASSERT_GT(tl_->Interaction()->Layout().head.right, 0) << "no float_btn.png in the program folder";
    SetMenuHook([this](const std::wstring&, platform::ui::PopupMenu& menu) {
      std::vector<int> on;
      // Reads what the control enabled, after its mask was applied to the menu.
      for (int id = 1; id <= 6; ++id)
        if (menu.Action(id) && menu.Action(id)->isEnabled()) on.push_back(id);
      menus_.enabled.push_back(on);
      return menus_.answer;
    });
    host_->show();
    host_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host_.get()));
    QTest::mouseMove(Window(), QPoint(1, 1));  // the pointer enters the window first
    QApplication::processEvents();
  }

  void TearDown() override {
    // The hook captures this fixture and must not outlive it. The window goes next, while the
    // model its time line unregisters from still exists.
    SetMenuHook({});
    host_.reset();
    QApplication::processEvents();
  }

  int Centre() const { return tl_->Interaction()->Layout().centreLine; }
  QWindow* Window() const { return host_->windowHandle(); }
  // Events are sent to the top window, as from a real pointer, so control coordinates are mapped
  // first.
  QPoint At(int x, int y) const { return tl_->mapTo(host_.get(), QPoint(x, y)); }
  void Move(int x, int y) { QTest::mouseMove(Window(), At(x, y)); }
  void Press(int x, int y) {
    // The pointer arrives before the button goes down, so the hover state is that of the pressed
    // spot.
    Move(x, y);
    QTest::mousePress(Window(), Qt::LeftButton, {}, At(x, y));
  }
  void Release(int x, int y) { QTest::mouseRelease(Window(), Qt::LeftButton, {}, At(x, y)); }
  void Drag(int fromX, int toX, int y) {
    Press(fromX, y);
    // A stop halfway gives the drag two moves: from 360 to 600 it passes 480.
    Move((fromX + toX) / 2, y);
    Move(toX, y);
    Release(toX, y);
  }
  void RightClick(int x, int y) {
    Move(x, y);
    QTest::mouseClick(Window(), Qt::RightButton, {}, At(x, y));
  }
  // Chinese comes through the input method.
  static void Type(CEditEx* edit, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(edit->LineEdit(), &event);
  }
  std::vector<std::wstring> ChapterTimes() const {
    std::vector<std::wstring> times;
    for (const ChapterNode& c : presentation.Chapters()) times.push_back(c.timeText);
    return times;
  }
  void TwoChapters() {
    presentation.Chapters() = {{L"1", L"intro", L"00:00:30"}, {L"2", L"middle", L"00:00:50"}};
  }
  void Grab(QWidget* widget, const char* name) {
    widget->repaint();
    // TMPDIR must be set. The pictures land beside it: /x/tmp gives /x/grabs.
    const fs::path out = fs::path(std::getenv("TMPDIR")).parent_path() / "grabs";
    fs::create_directories(out);
    ASSERT_TRUE(widget->grab().save(QString::fromStdString((out / name).string())));
  }

  // Members are built in this order and destroyed in reverse: scale comes before the models that
  // take it, the models before context, and all of them before the window.
  CScaleShowInfo scale;
  TimeLineModel model;
  COperaXML presentation{scale};
  COperaXML marks{scale};
  CutMemOpera frameMap;
  NoPreview preview;
  EditContext context{model, presentation, marks, frameMap, preview, scale};
  CommandManager history;
  FakeNotify notify;
  std::unique_ptr<platform::ui::HostWindow> host_;
  CTimeLine* tl_ = nullptr;
  MenuSeen menus_;
};

TEST_F(TimeLineWndTest, EdgeDragsMakeOneCommandOrNone) {
  struct Case {
    const char* what;
    int dx;
    CutArea area;
    size_t commands;
  };
  const Case cases[] = {
      {"start three units on", 36, {13.00001, 20}, 1},
      {"start beyond the end is refused", 180, {10, 20}, 0},
      {"start by less than a unit", 5, {10, 20}, 0},
  };
  for (const Case& c : cases) {
    history.Clear();
    // Sets the areas without adding a command, so each case counts only its own drag.
    model.RestoreMarkState({{{10, 20}}});
    tl_->update();
    // x 120 is 10 seconds, the start edge.
    Drag(120, 120 + c.dx, Centre());
    ASSERT_EQ(model.CommittedAreas().size(), 1u) << c.what;
    EXPECT_NEAR(model.CommittedAreas()[0].start, c.area.start, 1e-9) << c.what;
    EXPECT_NEAR(model.CommittedAreas()[0].end, c.area.end, 1e-9) << c.what;
    // Whether taken or refused, a finished drag leaves no difference between the live and the
    // committed areas.
    EXPECT_EQ(model.WorkingAreas(), model.CommittedAreas()) << c.what;
    EXPECT_EQ(history.Size(), c.commands) << c.what;
  }
}

TEST_F(TimeLineWndTest, ChapterDragMovesOrSnapsBackSilently) {
  TwoChapters();
  // 360 is 30 seconds and 600 is 50, where a chapter already stands; the dragged one returns
  // without a command or a warning.
  Drag(360, 360 + 240, Centre());  // onto the chapter at 50 s
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"00:00:30", L"00:00:50"}));
  EXPECT_EQ(history.Size(), 0u);
  EXPECT_TRUE(notify.warnings.empty());

  // 60 px are 5 seconds, and that place is free.
  Drag(360, 360 + 60, Centre());
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"00:00:35", L"00:00:50"}));
  EXPECT_EQ(history.Size(), 1u);
  EXPECT_EQ(model.Selection().kind, TimeLineSelection::kChapter);
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"00:00:30", L"00:00:50"}));
}

TEST_F(TimeLineWndTest, ThumbnailDragAndItsPictureTip) {
  // The thumbnails stand at x 144 and 480. The last number picks the picture file, so the second
  // one shows slide_4.jpg.
  presentation.Thumbs() = {{L"1", L"", L"00:00:12", 3}, {L"2", L"", L"00:00:40", 4}};
  tl_->SetThumbFolder(L"/course/001/thumb/");
  Move(480, Centre());
  EXPECT_EQ(notify.tipPicture, L"/course/001/thumb/slide_4.jpg");
  EXPECT_EQ(notify.tipAt, tl_->mapTo(host_.get(), QPoint(480, Centre() - 30)));  // the window's point

  Drag(480, 144, Centre());  // onto the other one: back, silently
  EXPECT_EQ(presentation.Thumbs()[1].timeText, L"00:00:40");
  EXPECT_EQ(history.Size(), 0u);
  // 504 / 12 = 42 seconds.
  Drag(480, 504, Centre());
  EXPECT_EQ(presentation.Thumbs()[1].timeText, L"00:00:42");
  EXPECT_EQ(history.Size(), 1u);
  EXPECT_TRUE(notify.warnings.empty());
}

TEST_F(TimeLineWndTest, ContextMenuItemsByKindAndLoadMode) {
  TwoChapters();
  model.RestoreMarkState({{{10, 20}}});
  tl_->SetLoadMode(0);
  menus_.answer = 2;  // "裁剪选中"
  // x 180 is 15 seconds, inside the area from 10 to 20; the answer 2 hands exactly this area to
  // CutArea.
  RightClick(180, Centre());
  menus_.answer = 0;
  RightClick(360, Centre());
  // 65 seconds, clear of the area and both chapters.
  RightClick(780, Centre());  // the track
  RightClick(780, 10);        // the ruler: no menu
  ASSERT_EQ(menus_.enabled.size(), 3u);
  EXPECT_EQ(menus_.enabled[0], (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(menus_.enabled[1], (std::vector<int>{5, 6}));
  EXPECT_EQ(menus_.enabled[2], (std::vector<int>{4}));
  EXPECT_EQ(notify.cuts, (std::vector<std::pair<double, double>>{{10, 20}}));

  menus_.answer = 6;  // "删除" on a chapter: one command
  // The chapter at 50 seconds.
  RightClick(600, Centre());
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"00:00:30"}));
  EXPECT_EQ(history.Size(), 1u);

  // The hook answers 3 although the item is disabled, and ChooseMenuItem turns that into 0.
  menus_.answer = 3;  // disabled for the track: nothing happens
  RightClick(780, Centre());
  EXPECT_FALSE(tl_->ChapterEdit()->isVisible());

  for (int mode : {1, 2}) {
    tl_->SetLoadMode(mode);
    RightClick(360, Centre());
  }
  // Three menus above, then the deletion and the disabled answer make five, so the clicks in modes
  // 1 and 2 added none.
  EXPECT_EQ(menus_.enabled.size(), 5u);  // a single recording opens no menu
}

TEST_F(TimeLineWndTest, ChapterEditEnterEscapeAndClickAway) {
  TwoChapters();
  CEditEx* edit = tl_->ChapterEdit();
  ASSERT_NE(edit, nullptr);

  menus_.answer = 5;  // rename "intro"
  RightClick(360, Centre());
  ASSERT_TRUE(edit->isVisible());
  EXPECT_EQ(edit->GetWindowText(), "intro");
  // The edit starts at its chapter's x and ends 5 px above the centre line.
  EXPECT_EQ(edit->geometry(), QRect(360, Centre() - 5 - 25, 150, 25));
  EXPECT_TRUE(edit->LineEdit()->hasFocus());
  Type(edit, "导入");  // replaces the selected title
  // The key is typed into the inner line edit and reaches the interaction through OnEditExKey.
  QTest::keyClick(edit->LineEdit(), Qt::Key_Return);
  EXPECT_FALSE(edit->isVisible());
  EXPECT_EQ(presentation.Chapters()[0].title, L"导入");
  EXPECT_EQ(history.Size(), 1u);

  RightClick(360, Centre());
  Type(edit, "不要");
  QTest::keyClick(edit->LineEdit(), Qt::Key_Escape);
  EXPECT_FALSE(edit->isVisible());
  EXPECT_EQ(presentation.Chapters()[0].title, L"导入");
  EXPECT_EQ(history.Size(), 1u);

  menus_.answer = 4;  // add a chapter on the track at 70 s, committed by a press elsewhere
  RightClick(840, Centre());
  ASSERT_TRUE(edit->isVisible());
  // QRect::right() is the last pixel inside, so one more gives the edge that meets x 840.
  EXPECT_EQ(edit->geometry().right() + 1, 840);  // left of its time near the right edge
  Type(edit, "结尾");
  // Called directly with a window point, as the main window would do on a press.
  tl_->OnHostMouseDown(tl_->mapTo(host_.get(), QPoint(400, Centre())));  // inside the control: commits too
  EXPECT_FALSE(edit->isVisible());
  ASSERT_EQ(presentation.Chapters().size(), 3u);
  // 840 / 12 = 70 seconds.
  EXPECT_EQ(presentation.Chapters()[2].timeText, L"00:01:10");
  EXPECT_EQ(presentation.Chapters()[2].title, L"结尾");
  EXPECT_EQ(history.Size(), 2u);

  RightClick(840, Centre());
  tl_->OnHostMouseDown(QPoint(5, 5));  // outside the control with an empty edit: closed, nothing added
  EXPECT_FALSE(edit->isVisible());
  EXPECT_EQ(history.Size(), 2u);
}

TEST_F(TimeLineWndTest, LostCaptureDuringADragPutsTheTimeBack) {
  TwoChapters();
  Press(360, Centre());
  Move(420, Centre());
  // The chapter's time already changes while the button is down, so undoing the drag has to
  // restore it.
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"00:00:35", L"00:00:50"}));  // live
  // Goes through focusOutEvent and OnCaptureLost to CancelDrag.
  tl_->clearFocus();  // the focus went mid-drag
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"00:00:30", L"00:00:50"}));
  // The release still arrives after the drag was undone and must not commit it.
  Release(420, Centre());
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"00:00:30", L"00:00:50"}));
  EXPECT_EQ(history.Size(), 0u);

  model.RestoreMarkState({{{10, 20}}});
  Press(240, Centre());  // the end edge
  Move(300, Centre());
  // Only the working areas follow the pointer; the committed ones stay at 10 to 20 until the
  // release.
  EXPECT_NEAR(model.WorkingAreas()[0].end, 25.00001, 1e-9);
  tl_->OnCaptureLost();
  EXPECT_EQ(model.WorkingAreas(), model.CommittedAreas());
  Release(300, Centre());
  EXPECT_EQ(history.Size(), 0u);
}

TEST_F(TimeLineWndTest, AnotherProgramActiveDuringADragPutsTheAreaBack) {
  model.RestoreMarkState({{{10, 20}}});
  Press(180, Centre());  // the body
  Move(240, Centre());
  // Dragging the body by 60 px shifts the start by 5 seconds, from 10 to 15.
  EXPECT_NEAR(model.WorkingAreas()[0].start, 15.00001, 1e-9);
  // Emitted by hand, as no second program runs here; the handler from the constructor acts on
  // every state but active.
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_EQ(model.WorkingAreas(), model.CommittedAreas());
  // Deactivation clears the selection along with the drag.
  EXPECT_EQ(model.Selection().kind, TimeLineSelection::kNone);
  Release(240, Centre());
  EXPECT_EQ(history.Size(), 0u);
}

TEST_F(TimeLineWndTest, ArrowKeysMoveTheSelectedChapter) {
  TwoChapters();
  // A press and release on the spot selects the chapter and gives the control the focus that the
  // key needs.
  Press(360, Centre());
  Release(360, Centre());
  ASSERT_TRUE(tl_->hasFocus());
  QTest::keyClick(tl_, Qt::Key_Right);
  // One arrow press is one unit, a second at this level, and makes one command.
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"00:00:31", L"00:00:50"}));
  EXPECT_EQ(history.Size(), 1u);
}

TEST_F(TimeLineWndTest, HoverShowsCursorsAndTips) {
  TwoChapters();
  model.RestoreMarkState({{{10, 20}}});
  const struct {
    int x, y;
    Qt::CursorShape cursor;
    std::wstring tip;
  } cases[] = {
      {360, Centre(), Qt::PointingHandCursor, L"intro"},  // a chapter node: its title
      {120, Centre(), Qt::SizeHorCursor, L""},            // an area's start edge
      {180, Centre(), Qt::PointingHandCursor, L""},       // the area's body
      {700, Centre(), Qt::ArrowCursor, L""},              // the empty track
  };
  for (const auto& c : cases) {
    Move(c.x, c.y);
    EXPECT_EQ(tl_->cursor().shape(), c.cursor) << c.x;
    EXPECT_EQ(notify.tip, c.tip) << c.x;
  }
  EXPECT_TRUE(tl_->RulerTip() == nullptr || !tl_->RulerTip()->isVisible());
  // 125 / 12 is a little over 10, and the tip stands by the start of that unit at x 120, not by
  // the pointer.
  Move(125, 20);  // the ruler: the time of unit 10
  const SLayedTooltip* tip = tl_->RulerTip();
  ASSERT_NE(tip, nullptr);
  ASSERT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->FindChildByName("tooltiptext1")->GetWindowText(), "00:00:10");
  EXPECT_EQ(tip->pos(), tl_->mapToGlobal(QPoint(120 - 12, 40)));
  Move(700, Centre());
  // The tip is only hidden, so the same pointer stays valid.
  EXPECT_FALSE(tip->isVisible());
}

TEST_F(TimeLineWndTest, ScrollsHorizontallyAfterZoom) {
  platform::ui::ScrollBar* bar = tl_->HorizontalBar();
  ASSERT_LT(tl_->width(), 1200);
  EXPECT_TRUE(tl_->IsHorizontalBarShown());
  // 100 seconds are 1200 px wide, and the bar runs over the part that does not fit.
  EXPECT_EQ(bar->Max(), 1200 - tl_->width());
  tl_->SetDuration(60);  // 720 px
  EXPECT_FALSE(tl_->IsHorizontalBarShown());
  tl_->SetDuration(100);

  tl_->SetPlayPosition(50);
  for (int i = 0; i < 3; ++i) tl_->ZoomIn();
  EXPECT_FALSE(tl_->CanZoomIn());
  EXPECT_TRUE(tl_->CanZoomOut());
  tl_->ZoomIn();  // at the last level: nothing changes
  EXPECT_EQ(scale.LevelIndex(), 3);
  // At level 3 a unit is 0.04 seconds and 24 px wide: 100 seconds are 2500 units or 60000 px.
  EXPECT_EQ(bar->Max(), 2500 * 24 - tl_->width());
  const TimeLineLayout layout = tl_->Interaction()->Layout();
  ASSERT_TRUE(layout.playLineShown);  // recentred on the play head
  // The play head may be off the middle by up to one unit.
  EXPECT_NEAR(layout.playLineX, tl_->width() / 2, 24);
  EXPECT_EQ(bar->Value(), model.ScrollOffset());

  bar->SetValue(2400);
  // Moving the bar writes through OnViewOriginChanged into the model.
  EXPECT_EQ(model.ScrollOffset(), 2400);
  const int seeks = notify.positionSets;
  Press(120, Centre());  // an empty part of the track: unit (2400 + 120) / 24 = 105
  Release(120, Centre());
  // Unit 105 starts at 4.2 seconds.
  EXPECT_NEAR(model.Position(), 105 * 0.04 + 0.00001, 1e-9);
  EXPECT_EQ(model.ScrollOffset(), 2400);
  // A click on the track is the user's choice, so the main window is told once.
  EXPECT_EQ(notify.positionSets, seeks + 1);

  tl_->ScrollToPosition(90);  // the players got there: the view follows, nothing is sought
  EXPECT_EQ(bar->Value(), 90 * 25 * 24 - tl_->width() / 2);
  EXPECT_EQ(notify.positionSets, seeks + 1);
}

// The pictures are for looking at: only saving them is checked, not what they show.
TEST_F(TimeLineWndTest, GrabsAtZoomLevelsZeroAndThree) {
  TwoChapters();
  presentation.Thumbs() = {{L"1", L"", L"00:00:00", 1},
                           {L"2", L"", L"00:00:10:20", 2},
                           {L"3", L"", L"00:00:12", 3},
                           {L"4", L"", L"00:00:40", 4}};
  marks.Marks() = {{L"1", L"", L"00:00:10:05"}, {L"2", L"", L"00:00:45"}};
  // The second area has -1 for its end, so the grab shows it beside a finished one.
  model.RestoreMarkState({{{10, 20}, {62, -1}}});
  tl_->SetCutPlaces({{5, 6.5}});
  // Set directly rather than by a click, so the first area is drawn as the selected one.
  model.Selection().kind = TimeLineSelection::kArea;
  model.Selection().area = {10, 20};
  tl_->SetPlayPosition(25);
  Grab(tl_, "timeline_zoom0.png");
  Grab(host_.get(), "window_zoom0.png");
  for (int i = 0; i < 3; ++i) tl_->ZoomIn();
  // Brings the play head from 25 seconds back to the start of the first area, where the grab has a
  // mark and thumbnails close together.
  tl_->SetPlayPosition(10.4);
  Grab(tl_, "timeline_zoom3.png");
}

}  // namespace
}  // namespace clipeditor
