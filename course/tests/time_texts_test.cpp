// The composer's time texts.
#include <gtest/gtest.h>

#include "course/TimeTexts.h"
#include "platform/text.h"

// Negative seconds count as zero, and hours simply grow wider: 360000 / 3600 = 100.
TEST(TimeTexts, Format) {
  const std::pair<std::int64_t, std::wstring> cases[] = {
      {0, L"00:00:00"},   {59, L"00:00:59"},       {3725, L"01:02:05"},
      {-5, L"00:00:00"},  {360000, L"100:00:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatSeconds(seconds), text) << seconds;
}

// Each part is capped by itself, with no carry: 120:75:80 becomes 99:59:59, which is 359999
// seconds. Two or four parts give 0 for the whole text.
TEST(TimeTexts, ParseCapsEachPartAndNeedsThreeParts) {
  const std::pair<std::wstring, std::int64_t> cases[] = {
      {L"01:02:05", 3725},
      {L"120:75:80", 99 * 3600 + 59 * 60 + 59},
      {L"12:30", 0},
      {L"1:2:3:4", 0},
      {L"", 0},
      {L"aa:01:02", 62},  // a part that is no number counts 0
      {L"00:-1:05", 5},
      {L"0:0:99999999999999", 59},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(ParseTimeText(text), seconds) << platform::ToUtf8(text);
}

// Digits are read at fixed places, so 1:2:3 is too short and gives 0, while 02:xx:10 loses only
// its minutes: 2 * 3600 + 10 = 7210.
TEST(TimeTexts, FixedColumns) {
  const std::pair<std::wstring, int> cases[] = {
      {L"00:12:00", 720}, {L"01:02:05", 3725}, {L"1:2:3", 0}, {L"", 0}, {L"02:xx:10", 7210},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(ParseFixedTime(text), seconds) << platform::ToUtf8(text);
}
