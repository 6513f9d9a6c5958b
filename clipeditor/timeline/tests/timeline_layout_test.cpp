/*
 * Checks the geometry of the time line as plain numbers, without drawing. A Scene holds the scale,
 * the model and the lists; Metrics turns scale, scroll offset and duration into conversions
 * between time and pixels, and Layout uses them to place the ruler, areas, nodes and play head.
 * Tests change the Scene and then ask for a new layout, since an earlier one does not follow.
 */
#include <gtest/gtest.h>

#include "TimeLineLayout.h"

namespace clipeditor {
namespace {

constexpr TlRect kControl{0, 0, 600, 120};

struct Scene {
  CScaleShowInfo scale;
  TimeLineModel model;
  COperaXML presentation{scale};
  COperaXML marks{scale};
  std::vector<CutPlace> cutPlaces;

  explicit Scene(double duration, int level = 0) {
    scale.SetLevelIndex(level);
    model.SetDuration(duration);
  }
  // Built anew on each call, so a changed scroll offset or duration takes effect at the next one.
  TimeLineMetrics Metrics() const { return {scale, kControl, model.ScrollOffset(), model.Duration()}; }
  TimeLineLayout Layout() const { return LayOutTimeLine({model, presentation, marks, cutPlaces, scale, {}}, Metrics()); }
};

// Pixels count whole units of 12 px here: 10.99 s is still in unit 10, at x 120. The way back
// gives the unit's start plus 0.00001, so x 125 becomes 10.00001.
TEST(TimeLineMetrics, TimesAndPixels) {
  Scene seconds(100);
  const TimeLineMetrics m = seconds.Metrics();
  EXPECT_EQ(m.ContentWidth(), 1200);
  EXPECT_EQ(m.XOfTime(10), 120);
  EXPECT_EQ(m.XOfTime(10.99), 120);
  EXPECT_EQ(m.XOfTime(-1), 0);
  EXPECT_DOUBLE_EQ(m.TimeAtX(125), 10.00001);
  EXPECT_DOUBLE_EQ(m.TimeAtX(599), 49.00001);
  // Steps are whole units between the two pixels, truncated towards 0: -5 px count as none and -24
  // px as -2. An x of 900 is cut to 600, and (600 - 120) / 12 gives 40.
  const struct {
    int press, x;
    double step;
  } steps[] = {
      {120, 120, 0},        {120, 125, 0.00001},  {120, 156, 3.00001}, {120, 300, 15.00001},
      {120, 900, 40.00001},  // the mouse is limited to the control
      {120, 115, 0.00001},  {120, 96, -1.99999},
  };
  for (const auto& s : steps) EXPECT_NEAR(m.StepOf(s.press, s.x), s.step, 1e-9) << s.press << " -> " << s.x;

  Scene scrolled(100);
  scrolled.model.SetScrollOffset(60);
  EXPECT_EQ(scrolled.Metrics().XOfTime(10), 60);
  EXPECT_DOUBLE_EQ(scrolled.Metrics().TimeAtX(0), 5.00001);

  Scene frames(100, 3);
  EXPECT_EQ(frames.Metrics().XOfTime(1.2), 30 * 24);  // 1.2 s is frame 30, not 29
  // A unit is one frame of 24 px here: 50 / 24 gives 2 frames, 0.08 s at 25 frames a second.
  EXPECT_NEAR(frames.Metrics().StepOf(0, 50), 0.08001, 1e-9);

  Scene shortOne(10);  // the content ends before the control does
  EXPECT_NEAR(shortOne.Metrics().StepOf(0, 500), 10.00001, 1e-9);
  EXPECT_DOUBLE_EQ(shortOne.Metrics().TimeAtX(500), 10.00001);
}

TEST(TimeLineLayout, CentreLineLeavesRoomForTheScrollBar) {
  // 100 s need 1200 px and so a scroll bar, whose 8 px come off the height below the 40 px ruler;
  // 40 s need 480 px and fit.
  Scene wide(100), narrow(40);
  EXPECT_TRUE(wide.Metrics().ScrollBarShown());
  EXPECT_EQ(wide.Layout().centreLine, 40 + (120 - 40 - 8) / 2);
  EXPECT_TRUE(wide.Layout().bottomLine);
  EXPECT_FALSE(narrow.Metrics().ScrollBarShown());
  EXPECT_EQ(narrow.Layout().centreLine, 80);
  EXPECT_FALSE(narrow.Layout().bottomLine);
  EXPECT_EQ(narrow.Layout().band, (TlRect{0, 60, 480, 100}));  // the band ends with the media
}

// Units are 12 px at level 0 and 24 px at level 3, so the 600 px view holds 50 or 25 of them. With
// 20 s the last tick is unit 20 itself, the end of the media.
TEST(TimeLineLayout, RulerUnits) {
  struct Case {
    const char* what;
    double duration;
    int level, scroll;
    int firstUnit, lastUnit;
    std::vector<std::pair<int, std::wstring>> labels;  // unit, text
  };
  const Case cases[] = {
      {"seconds, the control's width", 100, 0, 0, 0, 49, {{0, L"00:00:00"}, {30, L"00:00:30"}}},
      {"never beyond the duration", 20, 0, 0, 0, 20, {{0, L"00:00:00"}}},
      {"scrolled: only visible units", 100, 0, 600, 50, 99, {{60, L"00:01:00"}, {90, L"00:01:30"}}},
      {"frames", 10, 3, 0, 0, 24,
       {{0, L"00:00:00:00"}, {5, L"00:00:00:05"}, {10, L"00:00:00:10"}, {15, L"00:00:00:15"}, {20, L"00:00:00:20"}}},
  };
  for (const Case& c : cases) {
    Scene s(c.duration, c.level);
    s.model.SetScrollOffset(c.scroll);
    const TimeLineLayout l = s.Layout();
    ASSERT_FALSE(l.ticks.empty()) << c.what;
    const int uw = s.scale.GetUnitWidth();
    EXPECT_EQ((l.ticks.front().x + c.scroll) / uw, c.firstUnit) << c.what;
    EXPECT_EQ((l.ticks.back().x + c.scroll) / uw, c.lastUnit) << c.what;
    EXPECT_EQ(int(l.ticks.size()), c.lastUnit - c.firstUnit + 1) << c.what;
    std::vector<std::pair<int, std::wstring>> labels;
    for (const RulerTick& t : l.ticks) {
      if (t.labelled) labels.emplace_back((t.x + c.scroll) / uw, t.label);
      const int unit = (t.x + c.scroll) / uw;
      // A labelled tick is the longest, and the label goes before the rule of five: unit 30 has 15
      // px, unit 25 has 8 and unit 26 has 5.
      const int expected = t.labelled ? 15 : unit % 5 == 0 ? 8 : 5;
      EXPECT_EQ(t.length, expected) << c.what << " unit " << unit;
    }
    EXPECT_EQ(labels, c.labels) << c.what;
  }
  Scene frames(10, 3);
  EXPECT_EQ(frames.Layout().ticks[0].labelRect, (TlRect{18, 8, 83, 25}));
  EXPECT_EQ(Scene(100).Layout().ticks[0].labelRect, (TlRect{18, 8, 68, 25}));
  // The play-head at the start leaves the first label free.
  const TimeLineLayout start = Scene(100).Layout();
  EXPECT_LE(start.head.right, start.ticks[0].labelRect.left);
}

// Mark points pair up in order, and the fifth stays open with an end of -1. Each label is 64 px
// wide: the 120 px area shows both of its labels, the 48 px one neither.
TEST(TimeLineLayout, AreaBodiesHandlesAndLabels) {
  Scene s(100);
  for (const double t : {10.0, 20.0, 30.0, 34.0, 50.0}) s.model.AddMarkPoint(t);  // {10,20} {30,34} {50,-1}
  ASSERT_EQ(s.model.WorkingAreas().size(), 3u);
  const TimeLineLayout l = s.Layout();
  const int c = l.centreLine;
  const AreaMark& wide = l.areas[0];
  EXPECT_TRUE(wide.hasBody);
  EXPECT_EQ(wide.body, (TlRect{120, c - 20, 240, c + 20}));
  EXPECT_EQ(wide.start.handle, (TlRect{115, c + 20, 126, c + 31}));
  EXPECT_TRUE(wide.start.labelled);
  EXPECT_EQ(wide.start.label, L"起点:00:00:10");
  EXPECT_EQ(wide.start.labelRect, (TlRect{120 - 32, c + 31, 120 + 32, c + 51}));
  EXPECT_EQ(wide.end.label, L"终点:00:00:20");
  EXPECT_FALSE(wide.selected);

  const AreaMark& narrow = l.areas[1];  // 48 px: no room for labels
  EXPECT_TRUE(narrow.hasBody);
  EXPECT_FALSE(narrow.start.labelled);
  EXPECT_FALSE(narrow.end.labelled);

  const AreaMark& open = l.areas[2];  // only its start: no body, so it cannot be dragged whole
  EXPECT_FALSE(open.hasBody);
  EXPECT_TRUE(open.start.shown);
  EXPECT_TRUE(open.start.labelled);
  EXPECT_FALSE(open.end.shown);

  // Two closed areas give two handles each and the open one a single handle, in area order with
  // the start first.
  ASSERT_EQ(l.handles.size(), 5u);
  EXPECT_EQ(l.handles[4].area, 2);
  EXPECT_EQ(l.handles[4].edge, AreaEdge::kStart);
  EXPECT_EQ(l.handles[1].edge, AreaEdge::kEnd);

  s.model.Selection().kind = TimeLineSelection::kArea;
  s.model.Selection().index = 1;
  s.model.Selection().area = {30, 34};
  const TimeLineLayout selected = s.Layout();
  EXPECT_FALSE(selected.areas[0].selected);
  EXPECT_TRUE(selected.areas[1].selected);
}

// An entry is the index in the source list, not among the drawn nodes: the chapter at 60 s is
// beyond the 40 s and left out, so the second drawn one still has entry 2. The selection is
// matched by its time text.
TEST(TimeLineLayout, NodesKeepTheirEntryAndShowTheSelection) {
  Scene s(40);
  s.presentation.Chapters() = {{L"1", L"one", L"00:00:05"}, {L"2", L"late", L"00:01:00"}, {L"3", L"three", L"00:00:30"}};
  s.presentation.Thumbs() = {{L"1", L"", L"00:00:02", 1}, {L"2", L"", L"00:00:12", 2}};
  s.marks.Marks() = {{L"1", L"", L"00:00:30"}};
  s.model.Selection().kind = TimeLineSelection::kChapter;
  s.model.Selection().chapterTimeText = L"00:00:30";
  const TimeLineLayout l = s.Layout();
  const int c = l.centreLine;
  ASSERT_EQ(l.chapters.size(), 2u);  // the chapter after the end is not drawn
  EXPECT_EQ(l.chapters[0].entry, 0);
  EXPECT_EQ(l.chapters[1].entry, 2);
  EXPECT_EQ(l.chapters[1].rect, (TlRect{360 - 8, c - 8, 360 + 8, c + 8}));
  EXPECT_EQ(l.chapters[0].frame, 0);
  EXPECT_EQ(l.chapters[1].frame, 2);
  ASSERT_EQ(l.marks.size(), 1u);
  EXPECT_EQ(l.marks[0].rect.top, c - 20);
  EXPECT_EQ(l.marks[0].frame, 2);  // a mark at the selected chapter's time
  EXPECT_EQ(l.thumbs.size(), 2u);
  EXPECT_EQ(l.thumbs[1].frame, 0);

  s.model.Selection() = {};
  s.model.Selection().kind = TimeLineSelection::kThumb;
  s.model.Selection().thumbTimeText = L"00:00:12";
  EXPECT_EQ(s.Layout().thumbs[1].frame, 1);
  EXPECT_EQ(s.Layout().chapters[1].frame, 0);
}

// The history marker is 100 px tall from the ruler's foot at 40, and only its lowest 15 px can be
// hit. The place with start -1 gets no marker.
TEST(TimeLineLayout, PlayLineHeadAndCutHistory) {
  Scene s(100);
  s.model.SetPlayPosition(10);
  s.cutPlaces = {{30, 35}, {-1, 0}};
  TimeLineLayout l = s.Layout();
  EXPECT_TRUE(l.playLineShown);
  EXPECT_EQ(l.playLineX, 120);
  EXPECT_EQ(l.playLineTop, 35);
  EXPECT_EQ(l.playLineBottom, 118);
  EXPECT_EQ(l.playLineHit, (TlRect{117, 35, 124, 118}));
  EXPECT_EQ(l.head, (TlRect{113, 10, 130, 35}));
  EXPECT_EQ(l.headHit, (TlRect{113, 0, 130, 40}));
  ASSERT_EQ(l.history.size(), 1u);
  EXPECT_EQ(l.history[0].image, (TlRect{356, 40, 365, 140}));
  EXPECT_EQ(l.history[0].hit, (TlRect{356, 125, 365, 140}));

  s.model.SetPlayPosition(0);
  EXPECT_EQ(s.Layout().head.left, 0);  // never left of the control
  // Set on the model directly, the position does not scroll the view, so x 720 stays beyond its
  // 600 px.
  s.model.SetPlayPosition(60);
  EXPECT_FALSE(s.Layout().playLineShown);  // scrolled out of view
}

TEST(TimeLineLayout, ZoomRecentresOnAPlayHeadOutOfView) {
  struct Case {
    const char* what;
    int level;
    double position, duration;
    int scroll, expected;
  };
  // Centring starts from the position's pixel less half the view: 250 * 24 - 300 = 5700, which is
  // 237.5 units, taken down to 237. At level 1 a unit is 17 px and 35 whole units fit, so the
  // offset ends at unit 65. 49.2 s lies in unit 49 at x 588, still in view; 50.5 s is at 600, just
  // outside.
  const Case cases[] = {
      {"in view: kept", 1, 10, 100, 0, 0},
      {"out of view: centred", 3, 10, 100, 0, 237 * 24},  // 10 s is frame 250, half the view (12 frames) left
      {"near the start: not before 0", 2, 0.2, 100, 1700, 0},
      {"near the end: not past it", 1, 99, 100, 0, (100 - 35) * 17},
      {"12 px from the edge: still in view", 0, 49.2, 100, 0, 0},
      {"at the edge: out", 0, 50.5, 100, 0, 25 * 12},
  };
  for (const Case& c : cases) {
    CScaleShowInfo scale;
    scale.SetLevelIndex(c.level);
    EXPECT_EQ(ScrollOffsetAfterZoom(scale, c.position, c.duration, c.scroll, 600), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace clipeditor
