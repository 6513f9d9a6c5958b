/*
 * Checks the conversions between wide text and UTF-8, UTF-16LE and GB18030, on good input and on
 * broken input, where U+FFFD must appear once for each bad byte or unit.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::wstring wide;
};

TEST(Text, Utf8DecodesValidAndReplacesInvalid) {
  const Utf8Case cases[] = {
      {"empty", "", L""},
      {"ascii", "abc", L"abc"},
      {"chinese", "\xE5\x8D\x95\xE7\xAB\xA0\xE8\x8A\x82", L"单章节"},
      {"astral", "\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600))},
      {"lone continuation", "a\x80z", L"a\uFFFDz"},
      {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"surrogate half", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"cut at end", "ab\xE5\x8D", L"ab\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromUtf8(c.bytes), c.wide) << c.name;
    // Broken bytes decode to U+FFFD, which encodes as EF BF BD and not as the bytes given, so only
    // valid input survives the round trip.
    EXPECT_EQ(IsValidUtf8(c.bytes), ToUtf8(c.wide) == c.bytes) << c.name;
  }
}

TEST(Text, WideRoundTripsThroughUtf8AndUtf16) {
  const std::wstring text = L"Vorek专业版控制端 " + std::wstring(1, wchar_t(0x1F600));
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(FromUtf16Le(ToUtf16Le(text)), text);
  // Two bytes per UTF-16 unit, a surrogate pair for the astral character.
  EXPECT_EQ(ToUtf16Le(text).size(), 2 * (text.size() + 1));
  // U+4E2D is stored low byte first as 2D 4E, and 4E is the letter N. The length 4 is given
  // because the text holds a NUL.
  EXPECT_EQ(ToUtf16Le(L"A中"), std::string("A\0\x2DN", 4));
}

TEST(Text, Utf16RejectsBrokenInput) {
  // The literal is split because A is a hex digit and would be read as part of the escape before
  // it.
  EXPECT_EQ(FromUtf16Le(std::string("\x00\xD8" "A\0", 4)), L"\uFFFDA");  // unpaired high half
  EXPECT_EQ(FromUtf16Le(std::string("A\0B", 3)), L"A\uFFFD");           // odd byte count
  EXPECT_EQ(ToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, Gb18030DecodesGbkAndReplacesInvalid) {
  // "课程" in GBK.
  EXPECT_EQ(FromGb18030("\xBF\xCE\xB3\xCC"), L"课程");
  EXPECT_EQ(ToGb18030(L"课程"), "\xBF\xCE\xB3\xCC");
  EXPECT_EQ(FromGb18030("ab"), L"ab");
  EXPECT_EQ(FromGb18030("a\xFF" "b"), L"a\uFFFDb");
  EXPECT_EQ(FromGb18030("a\xBF"), L"a\uFFFD");  // lead byte cut off at the end
}

TEST(Text, TruncationNeverSplitsASequence) {
  const std::string s = "ab\xE8\xAF\xBE" "c";  // a b 课 c
  const struct {
    std::size_t limit;
    std::string expected;
  } cases[] = {{0, ""}, {2, "ab"}, {3, "ab"}, {4, "ab"}, {5, "ab\xE8\xAF\xBE"}, {6, s}, {100, s}};
  // The character takes bytes 2 to 4, so limits 3 and 4 fall inside it and give "ab"; limit 5 is
  // the first that keeps it.
  for (const auto& c : cases) EXPECT_EQ(TruncateUtf8(s, c.limit), c.expected) << c.limit;
}

TEST(Text, SanitizeKeepsValidTextAndMendsBroken) {
  EXPECT_EQ(SanitizeUtf8("课程"), "课程");
  EXPECT_EQ(SanitizeUtf8("a\xFFz"), "a\xEF\xBF\xBDz");
}

}  // namespace
}  // namespace platform
