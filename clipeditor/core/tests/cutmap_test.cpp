/*
 * Checks the map that records which frames of a recording are kept, at 25 frames a second. Cuts
 * are given in edited time, and the tests follow them through to kept runs, switch points, kept
 * lengths and times in the recording. Most start from a ten-second map, and small listeners count
 * the change notices.
 */
#include <gtest/gtest.h>

#include "CutMemOpera.h"

namespace clipeditor {
namespace {

using Points = std::vector<std::string>;

CutMemOpera TenSeconds() {
  CutMemOpera map;
  map.Init(10);
  return map;
}

TEST(CutMap, LengthIsTheLastFrameIndexPlusOne) {
  // For 1.2 seconds the last index is 1.2 × 25 = 30, so the length is 31. Zero still has frame 0,
  // while a negative duration gives an empty map.
  for (const auto& [duration, length] : std::vector<std::pair<double, int>>{{10, 251}, {1.2, 31}, {0, 1}, {-1, 0}, {3600, 90001}}) {
    CutMemOpera map;
    map.Init(duration);
    EXPECT_EQ(map.Length(), length) << duration;
  }
}

TEST(CutMap, RunsBecomeSwitchPoints) {
  struct Case {
    std::vector<std::pair<double, double>> cuts;  // edited areas, cut one after another
    std::vector<KeptRun> runs;
    Points points;
  };
  // Run edges divided by 25 give the switch times, so 50 becomes 2 seconds. The list starts as
  // kept, which is why a cut at the very start writes 0 first, and "-" ends it. The repeated cut
  // from 2 to 4 lands on 4 to 6 of the recording.
  const Case cases[] = {
      {{}, {{0, 250}}, {"10.000000", "-"}},
      {{{2, 4}}, {{0, 50}, {100, 250}}, {"2.000000", "4.000000", "10.000000", "-"}},
      {{{0, 1.2}}, {{30, 250}}, {"0.000000", "1.200000", "10.000000", "-"}},
      {{{0, 10}}, {}, {"-"}},
      {{{2, 4}, {2, 4}}, {{0, 50}, {150, 250}}, {"2.000000", "6.000000", "10.000000", "-"}},  // mapped through the first
      {{{9.96, 10}}, {{0, 249}}, {"9.960000", "-"}},
  };
  for (const Case& c : cases) {
    CutMemOpera map = TenSeconds();
    for (const auto& [s, e] : c.cuts) map.CutRange(s, e - s);
    EXPECT_EQ(map.KeptRuns(), c.runs) << c.points.size();
    EXPECT_EQ(SwitchPoints(map.KeptRuns()), c.points);
  }
}

TEST(CutMap, EachRecordingKeepsItsOwnLength) {
  struct Case {
    std::vector<std::pair<double, double>> cuts;
    double recording;
    std::vector<KeptRun> runs;
    double kept;
  };
  // A recording of 10.4 seconds ends at frame 260 and loses 2 seconds, which leaves 8.4. For 10.01
  // the last edge is rounded up from 250.25 to 251, but the kept length stays 8.01.
  const Case cases[] = {
      {{{2, 4}}, 10, {{0, 50}, {100, 250}}, 8},
      {{{2, 4}}, 10.4, {{0, 50}, {100, 260}}, 8.4},  // its tail past the map is kept
      {{{2, 4}}, 9.6, {{0, 50}, {100, 250}}, 7.6},   // the runs reach past its end
      {{{2, 4}, {7, 8}}, 10.4, {{0, 50}, {100, 225}}, 7},  // the map's end is cut: so is the tail
      {{{2, 4}}, 10.01, {{0, 50}, {100, 251}}, 8.01},
  };
  for (const Case& c : cases) {
    CutMemOpera map = TenSeconds();
    for (const auto& [s, e] : c.cuts) map.CutRange(s, e - s);
    EXPECT_EQ(map.KeptRunsOf(c.recording), c.runs) << c.recording;
    EXPECT_NEAR(map.KeptSecondsOf(c.recording), c.kept, 1e-9) << c.recording;
  }
}

TEST(CutMap, EditedTimesMapToRecordingTimes) {
  CutMemOpera map = TenSeconds();
  EXPECT_DOUBLE_EQ(map.EditedToOriginal(0), 0);
  EXPECT_DOUBLE_EQ(map.EditedToOriginal(0.04), 0.04);  // frame 1 ends at 0.04
  EXPECT_DOUBLE_EQ(map.EditedToOriginal(2), 2);
  map.CutRange(2, 2);
  EXPECT_DOUBLE_EQ(map.EditedToOriginal(3), 5);
  EXPECT_DOUBLE_EQ(map.EditedToOriginal(8), 10);
  EXPECT_DOUBLE_EQ(map.EditedToOriginal(8.08), -1);  // past the map (its last frame counts)
  const CutState_MemOpera before = map.Capture();
  // Only 8 seconds are left, and this range would end at 10.5.
  map.CutRange(7.5, 3);  // ends past the kept length: ignored
  EXPECT_EQ(map.Capture().frames, before.frames);
  CutMemOpera empty;
  EXPECT_DOUBLE_EQ(empty.EditedToOriginal(1), -1);
}

TEST(CutMap, AreasAreAllMappedBeforeAnyIsCleared) {
  struct Counter : ICutInfoNotify {
    int told = 0;
    void OnCutInfoChanged() override { ++told; }
  } counter;
  CutMemOpera map = TenSeconds();
  map.SetListener(&counter);
  // Cut one by one, the second area would land on 8 to 10, since the first had already gone. The
  // empty area and the one with a negative start are dropped, and the listener is told once for
  // the whole list.
  map.CutAreas({{2, 4}, {6, 8}, {5, 5}, {-1, 3}});
  EXPECT_EQ(counter.told, 1);
  EXPECT_EQ(map.KeptRuns(), (std::vector<KeptRun>{{0, 50}, {100, 150}, {200, 250}}));
  EXPECT_EQ(map.CutPlaces(), (std::vector<CutPlace>{{2, 4}, {4, 6}}));
  EXPECT_DOUBLE_EQ(map.KeptSeconds(), 6);
  map.CutAreas({});
  EXPECT_EQ(counter.told, 1);
}

TEST(CutMap, NextKeptAndCutTimes) {
  CutMemOpera map = TenSeconds();
  EXPECT_DOUBLE_EQ(map.NextCutTime(0), -1);
  EXPECT_TRUE(map.AllKept());
  map.CutRange(2, 2);
  EXPECT_FALSE(map.AllKept());
  EXPECT_DOUBLE_EQ(map.NextCutTime(0), 2);
  EXPECT_DOUBLE_EQ(map.NextKeptTime(2), 4);
  EXPECT_DOUBLE_EQ(map.NextCutTime(2), 2.04);  // starts one past the frame of t
  EXPECT_DOUBLE_EQ(map.NextCutTime(4), -1);
}

TEST(CutMap, RestoreGivesBackTheBytesAndTells) {
  struct Counter : ICutInfoNotify {
    int told = 0;
    void OnCutInfoChanged() override { ++told; }
  } counter;
  CutMemOpera map = TenSeconds();
  const CutState_MemOpera whole = map.Capture();
  map.CutRange(1, 1);
  // Set after the cut, so the count covers the restore alone.
  map.SetListener(&counter);
  map.Restore(whole);
  EXPECT_EQ(counter.told, 1);
  EXPECT_TRUE(map.AllKept());
  EXPECT_TRUE(map.CutPlaces().empty());
}

}  // namespace
}  // namespace clipeditor
