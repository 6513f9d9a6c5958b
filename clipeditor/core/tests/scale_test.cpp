/*
 * Checks how times turn into units at each zoom level, and how times turn into text and back.
 * Levels 0 and 1 label whole seconds, while levels 2 and 3 label frames of 1/25 s. Text is read in
 * two ways: ParseTime accepts anything and falls back to a value, and ParseTypedTime refuses what
 * is not exact.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <vector>

#include "ScaleShowInfo.h"
#include "TimeText.h"
#include "TestLocale.h"

namespace clipeditor {
namespace {

CScaleShowInfo AtLevel(int level) {
  CScaleShowInfo scale;
  scale.SetLevelIndex(level);
  return scale;
}

TEST(Scale, TimesBecomeUnitsAndLabels) {
  // Units are cut off, not rounded: 59.99999 s is 1499.99975 frames and gives 1499.
  EXPECT_EQ(AtLevel(0).TimeToUnits(59.99999), 59u);
  EXPECT_EQ(AtLevel(2).TimeToUnits(59.99999), 1499u);
  EXPECT_EQ(AtLevel(3).TimeToUnits(0), 0u);
  EXPECT_EQ(LabelForUnit(AtLevel(0), 3725), L"01:02:05");
  EXPECT_EQ(LabelForUnit(AtLevel(1), 59), L"00:00:59");
  // One hour, one second and one frame: 90000 + 25 + 1 frames.
  EXPECT_EQ(LabelForUnit(AtLevel(2), 90026), L"01:00:01:01");
  EXPECT_EQ(LabelForUnit(AtLevel(3), 24), L"00:00:00:24");
}

TEST(Scale, ZoomStopsAtBothEndsAndTellsTheListener) {
  struct Listener : IScaleShowInfoChangeNotify {
    std::vector<std::pair<ScaleLevel, ScaleLevel>> heard;
    void OnScaleChanged(ScaleLevel before, ScaleLevel after) override { heard.emplace_back(before, after); }
  } listener;
  CScaleShowInfo scale;
  scale.SetListener(&listener);
  EXPECT_FALSE(scale.ZoomOut());
  EXPECT_TRUE(listener.heard.empty());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(scale.ZoomIn());
  // A zoom that is refused returns false and tells the listener nothing, so it has heard three
  // changes after four calls.
  EXPECT_FALSE(scale.ZoomIn());
  EXPECT_EQ(scale.LevelIndex(), 3);
  ASSERT_EQ(listener.heard.size(), 3u);
  EXPECT_EQ(listener.heard[2].first, kScaleLevels[2]);
  EXPECT_EQ(listener.heard[2].second, kScaleLevels[3]);
  int mid = 0;
  EXPECT_EQ(scale.GetTickInfo(mid), 0);
  EXPECT_EQ(mid, 5);
  EXPECT_EQ(scale.GetUnitWidth(), 24);
}

TEST(TimeText, FormsOfTimes) {
  struct Case {
    int level;
    double t;
    bool useScale, secondsOnly;
    const wchar_t* text;
  };
  // With useScale the level alone decides whether frames appear, and secondsOnly is ignored.
  // Without it, frames appear at any level unless secondsOnly is set. Frames are cut off after a
  // small tolerance: 61.5 s is 12.5 frames and shows 12, yet 1.99999 s reaches the next full
  // second.
  const Case cases[] = {
      {2, 61.5, true, false, L"00:01:01:12"}, {2, 61.5, true, true, L"00:01:01:12"},
      {0, 61.5, true, false, L"00:01:01"},    {0, 61.5, false, false, L"00:01:01:12"},
      {3, 61.5, false, false, L"00:01:01:12"}, {2, 61.5, false, true, L"00:01:01"},
      {2, 1.2, true, false, L"00:00:01:05"},  {2, 1.16, true, false, L"00:00:01:04"},
      {0, 1.2, false, false, L"00:00:01:05"}, {3, 1.99999, true, false, L"00:00:02:00"},
      {0, 3599.99999, true, false, L"01:00:00"}, {3, 0, true, false, L"00:00:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTime(AtLevel(c.level), c.t, c.useScale, c.secondsOnly), c.text) << c.level << " " << c.t;
  }
  EXPECT_EQ(FormatTimeByScale(AtLevel(0), 61.5), L"00:01:01");
  EXPECT_EQ(FormatTimeByScale(AtLevel(2), 61.5), L"00:01:01:13");  // 12.5 frames, rounded
  EXPECT_EQ(FormatTimeByScale(AtLevel(3), 1.99), L"00:00:02:00");   // never ":25"
  // Seconds are left out below one second, but frames are written even when they are 0. Half a
  // second is 12.5 frames and is cut off to 12.
  EXPECT_EQ(FormatDuration(10, 10.5), L"12帧");
  EXPECT_EQ(FormatDuration(10, 12.04), L"2秒1帧");
  EXPECT_EQ(FormatDuration(10, 11), L"1秒0帧");
}

TEST(TimeText, FramesAndEquality) {
  EXPECT_EQ(FrameIndex(1.2), 30);
  EXPECT_EQ(FrameIndex(1.16), 29);
  EXPECT_EQ(FrameIndex(0.03998), 0);
  EXPECT_EQ(FrameIndex(0.03999), 1);  // within the tolerance
  EXPECT_EQ(FrameIndex(0.04), 1);
  EXPECT_TRUE(TimesEqual(1.0, 1.0001));
  EXPECT_FALSE(TimesEqual(1.0, 1.00011));
}

TEST(TimeText, FileTimesAreReadLeniently) {
  struct Case {
    const wchar_t* text;
    double seconds;
  };
  // Each result carries an extra 0.00001 s, so that later cutting off does not lose a frame.
  // Fields that are too large are held at 99, 59 and 59, and text without three or four fields
  // counts as zero. A fourth field is frames: 5 / 25 adds 0.2 s.
  const Case cases[] = {
      {L"00:01:30", 90.00001},
      {L"120:75:80", 99 * 3600 + 59 * 60 + 59 + 0.00001},
      {L"90", 0.00001},
      {L"", 0.00001},
      {L"00:00:01:05", 1.2 + 0.00001},
      {L"1:2:3:4:5", 0.00001},
  };
  for (const Case& c : cases) EXPECT_NEAR(ParseTime(c.text), c.seconds, 1e-9) << c.text;
}

TEST(TimeText, TypedTimesAreReadStrictly) {
  EXPECT_NEAR(*ParseTypedTime(L"00:01:30"), 90.00001, 1e-9);
  EXPECT_NEAR(*ParseTypedTime(L"01:00:01:24"), 3601.96001, 1e-9);
  // Typed text needs three or four fields of two digits each, with minutes and seconds below 60
  // and frames below 25. Anything else gives no value instead of a corrected one.
  for (const wchar_t* bad : {L"ab:cd:ef", L"00:00:01:99", L"00:60:00", L"00:00:60", L"00:00:01:25", L"0:1:30",
                             L"00:01", L"00:01:30:00:00", L"", L"-1:00:00", L"00:0 :30", L"90"}) {
    EXPECT_FALSE(ParseTypedTime(bad)) << bad;
  }
}

TEST(TimeText, FormsDoNotFollowTheProcessLocale) {
  ASSERT_TRUE(testlocale::UseCommaDecimalLocale(LC_ALL));
  const std::wstring text = FormatTime(AtLevel(2), 61.5, true, false);
  const double seconds = ParseTime(L"00:00:01:05");
  // The locale belongs to the whole process, so it is put back before the checks, and the results
  // are taken beforehand.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(text, L"00:01:01:12");
  EXPECT_NEAR(seconds, 1.20001, 1e-9);
}

}  // namespace
}  // namespace clipeditor
