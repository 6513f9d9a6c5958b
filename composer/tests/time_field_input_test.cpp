// The time editor's fields: typing, leaving a field, and the three fields read and set together.
#include <gtest/gtest.h>

#include "TimeFieldInput.h"
#include "platform/text.h"

namespace {

using composer::TimeFields;

// Each character typed in turn into one field; the focus moving on ends the typing.
struct Typed {
  // The field's content after the last character handled, including the one that moved the focus
  // on.
  std::wstring text;
  bool movedOn = false;
};
// Feeds each result back in as the field's content for the next character, as a real field would,
// and stops at the first move because later characters would belong to the next field.
Typed TypeInto(const std::wstring& keys, int max) {
  Typed typed;
  for (wchar_t c : keys) {
    const composer::TypedChar result = composer::TypeTimeChar(typed.text, c, max);
    typed.text = result.text;
    if (result.moveOn) {
      typed.movedOn = true;
      break;
    }
  }
  return typed;
}

TEST(TimeFieldInput, Typing) {
  struct Case {
    std::wstring keys;
    int max;
    std::wstring text;
    bool movedOn;
  };
  // In the second case 7 gives "7" and stays, then 5 makes 75, which is above 59, so the text
  // becomes "59" and the focus moves on. A colon moves on at once and adds nothing.
  const Case cases[] = {
      {L"7", 59, L"7", false},
      {L"75", 59, L"59", true},  // above the largest value after the second digit
      {L"12", 59, L"12", true},
      {L":", 99, L"", true},     // moves on, the hours unchanged
      {L"3:", 99, L"3", true},
      {L"99", 99, L"99", true},
      {L"a1b", 59, L"1", false},  // letters dropped
      {L"-+ ", 59, L"", false},
      {L"０", 59, L"", false},  // full-width digits are not digits here
  };
  for (const Case& c : cases) {
    const Typed typed = TypeInto(c.keys, c.max);
    // The keys are converted to UTF-8 so that a failure prints them as readable text.
    EXPECT_EQ(typed.text, c.text) << platform::ToUtf8(c.keys);
    EXPECT_EQ(typed.movedOn, c.movedOn) << platform::ToUtf8(c.keys);
  }
}

TEST(TimeFieldInput, AFullFieldTakesNoThirdDigit) {
  const composer::TypedChar typed = composer::TypeTimeChar(L"10", L'0', composer::kHoursMax);
  // The refusal is reported apart from the text, which stays as it was rather than dropping or
  // shifting a digit.
  EXPECT_FALSE(typed.taken);
  EXPECT_EQ(typed.text, L"10");
}

TEST(TimeFieldInput, LeavingAFieldShowsAtMostItsLargestValue) {
  // The limit works on the number, not on its length: 100 becomes 99, just as 60 becomes 59 in the
  // minutes.
  EXPECT_EQ(composer::FieldTextOnLeave(L"100", composer::kHoursMax), L"99");
  EXPECT_EQ(composer::FieldTextOnLeave(L"99", composer::kHoursMax), L"99");
  EXPECT_EQ(composer::FieldTextOnLeave(L"60", composer::kMinutesMax), L"59");
  // An empty field stays empty when left and is not filled with a zero.
  EXPECT_EQ(composer::FieldTextOnLeave(L"", composer::kMinutesMax), L"");
}

TEST(TimeFieldInput, FieldTexts) {
  struct Case {
    std::wstring text, twoDigits;
    int number;
  };
  const Case cases[] = {
      {L"", L"00", 0}, {L"0", L"00", 0}, {L"5", L"05", 5}, {L"07", L"07", 7}, {L"59", L"59", 59},
  };
  for (const Case& c : cases) {
    // Two forms of the same content: "5" reads "05" as text and 5 as a number, and an empty field
    // counts as zero in both.
    EXPECT_EQ(composer::FieldTwoDigitText(c.text), c.twoDigits) << platform::ToUtf8(c.text);
    EXPECT_EQ(composer::FieldNumber(c.text), c.number) << platform::ToUtf8(c.text);
  }
  // Zero turns into an empty field, so a number read from "0" and written back does not give the
  // same text.
  EXPECT_EQ(composer::FieldTextOf(0), L"");
  EXPECT_EQ(composer::FieldTextOf(42), L"42");
}

TEST(TimeFields, PartsSecondsAndText) {
  const TimeFields fields = {composer::FieldTextOf(0), composer::FieldTextOf(5),
                             composer::FieldTextOf(7)};
  EXPECT_EQ(fields[0], L"");  // hours 0 shows empty
  EXPECT_EQ(composer::FieldsTimeText(fields), L"00:05:07");
  EXPECT_EQ(composer::FieldsSeconds(fields), 307);
  // The largest time the fields can hold, 359999 seconds.
  EXPECT_EQ(composer::FieldsSeconds({L"99", L"59", L"59"}), 99 * 3600 + 59 * 60 + 59);
}

TEST(TimeFields, Packed) {
  // Read from the lowest byte up: 0x01 hours, 0x05 minutes, 0x07 seconds. The texts get no leading
  // zero.
  const TimeFields fields = composer::FieldsOfPacked(0x070501);
  EXPECT_EQ(fields, (TimeFields{L"1", L"5", L"7"}));
  EXPECT_EQ(composer::FieldsOfPacked(0), (TimeFields{L"", L"", L""}));
}

TEST(TimeFields, SplitTakesOnlyThreeParts) {
  const TimeFields before = {L"1", L"2", L"3"};
  for (const wchar_t* text : {L"1:2", L"1:2:3:4", L"", L"12"}) {
    // A fresh copy for each text, so the comparison below shows that a refused text leaves the
    // fields alone, with no part of it already written.
    TimeFields fields = before;
    EXPECT_FALSE(composer::SplitTimeText(text, fields)) << platform::ToUtf8(text);
    EXPECT_EQ(fields, before);
  }
  TimeFields fields;
  ASSERT_TRUE(composer::SplitTimeText(L"00:05:07", fields));
  // The parts are taken as they stand, so the leading zeros stay, unlike in the packed form.
  EXPECT_EQ(fields, (TimeFields{L"00", L"05", L"07"}));
  // Two colons always make three parts, even if each of them is empty.
  ASSERT_TRUE(composer::SplitTimeText(L"::", fields));
  EXPECT_EQ(fields, (TimeFields{L"", L"", L""}));
}

}  // namespace
