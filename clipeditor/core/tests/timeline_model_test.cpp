/*
 * Checks how TimeLineModel builds cut areas from mark points, moves and resizes them, and carries
 * them and the play position through a cut. An area whose end is -1 is still open and waits for
 * its second mark. The model holds committed areas and working areas: marking changes both, while
 * an edge being dragged changes only the working one until it is committed. Areas that come to
 * overlap are merged and kept in time order.
 */
#include <gtest/gtest.h>

#include "TimeLineModel.h"

namespace clipeditor {
namespace {

using Areas = std::vector<CutArea>;

TimeLineModel WithDuration(double duration) {
  TimeLineModel m;
  m.SetDuration(duration);
  return m;
}

TEST(TimeLineModel, MarksOpenCloseAndMerge) {
  struct Case {
    const char* what;
    std::vector<double> marks;
    Areas areas;
  };
  // Merging happens when an area closes. With 10, 20, 15, 25 the mark at 15 opens a second area
  // inside the first, and 25 closes it as 15 to 25, so the union is 10 to 25.
  const Case cases[] = {
      {"one mark opens", {10}, {{10, -1}}},
      {"two marks close", {10, 20}, {{10, 20}}},
      {"backwards gives the same area", {20, 10}, {{10, 20}}},
      {"a third mark opens another", {10, 20, 30}, {{10, 20}, {30, -1}}},
      {"inside an area, closed beyond it", {10, 20, 15, 25}, {{10, 25}}},
      {"spanning two areas", {10, 20, 30, 40, 5, 45}, {{5, 45}}},
      {"joining two areas", {10, 20, 30, 40, 15, 35}, {{10, 40}}},
      {"a second area before the first, sorted", {30, 40, 10, 20}, {{10, 20}, {30, 40}}},
      {"the same area twice stays one", {10, 20, 10, 20}, {{10, 20}}},
  };
  for (const Case& c : cases) {
    TimeLineModel m = WithDuration(100);
    for (const double t : c.marks) m.AddMarkPoint(t);
    EXPECT_EQ(m.CommittedAreas(), c.areas) << c.what;
    EXPECT_EQ(m.WorkingAreas(), c.areas) << c.what;
  }
}

TEST(TimeLineModel, BoundariesAndLookups) {
  TimeLineModel m = WithDuration(100);
  EXPECT_FALSE(m.HasCompleteCutArea());
  m.AddMarkPoint(10);
  EXPECT_FALSE(m.HasCompleteCutArea());
  m.AddMarkPoint(20);
  EXPECT_TRUE(m.HasCompleteCutArea());
  // An edge matches within 0.0001 s on either side: 10.00009 counts as the edge at 10 and 10.0002
  // does not. Times strictly inside the area are not edges.
  for (const auto& [t, boundary] : std::vector<std::pair<double, bool>>{
           {10, true}, {20, true}, {10.00009, true}, {19.99991, true}, {10.0002, false}, {15, false}, {-1, false}}) {
    EXPECT_EQ(m.IsCutAreaBoundary(t), boundary) << t;
  }
  EXPECT_EQ(TimeLineModel::FindCutAreaAt(15, m.CommittedAreas()), 0);
  EXPECT_EQ(TimeLineModel::FindCutAreaAt(20.000001, m.CommittedAreas()), 0);
  EXPECT_EQ(TimeLineModel::FindCutAreaAt(21, m.CommittedAreas()), -1);
}

TEST(TimeLineModel, MovedAreasStayInsideTheRecording) {
  struct Case {
    CutArea area;
    double dt;
    CutArea moved;
  };
  // A move is limited so that the area keeps its length. 10 to 20 moved by -15 would be -5 to 5
  // and stops at 0 to 10, and an area as long as the recording cannot move.
  const Case cases[] = {
      {{10, 20}, 5, {15, 25}},
      {{10, 20}, -15, {0, 10}},   // past 0
      {{10, 20}, 85, {90, 100}},  // its end past the duration
      {{10, 20}, 95, {90, 100}},  // its start past the duration
      {{0, 100}, 10, {0, 100}},
  };
  for (const Case& c : cases) {
    TimeLineModel m = WithDuration(100);
    m.AddMarkPoint(c.area.start);
    m.AddMarkPoint(c.area.end);
    // The area is selected before the move because the selection holds its own copy of it, which
    // the move must update too.
    m.Selection().kind = TimeLineSelection::kArea;
    m.Selection().index = 0;
    m.MoveCommittedArea(0, c.dt);
    ASSERT_EQ(m.CommittedAreas().size(), 1u);
    EXPECT_EQ(m.CommittedAreas()[0], c.moved) << c.dt;
    EXPECT_EQ(m.Selection().area, c.moved) << "the selection follows";
  }
  // Moved onto another area, the two merge.
  TimeLineModel m = WithDuration(100);
  for (const double t : {10, 20, 30, 40}) m.AddMarkPoint(t);
  // The first area lands on 25 to 35 and overlaps 30 to 40, so one area from 25 to 40 remains.
  m.MoveCommittedArea(0, 15);
  EXPECT_EQ(m.CommittedAreas(), (Areas{{25, 40}}));
}

TEST(TimeLineModel, AWorkingEdgeIsCommittedAndMerged) {
  TimeLineModel m = WithDuration(100);
  for (const double t : {10, 20, 30, 40}) m.AddMarkPoint(t);
  m.SetWorkingArea(0, {10, 35});
  EXPECT_EQ(m.CommittedAreas()[0], (CutArea{10, 20}));
  m.CommitWorkingArea(0);
  EXPECT_EQ(m.CommittedAreas(), (Areas{{10, 40}}));
}

TEST(TimeLineModel, ACutMovesLaterAreasAndThePosition) {
  struct Case {
    double position, after;
  };
  // A position after the cut loses its 10 s, one inside falls back to the start of the cut, and
  // one before it stays. The end of the cut, 20, gives 10 by either rule.
  for (const Case& c : {Case{25, 15}, Case{15, 10}, Case{5, 5}, Case{20, 10}, Case{100, 90}}) {
    TimeLineModel m = WithDuration(100);
    // The fifth mark leaves an open area at 50. The cut moves its start to 40, but the -1 must
    // stay as it is, since it is a flag and not a time.
    for (const double t : {10, 20, 30, 40, 50}) m.AddMarkPoint(t);
    m.SetPlayPosition(c.position);
    const CutState_TimeLine before = m.CaptureCutState();
    // The prediction is taken before the cut and must equal the state after it. It must also leave
    // the model unchanged, or the duration after ApplyCut would not be 90.
    const CutState_TimeLine predicted = m.CaptureCutStateAfterCut(10, 20);
    m.ApplyCut(10, 20);
    EXPECT_DOUBLE_EQ(m.Duration(), 90);
    EXPECT_DOUBLE_EQ(m.Position(), c.after) << c.position;
    EXPECT_EQ(m.CommittedAreas(), (Areas{{20, 30}, {40, -1}}));
    EXPECT_EQ(m.CaptureCutState(), predicted) << c.position;
    m.RestoreCutState(before);
    EXPECT_EQ(m.CaptureCutState(), before);
  }
  // The predicted duration is exact, not rounded to seconds.
  TimeLineModel m = WithDuration(90.4);
  EXPECT_DOUBLE_EQ(m.CaptureCutStateAfterCut(10, 20).duration, 80.4);
}

TEST(TimeLineModel, ThePositionStaysWithinTheDuration) {
  TimeLineModel m = WithDuration(10);
  m.SetPlayPosition(12);
  EXPECT_DOUBLE_EQ(m.Position(), 10);
  m.SetPlayPosition(-1);
  EXPECT_DOUBLE_EQ(m.Position(), 0);
  m.SetPlayPosition(8);
  // Shortening the recording pulls back a position that was valid before, here from 8 to 5.
  m.SetDuration(5);
  EXPECT_DOUBLE_EQ(m.Position(), 5);
}

}  // namespace
}  // namespace clipeditor
