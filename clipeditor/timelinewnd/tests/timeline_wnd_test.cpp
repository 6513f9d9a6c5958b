// The time line widget under the test's X server: real mouse and key events through its window,
// on a small course (100 s at level 0: 12 px a second, the track's centre at y 91). Pictures,
// layouts and the menu are the test's own; grabs at zoom levels 0 and 3 go to the test's home.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestFolder.h"
#include "TimeLine.h"
#include "TimeText.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/host.h"
#include "platform/ui/menu.h"

namespace clipeditor {
namespace {

namespace fs = std::filesystem;

void Write(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// A strip of four frames, each a filled shape in the frame's own colour.
QImage Strip(int frame, QColor normal, bool diamond) {
  QImage image(frame * 4, frame, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colours[] = {normal, QColor("#2E86DE"), QColor("#E17272"), normal.darker()};
  for (int i = 0; i < 4; ++i) {
    p.setBrush(colours[i]);
    p.setPen(QPen(Qt::white, 1));
    const QRectF r(i * frame + 1.5, 1.5, frame - 3, frame - 3);
    if (diamond) {
      const QPointF c = r.center();
      p.drawPolygon(QPolygonF({QPointF(c.x(), r.top()), QPointF(r.right(), c.y()), QPointF(c.x(), r.bottom()),
                               QPointF(r.left(), c.y())}));
    } else {
      p.drawEllipse(r);
    }
  }
  return image;
}

void DrawPictures(const QString& folder) {
  QDir().mkpath(folder);
  QImage head(17, 25, QImage::Format_ARGB32);
  head.fill(Qt::transparent);
  {
    QPainter p(&head);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor("#FD0000"));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(16, 0), QPoint(16, 16), QPoint(8, 24), QPoint(0, 16)}));
  }
  ASSERT_TRUE(head.save(folder + "float_btn.png"));
  ASSERT_TRUE(Strip(16, QColor("#F5A623"), true).save(folder + "Time_Node.png"));
  ASSERT_TRUE(Strip(16, QColor("#7ED321"), false).save(folder + "Mark_Node.png"));
  ASSERT_TRUE(Strip(16, QColor("#FFFFFF"), false).save(folder + "Thumb_Node.png"));
  QImage handle(11, 11, QImage::Format_ARGB32);
  handle.fill(Qt::transparent);
  {
    QPainter p(&handle);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor("#E17272"));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygon({QPoint(5, 0), QPoint(10, 10), QPoint(0, 10)}));
  }
  ASSERT_TRUE(handle.save(folder + "mark_point.png"));
  QImage history(9, 100, QImage::Format_ARGB32);
  history.fill(Qt::transparent);
  {
    QPainter p(&history);
    p.fillRect(QRect(4, 0, 1, 100), QColor("#FFB300"));
    p.fillRect(QRect(0, 85, 9, 15), QColor("#FFB300"));
  }
  ASSERT_TRUE(history.save(folder + "CutHistoryMark.png"));
}

struct NoPreview : ICutPreview {
  bool Make(const CutMemOpera&) override { return true; }
  void DeletePreviews() override {}
};

struct FakeNotify : ITimeLineNotify {
  int positionSets = 0, chapterRefreshes = 0, areaChanges = 0;
  std::vector<std::wstring> warnings;
  std::vector<std::pair<double, double>> cuts;
  std::wstring tip;
  void OnPlayPositionSet() override { ++positionSets; }
  void ShowTip(const std::wstring& text, const std::wstring&, int, int) override { tip = text; }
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
  std::vector<std::vector<int>> enabled;
  int answer = 0;
};

class TimeLineWndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X server";
    static int argc = 1;
    static char name[] = "timeline_wnd_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    platform::ui::SetupApplication();
    RegisterTimeLineControl();
  }

  void SetUp() override {
    folder_ = FreshTestFolder("timeline_wnd_");
    const QString root = QString::fromStdString(folder_.string()) + "/res";
    Write(root + "/uires.xml", R"(<resource>
      <UIDEF><file name="XML_INIT" path="init.xml"/></UIDEF>
      <LAYOUT><file name="XML_TEST" path="test.xml"/><file name="XML_TimeLine" path="menu.xml"/></LAYOUT>
      </resource>)");
    Write(root + "/init.xml", R"(<uidef><font face="微软雅黑" size="12"/></uidef>)");
    Write(root + "/test.xml", R"(<SOUI width="900" height="260"><root colorBkgnd="#F2F2F2">
      <timeline name="Timeline" pos="0,60,-0,210" colorBkgnd="#FFFFFF">
        <edit name="ChaperEdit" pos="0,0" size="150,25" visible="0"/>
      </timeline></root></SOUI>)");
    Write(root + "/menu.xml", R"(<menu><item id="1" text="裁剪选项"><item id="2">裁剪选中</item>
      <item id="3">裁剪全部</item></item><item id="4">添加章节</item><item id="5">重命名</item>
      <item id="6">删除</item></menu>)");
    ASSERT_TRUE(platform::ui::LoadProgramResources(root));
    pictures_ = QString::fromStdString(folder_.string()) + "/uires/image/";
    DrawPictures(pictures_);

    host_ = std::make_unique<platform::ui::HostWindow>(L"LAYOUT:XML_TEST");
    ASSERT_TRUE(host_->Create());
    tl_ = host_->FindChildByName2<CTimeLine>("Timeline");
    ASSERT_NE(tl_, nullptr);
    ASSERT_TRUE(tl_->IsClass("scrollview"));
    model.SetDuration(100);
    frameMap.Init(100);
    tl_->Attach(context, history, notify, scale);
    tl_->LoadPictures(pictures_);
    tl_->SetDuration(100);
    tl_->SetMenuHook([this](platform::ui::PopupMenu& menu, QPoint) {
      std::vector<int> on;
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
    host_.reset();
    QApplication::processEvents();
  }

  int Centre() const { return tl_->Interaction()->Layout().centreLine; }
  QWindow* Window() const { return host_->windowHandle(); }
  QPoint At(int x, int y) const { return tl_->mapTo(host_.get(), QPoint(x, y)); }
  void Move(int x, int y) { QTest::mouseMove(Window(), At(x, y)); }
  void Press(int x, int y) {
    Move(x, y);
    QTest::mousePress(Window(), Qt::LeftButton, {}, At(x, y));
  }
  void Release(int x, int y) { QTest::mouseRelease(Window(), Qt::LeftButton, {}, At(x, y)); }
  void Drag(int fromX, int toX, int y) {
    Press(fromX, y);
    Move((fromX + toX) / 2, y);
    Move(toX, y);
    Release(toX, y);
  }
  void RightClick(int x, int y) {
    Move(x, y);
    QTest::mouseClick(Window(), Qt::RightButton, {}, At(x, y));
  }
  // Chinese comes through the input method.
  static void Type(platform::ui::Edit* edit, const QString& text) {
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
  void Grab(const char* name) {
    tl_->repaint();
    const fs::path out = fs::path(std::getenv("TMPDIR")).parent_path() / "grabs";
    fs::create_directories(out);
    ASSERT_TRUE(tl_->grab().save(QString::fromStdString((out / name).string())));
  }

  CScaleShowInfo scale;
  TimeLineModel model;
  COperaXML presentation{scale};
  COperaXML marks{scale};
  CutMemOpera frameMap;
  NoPreview preview;
  EditContext context{model, presentation, marks, frameMap, preview, scale};
  CommandManager history;
  FakeNotify notify;
  fs::path folder_;
  QString pictures_;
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
    model.RestoreMarkState({{{10, 20}}});
    tl_->update();
    Drag(120, 120 + c.dx, Centre());
    ASSERT_EQ(model.CommittedAreas().size(), 1u) << c.what;
    EXPECT_NEAR(model.CommittedAreas()[0].start, c.area.start, 1e-9) << c.what;
    EXPECT_NEAR(model.CommittedAreas()[0].end, c.area.end, 1e-9) << c.what;
    EXPECT_EQ(model.WorkingAreas(), model.CommittedAreas()) << c.what;
    EXPECT_EQ(history.Size(), c.commands) << c.what;
  }
}

TEST_F(TimeLineWndTest, ChapterDragMovesOrSnapsBackSilently) {
  TwoChapters();
  Drag(360, 360 + 240, Centre());  // onto the chapter at 50 s
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"00:00:30", L"00:00:50"}));
  EXPECT_EQ(history.Size(), 0u);
  EXPECT_TRUE(notify.warnings.empty());

  Drag(360, 360 + 60, Centre());
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"00:00:35", L"00:00:50"}));
  EXPECT_EQ(history.Size(), 1u);
  EXPECT_EQ(model.Selection().kind, TimeLineSelection::kChapter);
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"00:00:30", L"00:00:50"}));
}

TEST_F(TimeLineWndTest, ContextMenuItemsByKindAndLoadMode) {
  TwoChapters();
  model.RestoreMarkState({{{10, 20}}});
  tl_->SetLoadMode(0);
  menus_.answer = 2;  // "裁剪选中"
  RightClick(180, Centre());
  menus_.answer = 0;
  RightClick(360, Centre());
  RightClick(780, Centre());  // the track
  RightClick(780, 10);        // the ruler: no menu
  ASSERT_EQ(menus_.enabled.size(), 3u);
  EXPECT_EQ(menus_.enabled[0], (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(menus_.enabled[1], (std::vector<int>{5, 6}));
  EXPECT_EQ(menus_.enabled[2], (std::vector<int>{4}));
  EXPECT_EQ(notify.cuts, (std::vector<std::pair<double, double>>{{10, 20}}));

  menus_.answer = 6;  // "删除" on a chapter: one command
  RightClick(600, Centre());
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"00:00:30"}));
  EXPECT_EQ(history.Size(), 1u);

  menus_.answer = 3;  // disabled for the track: nothing happens
  RightClick(780, Centre());
  EXPECT_FALSE(tl_->ChapterEdit()->isVisible());

  for (int mode : {1, 2}) {
    tl_->SetLoadMode(mode);
    RightClick(360, Centre());
  }
  EXPECT_EQ(menus_.enabled.size(), 5u);  // a single recording opens no menu
}

