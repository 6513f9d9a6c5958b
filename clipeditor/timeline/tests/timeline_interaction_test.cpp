/*
 * Drives a TimeLineInteraction with simulated mouse, key and menu input and checks what it leaves
 * in the model, the chapter and thumbnail lists, the undo history and a recording host. A Fixture
 * wires these objects together, so an edit made through ui is read back from model or presentation
 * and counted in history. Tables of cases build a fresh Fixture for each row, so no row sees
 * another's edits.
 */
#include <gtest/gtest.h>

#include "TimeLineInteraction.h"
#include "TimeText.h"

namespace clipeditor {
namespace {

struct NoPreview : ICutPreview {
  bool Make(const CutMemOpera&) override { return true; }
  void DeletePreviews() override {}
};

// Records what the interaction asks of its host. The answers it gives back, playing and
// menuAnswer, are set by the test before the input is sent.
struct FakeHost : ITimeLineHost {
  int positionSets = 0, chapterRefreshes = 0, thumbRefreshes = 0, pauses = 0;
  std::vector<std::wstring> warnings;
  bool playing = false;
  unsigned menuAnswer = 0;
  std::vector<unsigned> menus;  // the enabled items of every menu shown
  std::vector<std::pair<double, double>> cuts;
  int cutAll = 0;
  std::wstring tip, tipPicture, rulerTip, editText;
  int rulerTipX = 0;
  bool editShown = false;

  void OnPlayPositionSet() override { ++positionSets; }
  void ShowTip(const std::wstring& text, const std::wstring& picture, int, int) override {
    tip = text;
    tipPicture = picture;
  }
  void ShowRulerTip(const std::wstring& text, int x, int) override {
    rulerTip = text;
    rulerTipX = x;
  }
  void OnChaptersChanged() override { ++chapterRefreshes; }
  void OnThumbsChanged() override { ++thumbRefreshes; }
  void Warn(const std::wstring& text) override { warnings.push_back(text); }
  bool IsPlaying() override { return playing; }
  void Pause() override {
    ++pauses;
    playing = false;
  }
  // Answers at once instead of waiting for a user, so the chosen command has already run when
  // RightClick returns.
  unsigned ChooseMenuItem(int, int, unsigned enabled) override {
    menus.push_back(enabled);
    return menuAnswer;
  }
  void CutArea(double s, double e) override { cuts.emplace_back(s, e); }
  void CutAll() override { ++cutAll; }
  void ShowChapterEdit(const std::wstring& text) override {
    editShown = true;
    editText = text;
  }
  void HideChapterEdit() override { editShown = false; }
  void Redraw() override {}
};

// Level 0 (12 px a second) on a 600 x 120 control: x = 12 t, the track's centre at y 76.
struct Fixture {
  // Members are initialised in this order and the later ones are built from the earlier: both
  // lists need scale, context needs the six objects above it, ui needs context, history and host.
  CScaleShowInfo scale;
  TimeLineModel model;
  COperaXML presentation{scale};
  COperaXML marks{scale};
  CutMemOpera frameMap;
  NoPreview preview;
  EditContext context{model, presentation, marks, frameMap, preview, scale};
  CommandManager history;
  FakeHost host;
  TimeLineInteraction ui{context, history, host};