TEST_F(TimeLineWndTest, ChapterEditEnterEscapeAndClickAway) {
  TwoChapters();
  platform::ui::Edit* edit = tl_->ChapterEdit();
  ASSERT_NE(edit, nullptr);

  menus_.answer = 5;  // rename "intro"
  RightClick(360, Centre());
  ASSERT_TRUE(edit->isVisible());
  EXPECT_EQ(edit->GetWindowText(), "intro");
  EXPECT_EQ(edit->geometry(), QRect(360, Centre() - 5 - 25, 150, 25));
  EXPECT_TRUE(edit->LineEdit()->hasFocus());
  Type(edit, "导入");  // replaces the selected title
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
  EXPECT_EQ(edit->geometry().right() + 1, 840);  // left of its time near the right edge
  Type(edit, "结尾");
  tl_->OnHostMouseDown(tl_->mapTo(host_.get(), QPoint(400, Centre())));  // inside the control: commits too
  EXPECT_FALSE(edit->isVisible());
  ASSERT_EQ(presentation.Chapters().size(), 3u);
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
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"00:00:35", L"00:00:50"}));  // live
  tl_->clearFocus();  // the focus went mid-drag
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"00:00:30", L"00:00:50"}));
  Release(420, Centre());
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"00:00:30", L"00:00:50"}));
  EXPECT_EQ(history.Size(), 0u);

  model.RestoreMarkState({{{10, 20}}});
  Press(240, Centre());  // the end edge
  Move(300, Centre());
  EXPECT_NEAR(model.WorkingAreas()[0].end, 25.00001, 1e-9);
  tl_->OnCaptureLost();
  EXPECT_EQ(model.WorkingAreas(), model.CommittedAreas());
  Release(300, Centre());
  EXPECT_EQ(history.Size(), 0u);
}

TEST_F(TimeLineWndTest, ArrowKeysMoveTheSelectedChapter) {
  TwoChapters();
  Press(360, Centre());
  Release(360, Centre());
  ASSERT_TRUE(tl_->hasFocus());
  QTest::keyClick(tl_, Qt::Key_Right);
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
  const platform::ui::Element* tip = tl_->RulerTip();
  ASSERT_NE(tip, nullptr);
  EXPECT_FALSE(tip->isVisible());
  Move(125, 20);  // the ruler: the time of unit 10
  ASSERT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->GetWindowText(), "00:00:10");
  EXPECT_EQ(tip->geometry(), QRect(120 - 12, 40, 52, 26));
  Move(700, Centre());
  EXPECT_FALSE(tip->isVisible());
}

TEST_F(TimeLineWndTest, ScrollsHorizontallyAfterZoom) {
  platform::ui::ScrollBar* bar = tl_->HorizontalBar();
  EXPECT_TRUE(tl_->IsHorizontalBarShown());  // 1200 px of content in 900
  EXPECT_EQ(bar->Max(), 1200 - 900);
  tl_->SetDuration(60);
  EXPECT_FALSE(tl_->IsHorizontalBarShown());
  tl_->SetDuration(100);

  tl_->SetPlayPosition(50);
  for (int i = 0; i < 3; ++i) tl_->ZoomIn();
  EXPECT_FALSE(tl_->CanZoomIn());
  EXPECT_TRUE(tl_->CanZoomOut());
  tl_->ZoomIn();  // at the last level: nothing changes
  EXPECT_EQ(scale.LevelIndex(), 3);
  EXPECT_EQ(bar->Max(), 2500 * 24 - 900);
  const TimeLineLayout layout = tl_->Interaction()->Layout();
  ASSERT_TRUE(layout.playLineShown);  // recentred on the play head
  EXPECT_NEAR(layout.playLineX, 450, 24);
  EXPECT_EQ(bar->Value(), model.ScrollOffset());

  bar->SetValue(2400);
  EXPECT_EQ(model.ScrollOffset(), 2400);
  Press(120, Centre());  // an empty part of the track: unit (2400 + 120) / 24 = 105
  Release(120, Centre());
  EXPECT_NEAR(model.Position(), 105 * 0.04 + 0.00001, 1e-9);
  EXPECT_EQ(model.ScrollOffset(), 2400);
}

TEST_F(TimeLineWndTest, GrabsAtZoomLevelsZeroAndThree) {
  TwoChapters();
  presentation.Thumbs() = {{L"1", L"", L"00:00:00", 1}, {L"2", L"", L"00:00:12", 2}, {L"3", L"", L"00:00:40", 3}};
  marks.Marks() = {{L"1", L"", L"00:00:45"}};
  model.RestoreMarkState({{{10, 20}, {62, -1}}});
  tl_->SetCutPlaces({{5, 6.5}});
  model.Selection().kind = TimeLineSelection::kArea;
  model.Selection().area = {10, 20};
  tl_->SetPlayPosition(25);
  Grab("timeline_zoom0.png");
  for (int i = 0; i < 3; ++i) tl_->ZoomIn();
  tl_->SetPlayPosition(10.4);
  Grab("timeline_zoom3.png");
}

}  // namespace
}  // namespace clipeditor