  explicit Fixture(double duration = 100) {
    model.SetDuration(duration);
    frameMap.Init(duration);
    ui.SetView({0, 0, 600, 120}, {});
  }
  int Centre() const { return ui.Layout().centreLine; }
  // Plays a whole gesture at one height. The pointer moves to the press point first, as a real
  // mouse would, so the hover state belongs to that point. Equal fromX and toX make a plain click.
  void Drag(int fromX, int toX, int y) {
    ui.MouseMove(fromX, y);
    ui.Press(fromX, y);
    ui.MouseMove(toX, y);
    ui.Release(toX, y);
  }
  std::vector<std::wstring> ChapterTimes() const {
    std::vector<std::wstring> times;
    for (const ChapterNode& c : presentation.Chapters()) times.push_back(c.timeText);
    return times;
  }
};

using Areas = std::vector<CutArea>;

// The first area spans x 120 to 240, the chapter is at 360, the thumbnail at 480 and the play
// line, for 25 s, at 300. Probes at c + 25 pass below the area's body and reach the handles.
TEST(TimeLineInteraction, HoverModesAndCursors) {
  Fixture f;
  f.model.AddMarkPoint(10);
  f.model.AddMarkPoint(20);
  f.model.AddMarkPoint(50);  // open: only a start handle
  f.presentation.Chapters() = {{L"1", L"intro", L"00:00:30"}};
  f.presentation.Thumbs() = {{L"7", L"", L"00:00:40", 7}};
  f.ui.SetPlayPosition(25);
  const int c = f.Centre();
  const struct {
    int x, y;
    HoverMode mode;
  } cases[] = {
      {360, c, HoverMode::kChapter},  {480, c, HoverMode::kThumb},    {121, c, HoverMode::kAreaEdge},
      {239, c, HoverMode::kAreaEdge}, {180, c, HoverMode::kAreaBody}, {120, c + 25, HoverMode::kHandle},
      {560, c + 25, HoverMode::kNone}, {600, c, HoverMode::kNone},    {300, 80, HoverMode::kPlayLine},
      {300, 20, HoverMode::kPlayHead}, {50, 20, HoverMode::kNone},
  };
  for (const auto& k : cases) {
    f.ui.MouseMove(k.x, k.y);
    EXPECT_EQ(f.ui.Hover(), k.mode) << k.x << "," << k.y;
  }
  // 599 is the last pixel inside the control. The handle for 50 s is centred on x 600, so only its
  // left part can be hit.
  f.ui.MouseMove(600 - 1, c + 25);
  EXPECT_EQ(f.ui.Hover(), HoverMode::kHandle);  // the open area's start handle at 50 s
  EXPECT_EQ(CursorOf(HoverMode::kAreaEdge), TimeLineCursor::kSizeWE);
  EXPECT_EQ(CursorOf(HoverMode::kChapter), TimeLineCursor::kHand);
  EXPECT_EQ(CursorOf(HoverMode::kNone), TimeLineCursor::kDefault);
}

TEST(TimeLineInteraction, TipsOverNodesAndTheRuler) {
  Fixture f;
  f.presentation.Chapters() = {{L"1", L"intro", L"00:00:30"}};
  f.presentation.Thumbs() = {{L"7", L"", L"00:00:40", 3}};
  f.model.SetScrollOffset(120);
  f.ui.SetThumbFolder(L"/course/001/thumb/");
  const int c = f.Centre();
  f.ui.MouseMove(360 - 120, c);
  EXPECT_EQ(f.host.tip, L"intro");
  // Four pixels off the centre is still inside the node. The file name comes from the entry's
  // picture number 3, not from its id 7.
  f.ui.MouseMove(480 - 120 + 4, c + 4);
  EXPECT_EQ(f.host.tipPicture, L"/course/001/thumb/slide_3.jpg");
  f.ui.MouseMove(100, c + 30);
  EXPECT_EQ(f.host.tip, L"");
  EXPECT_EQ(f.host.tipPicture, L"");
  EXPECT_EQ(f.host.rulerTip, L"");
  f.ui.SetCutPlaces({{30, 32.5}});
  // y 130 is below the 120 px control, yet inside the marker's hit area. The tip gives the cut's
  // length: 32.5 - 30 is 2 s and 12.5 frames at 25 a second, shown as 12.
  f.ui.MouseMove(240, 40 + 90);  // the foot of the cut-history marker at 30 s
  EXPECT_EQ(f.host.tip, L"剪切时长：2秒12帧");
  // 125 + 120 is content pixel 245, and 245 / 12 gives unit 20. That unit begins at 240, which is
  // x 120 in the view.
  f.ui.MouseMove(125, 20);  // the ruler: unit 20 of the scrolled view
  EXPECT_EQ(f.host.rulerTip, L"00:00:20");
  EXPECT_EQ(f.host.rulerTipX, 120 - 12);  // where the unit is shown, not where it is in the content
}

// The edges stand at x 120 and 240. A drag counts whole units of 12 px from the press point and
// adds 0.00001 s, so 36 px take the start to 10 + 3.00001 and -24 px to 10 - 1.99999. An edge
// pulled past the opposite one goes back to its old time and makes no command.
TEST(TimeLineInteraction, EdgeDrags) {
  struct Case {
    const char* what;
    int fromX, dx;
    Areas areas;
    size_t commands;
  };
  const Case cases[] = {
      {"start beyond the end is refused", 120, 180, {{10, 20}}, 0},
      {"start three units on", 120, 36, {{13.00001, 20}}, 1},
      {"start by less than a unit", 120, 5, {{10, 20}}, 0},
      {"start to the left", 120, -24, {{8.00001, 20}}, 1},
      {"end before the start is refused", 240, -180, {{10, 20}}, 0},
      {"end two units on", 240, 24, {{10, 22.00001}}, 1},
      {"released where it was pressed", 240, 0, {{10, 20}}, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.model.AddMarkPoint(10);
    f.model.AddMarkPoint(20);
    f.Drag(c.fromX, c.fromX + c.dx, f.Centre());
    ASSERT_EQ(f.model.CommittedAreas().size(), c.areas.size()) << c.what;
    EXPECT_NEAR(f.model.CommittedAreas()[0].start, c.areas[0].start, 1e-9) << c.what;
    EXPECT_NEAR(f.model.CommittedAreas()[0].end, c.areas[0].end, 1e-9) << c.what;
    // Both lists must agree once the button is up, also after a refused drag, so that no
    // half-finished position stays behind.
    EXPECT_EQ(f.model.WorkingAreas(), f.model.CommittedAreas()) << c.what;
    EXPECT_EQ(f.history.Size(), c.commands) << c.what;
    EXPECT_EQ(f.ui.Drag(), HoverMode::kNone) << c.what;
  }
}

// Both edges move by the same step, so the length of 10 s is kept. At the left end the area stops
// at 0 instead of shrinking: -600 px give {0, 10}. For -11 px the division by 12 truncates to 0
// units, and nothing is committed.
TEST(TimeLineInteraction, AreaBodyDragsAndUndo) {
  struct Case {
    const char* what;
    int dx;
    CutArea area;
    size_t commands;
  };
  const Case cases[] = {
      {"two units right", 24, {12.00001, 22.00001}, 1},
      {"past 0", -600, {0, 10}, 1},
      {"one pixel: none", 1, {10, 20}, 0},
      {"less than a unit to the left: none", -11, {10, 20}, 0},
      {"one unit", 12, {11.00001, 21.00001}, 1},
      {"at the press point: none", 0, {10, 20}, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.model.AddMarkPoint(10);
    f.model.AddMarkPoint(20);
    f.Drag(180, 180 + c.dx, f.Centre());
    ASSERT_EQ(f.model.CommittedAreas().size(), 1u) << c.what;
    EXPECT_NEAR(f.model.CommittedAreas()[0].start, c.area.start, 1e-9) << c.what;
    EXPECT_NEAR(f.model.CommittedAreas()[0].end, c.area.end, 1e-9) << c.what;
    EXPECT_EQ(f.history.Size(), c.commands) << c.what;
    EXPECT_EQ(f.model.Selection().kind, TimeLineSelection::kArea) << c.what;
    EXPECT_NEAR(f.model.Position(), 10, 1e-9) << c.what;  // the press moved the play head to the start
    if (c.commands) {
      ASSERT_TRUE(f.history.Undo());
      EXPECT_EQ(f.model.CommittedAreas(), (Areas{{10, 20}})) << c.what;
    }
  }
}

// The dragged chapter starts at x 60, 5 s. 60 px take it to 10 s, past its neighbour at 8 s, and
// the list is put back in time order. 36 px land exactly on 8 s, which is taken, so it returns
// without the warning that the arrow keys give.
TEST(TimeLineInteraction, ChapterDrags) {
  struct Case {
    const char* what;
    int dx;
    std::vector<std::wstring> times;
    size_t commands;
  };
  const Case cases[] = {
      {"two units", 24, {L"00:00:07", L"00:00:08"}, 1},
      {"past the next chapter: sorted", 60, {L"00:00:08", L"00:00:10"}, 1},
      {"onto another chapter snaps back silently", 36, {L"00:00:05", L"00:00:08"}, 0},
      {"at the press point", 0, {L"00:00:05", L"00:00:08"}, 0},
      {"one pixel away", 1, {L"00:00:05", L"00:00:08"}, 0},
      {"one unit away", 12, {L"00:00:06", L"00:00:08"}, 1},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.presentation.Chapters() = {{L"1", L"a", L"00:00:05"}, {L"2", L"b", L"00:00:08"}};
    f.Drag(60, 60 + c.dx, f.Centre());
    EXPECT_EQ(f.ChapterTimes(), c.times) << c.what;
    EXPECT_EQ(f.history.Size(), c.commands) << c.what;
    EXPECT_TRUE(f.host.warnings.empty()) << c.what;
    EXPECT_EQ(f.model.Selection().kind, TimeLineSelection::kChapter) << c.what;
    if (c.commands) {
      ASSERT_TRUE(f.history.Undo());
      EXPECT_EQ(f.ChapterTimes(), (std::vector<std::wstring>{L"00:00:05", L"00:00:08"})) << c.what;
    }
  }
}

// A drag changes the list while the mouse moves, so breaking it off must restore the time from
// before the press. A release that comes after the cancel must not commit anything either.
TEST(TimeLineInteraction, LostCaptureOrActivationPutsTheDragBack) {
  Fixture f;
  f.presentation.Chapters() = {{L"1", L"a", L"00:00:05"}};
  f.presentation.Thumbs() = {{L"4", L"", L"00:00:20", 4}};
  const int c = f.Centre();
  f.ui.MouseMove(60, c);
  f.ui.Press(60, c);
  f.ui.MouseMove(120, c);
  EXPECT_EQ(f.ChapterTimes(), (std::vector<std::wstring>{L"00:00:10"}));  // moved live
  f.ui.CancelDrag();
  EXPECT_EQ(f.ChapterTimes(), (std::vector<std::wstring>{L"00:00:05"}));
  f.ui.Release(120, c);
  EXPECT_EQ(f.history.Size(), 0u);

  f.ui.MouseMove(240, c);
  f.ui.Press(240, c);
  f.ui.MouseMove(300, c);
  EXPECT_EQ(f.presentation.Thumbs()[0].timeText, L"00:00:25");
  f.ui.Deactivated();
  EXPECT_EQ(f.presentation.Thumbs()[0].timeText, L"00:00:20");
  EXPECT_EQ(f.model.Selection().kind, TimeLineSelection::kNone);
  EXPECT_EQ(f.history.Size(), 0u);
}

// The second drag ends on the other thumbnail's 30 s and falls back to 22 s, the time at its own
// press, not to the original 20 s. It makes no command, so Undo takes back the first drag.
TEST(TimeLineInteraction, ThumbnailDragMakesOneEdit) {
  Fixture f;
  f.presentation.Thumbs() = {{L"4", L"", L"00:00:20", 4}, {L"5", L"", L"00:00:30", 5}};
  f.Drag(240, 264, f.Centre());
  ASSERT_EQ(f.history.Size(), 1u);
  EXPECT_EQ(f.presentation.Thumbs()[0].timeText, L"00:00:22");
  f.Drag(264, 360, f.Centre());  // onto the other thumbnail
  EXPECT_EQ(f.history.Size(), 1u);
  EXPECT_EQ(f.presentation.Thumbs()[0].timeText, L"00:00:22");
  ASSERT_TRUE(f.history.Undo());
  EXPECT_EQ(f.presentation.Thumbs()[0].timeText, L"00:00:20");
}

// A drag without distance serves as a click. The press at x 305 lies below the track, so it moves
// the play head to unit 25 and clears the selection.
TEST(TimeLineInteraction, ClicksOnTheTrackAndThePlayHead) {
  Fixture f;
  f.presentation.Chapters() = {{L"1", L"a", L"00:00:05"}};
  f.Drag(60, 60, f.Centre());
  ASSERT_EQ(f.model.Selection().kind, TimeLineSelection::kChapter);
  f.ui.MouseMove(305, f.Centre() + 30);
  f.ui.Press(305, f.Centre() + 30);
  EXPECT_NEAR(f.model.Position(), 25.00001, 1e-9);  // the clicked unit
  EXPECT_EQ(f.model.Selection().kind, TimeLineSelection::kNone);
  f.ui.Release(305, f.Centre() + 30);
  EXPECT_GT(f.host.positionSets, 0);

  f.Drag(300, 336, 20);  // the play head, three units on
  // The step of 3.00001 is added to 25.00001, so the small additions sum up. Moving the play head
  // is no edit and leaves the history empty.
  EXPECT_NEAR(f.model.Position(), 28.00002, 1e-9);
  EXPECT_EQ(f.history.Size(), 0u);
}

// The codes are the Windows ones: 37 left, 39 right, 38 up. Key returns false when there is
// nothing to move or the object already stands at 0 or at the end. A target time that is taken
// gives true, because the key was answered with a warning.
TEST(TimeLineInteraction, ArrowKeys) {
  struct Case {
    const char* what;
    int kind;  // what is selected
    double time;
    int vk;
    bool handled;
    size_t commands;
    std::wstring warning;
  };
  const Case cases[] = {
      {"chapter at 0, left", TimeLineSelection::kChapter, 0.00001, 37, false, 0, L""},
      {"chapter right onto another", TimeLineSelection::kChapter, 0.00001, 39, true, 0,
       L"将要移动到的时间点已经有章节信息!"},
      {"chapter left", TimeLineSelection::kChapter, 5.00001, 37, true, 1, L""},
      {"chapter at the end, right", TimeLineSelection::kChapter, 100, 39, false, 0, L""},
      {"thumbnail right onto another", TimeLineSelection::kThumb, 10.00001, 39, true, 0,
       L"将要移动到的时间点已经有缩略图信息!"},
      {"thumbnail left", TimeLineSelection::kThumb, 10.00001, 37, true, 1, L""},
      {"area right", TimeLineSelection::kArea, 0, 39, true, 1, L""},
      {"area at 0, left", TimeLineSelection::kArea, 0, 37, false, 0, L""},
      {"nothing selected", TimeLineSelection::kNone, 0, 39, false, 0, L""},
      {"another key", TimeLineSelection::kChapter, 5.00001, 38, false, 0, L""},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Neighbours one second apart, at 0 and 1 s here and at 10 and 11 s below, turn one step right
    // into a collision. The last chapter is at 100 s, the end of the media.
    f.presentation.Chapters() = {{L"1", L"a", L"00:00:00"}, {L"2", L"b", L"00:00:01"}, {L"3", L"c", L"00:00:05"},
                                 {L"4", L"d", L"00:01:40"}};
    f.presentation.Thumbs() = {{L"1", L"", L"00:00:10", 1}, {L"2", L"", L"00:00:11", 2}};
    f.model.AddMarkPoint(0);
    f.model.AddMarkPoint(10);
    TimeLineSelection& s = f.model.Selection();
    s.kind = c.kind;
    if (c.kind == TimeLineSelection::kChapter) {
      for (const ChapterNode& n : f.presentation.Chapters()) {
        // The comparison has to tolerate the small addition: 5.00001 must find the chapter at
        // 00:00:05.
        if (TimesEqual(ParseTime(n.timeText), c.time)) s.chapterId = n.id, s.chapterTimeText = n.timeText;
      }
      s.chapterTime = c.time;
    } else if (c.kind == TimeLineSelection::kThumb) {
      s.thumbId = L"1";
      s.thumbTimeText = L"00:00:10";
      s.thumbTime = c.time;
    } else if (c.kind == TimeLineSelection::kArea) {
      s.index = 0;
      s.area = {0, 10};
    }
    EXPECT_EQ(f.ui.Key(c.vk), c.handled) << c.what;
    EXPECT_EQ(f.history.Size(), c.commands) << c.what;
    EXPECT_EQ(f.host.warnings, c.warning.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.warning})
        << c.what;
  }
}

TEST(TimeLineInteraction, KeysFollowTheMovedObject) {
  // Dragged past the other thumbnail, sorting gives it the other's id; the key moves it still.
  Fixture f;
  f.presentation.Thumbs() = {{L"1", L"", L"00:00:10", 1}, {L"2", L"", L"00:00:11", 2}};
  // The thumbnail goes from 10 to 12 s, past the one at 11 s, and becomes the second entry; the
  // key then takes it on to 13 s.
  f.Drag(120, 144, f.Centre());
  ASSERT_EQ(f.model.Selection().kind, TimeLineSelection::kThumb);
  EXPECT_TRUE(f.ui.Key(39));
  EXPECT_EQ(f.presentation.Thumbs()[0].timeText, L"00:00:11");
  EXPECT_EQ(f.presentation.Thumbs()[1].timeText, L"00:00:13");
  // The picture number travels with the thumbnail, so it proves which one the key moved where the
  // id cannot.
  EXPECT_EQ(f.presentation.Thumbs()[1].picture, 1);
  EXPECT_EQ(f.history.Size(), 2u);

  Fixture chapters;
  chapters.presentation.Chapters() = {{L"1", L"a", L"00:00:10"}, {L"2", L"b", L"00:00:12"}};
  chapters.Drag(120, 120, chapters.Centre());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(chapters.ui.Key(39));  // 11, then 12 is taken twice
  EXPECT_EQ(chapters.host.warnings.size(), 2u);
  EXPECT_EQ(chapters.ChapterTimes(), (std::vector<std::wstring>{L"00:00:11", L"00:00:12"}));
  EXPECT_EQ(chapters.presentation.Chapters()[0].title, L"a");
  EXPECT_EQ(chapters.model.Selection().chapterId, L"1");
}

// The track reaches 20 px each way from the centre line, so dy 10 at an empty x is the track, 30
// is below it and -60 is in the ruler. Only load mode 0 gives a context or a menu.
TEST(TimeLineInteraction, ContextMenuByKindAndLoadMode) {
  struct Case {
    const char* what;
    int loadMode, x, dy;  // dy from the centre line
    int kind;
    bool menu;
    unsigned enabled;
  };
  const unsigned cut = 1u << 1 | 1u << 2 | 1u << 3;
  const Case cases[] = {
      {"area", 0, 180, 0, TimeLineContext::kArea, true, cut},
      {"chapter", 0, 360, 0, TimeLineContext::kChapter, true, 1u << 5 | 1u << 6},
      {"thumbnail", 0, 480, 0, TimeLineContext::kThumb, true, 1u << 6},
      {"track", 0, 540, 10, TimeLineContext::kTrack, true, 1u << 4},
      {"the ruler", 0, 540, -60, TimeLineContext::kNone, false, 0},
      {"below the track", 0, 540, 30, TimeLineContext::kNone, false, 0},
      {"one recording", 1, 360, 0, TimeLineContext::kNone, false, 0},
      {"the other recording", 2, 540, 10, TimeLineContext::kNone, false, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.ui.SetLoadMode(c.loadMode);
    f.model.AddMarkPoint(10);
    f.model.AddMarkPoint(20);
    f.presentation.Chapters() = {{L"1", L"intro", L"00:00:30"}};
    f.presentation.Thumbs() = {{L"7", L"", L"00:00:40", 7}};
    f.host.playing = true;
    f.ui.RightClick(c.x, f.Centre() + c.dy);
    EXPECT_EQ(f.ui.Context().kind, c.kind) << c.what;
    ASSERT_EQ(f.host.menus.size(), c.menu ? 1u : 0u) << c.what;
    if (c.menu) {
      EXPECT_EQ(f.host.menus[0], c.enabled) << c.what;
    }
    // In load mode 0 playback is paused once even where no menu follows, as on the ruler.
    EXPECT_EQ(f.host.pauses, c.loadMode == 0 ? 1 : 0) << c.what;
  }
}

// The cut commands go to the host, which only records them, so the area is still there for the
// second click and the history counts just the two deletions.
TEST(TimeLineInteraction, MenuChoices) {
  Fixture f;
  f.model.AddMarkPoint(10);
  f.model.AddMarkPoint(20);
  f.presentation.Chapters() = {{L"1", L"intro", L"00:00:30"}};
  f.presentation.Thumbs() = {{L"7", L"", L"00:00:40", 7}};
  const int c = f.Centre();
  f.host.menuAnswer = kMenuCutSelected;
  f.ui.RightClick(180, c);
  EXPECT_EQ(f.host.cuts, (std::vector<std::pair<double, double>>{{10, 20}}));
  f.host.menuAnswer = kMenuCutAll;
  f.ui.RightClick(180, c);
  EXPECT_EQ(f.host.cutAll, 1);
  // One answer serves both clicks: the object under the pointer decides what is deleted.
  f.host.menuAnswer = kMenuDelete;
  f.ui.RightClick(480, c);
  EXPECT_TRUE(f.presentation.Thumbs().empty());
  f.ui.RightClick(360, c);
  EXPECT_TRUE(f.presentation.Chapters().empty());
  EXPECT_EQ(f.history.Size(), 2u);
}

// Opens the title edit from the menu and ends it in different ways; 13 is Enter and 27 Escape. A
// new chapter's time comes from the right click: 541 / 12 gives unit 45, so 00:00:45.
TEST(TimeLineInteraction, ChapterEdit) {
  struct Case {
    const char* what;
    bool rename;
    std::vector<std::pair<int, std::wstring>> keys;  // key, the edit's text
    bool clickAway;
    std::vector<ChapterNode> chapters;
    bool stillOpen;
  };
  const ChapterNode intro{L"1", L"intro", L"00:00:30"};
  const Case cases[] = {
      {"add with Enter", false, {{13, L"part two"}}, false, {intro, {L"2", L"part two", L"00:00:45"}}, false},
      {"Escape adds nothing", false, {{27, L"part two"}}, false, {intro}, false},
      {"Enter on a blank title does nothing", false, {{13, L""}}, false, {intro}, true},
      {"a click elsewhere commits", false, {}, true, {intro, {L"2", L"x", L"00:00:45"}}, false},
      {"rename with Enter", true, {{13, L"opening"}}, false, {{L"1", L"opening", L"00:00:30"}}, false},
      {"rename, a click elsewhere commits", true, {}, true, {{L"1", L"x", L"00:00:30"}}, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.presentation.Chapters() = {intro};
    f.host.menuAnswer = c.rename ? kMenuRename : kMenuAddChapter;
    f.ui.RightClick(c.rename ? 360 : 541, f.Centre() + (c.rename ? 0 : 10));
    ASSERT_TRUE(f.ui.EditVisible()) << c.what;
    EXPECT_EQ(f.host.editText, c.rename ? L"intro" : L"") << c.what;
    for (const auto& [key, text] : c.keys) f.ui.EditKey(key, text);
    if (c.clickAway) f.ui.HostMouseDown(false, false, L"x");
    EXPECT_EQ(f.presentation.Chapters(), c.chapters) << c.what;
    EXPECT_EQ(f.ui.EditVisible(), c.stillOpen) << c.what;
    EXPECT_EQ(f.host.editShown, c.stillOpen) << c.what;
  }
}

// The edit stays open while its chapter disappears. Enter must then neither turn the rename into a
// new chapter nor leave a command.
TEST(TimeLineInteraction, RenameOfAChapterThatIsGoneAddsNone) {
  Fixture f;
  f.presentation.Chapters() = {{L"1", L"intro", L"00:00:30"}};
  f.host.menuAnswer = kMenuRename;
  f.ui.RightClick(360, f.Centre());
  f.presentation.Chapters().clear();  // deleted from the list meanwhile
  f.ui.EditKey(13, L"ghost");
  EXPECT_TRUE(f.presentation.Chapters().empty());
  EXPECT_EQ(f.history.Size(), 0u);
}

// The edit is 150 x 25 px, its bottom 5 px above the centre line. From x 540 it would end at 690,
// beyond the view's 600, so it goes to the left of the clicked point.
TEST(TimeLineInteraction, ChapterEditPlacement) {
  Fixture f;
  f.host.menuAnswer = kMenuAddChapter;
  const int c = f.Centre();
  f.ui.RightClick(120, c);
  EXPECT_EQ(f.ui.EditRect(), (TlRect{120, c - 30, 270, c - 5}));
  f.ui.EditKey(27, L"");
  f.ui.RightClick(540, c);
  EXPECT_EQ(f.ui.EditRect(), (TlRect{390, c - 30, 540, c - 5}));  // flipped at the right edge
  f.model.SetScrollOffset(120);
  // The rectangle follows the current offset: 540 - 120 is 420, and 420 + 150 = 570 fits again.
  EXPECT_EQ(f.ui.EditRect(), (TlRect{420, c - 30, 570, c - 5}));  // follows scrolling, room again
}

// The first argument tells whether the press was inside the control: such a press keeps the
// selection here, one outside clears it.
TEST(TimeLineInteraction, PressesOutsideTheControlClearTheSelection) {
  Fixture f;
  f.presentation.Chapters() = {{L"1", L"a", L"00:00:05"}};
  f.Drag(60, 60, f.Centre());
  f.ui.HostMouseDown(true, false, L"");
  EXPECT_EQ(f.model.Selection().kind, TimeLineSelection::kChapter);
  f.ui.HostMouseDown(false, false, L"");
  EXPECT_EQ(f.model.Selection().kind, TimeLineSelection::kNone);
}

// A position out of view is scrolled to the middle, 300 px from the left edge. At offset 420, 50 s
// stands at 600 - 420 = 180 and nothing scrolls. Values outside the media are limited, -5 to 0 and
// 500 to 100, and are still reported, which makes four calls.
TEST(TimeLineInteraction, PlayPositionScrollsIntoView) {
  Fixture f;
  f.ui.SetPlayPosition(60);  // x 720, beyond the 600 px view
  EXPECT_EQ(f.model.ScrollOffset(), 720 - 300);
  f.ui.SetPlayPosition(50);  // in view: stays
  EXPECT_EQ(f.model.ScrollOffset(), 420);
  f.ui.SetPlayPosition(-5);
  EXPECT_EQ(f.model.Position(), 0);
  EXPECT_EQ(f.model.ScrollOffset(), 0);
  f.ui.SetPlayPosition(500);
  EXPECT_EQ(f.model.Position(), 100);
  EXPECT_EQ(f.host.positionSets, 4);
}

// The model and the offset change as with SetPlayPosition, but the host is not told. Otherwise
// following the players would make them seek to where they already are.
TEST(TimeLineInteraction, ThePlayersPositionScrollsWithoutSeekingThem) {
  Fixture f;
  f.ui.ScrollToPosition(60);
  EXPECT_EQ(f.model.Position(), 60);
  EXPECT_EQ(f.model.ScrollOffset(), 720 - 300);
  EXPECT_EQ(f.host.positionSets, 0);
}

}  // namespace
}  // namespace clipeditor
