/*
 * Tests the small helpers for text, names, sizes and files, largely through tables with one input
 * and its expected result per row. Several helpers change their argument in place, so those tests
 * work on a copy of the row and check the copy as well. The size tests build real trees with links
 * and a FIFO, and one test runs in a child process because it uses up memory.
 */
#include "course/QZUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "LittleMemory.h"
#include "TempFolder.h"

namespace {

TEST(Conversions, ValidTextPassesUnchanged) {
  EXPECT_EQ(Utf8ToWString(""), L"");
  EXPECT_EQ(Utf8ToWString("abc").size(), 3u);
  EXPECT_EQ(Utf8ToWString("中文课程"), L"中文课程");
  EXPECT_EQ(Utf8ToWString(nullptr), L"");
  // The "Ansi" forms carry UTF-8 here, so valid text keeps its bytes in both directions.
  EXPECT_EQ(Utf8ToAnsi("课程 1"), "课程 1");
  EXPECT_EQ(Utf8ToAnsi2("课程 1"), "课程 1");
  EXPECT_EQ(AnsiToUtf8String("讲师"), "讲师");
  EXPECT_EQ(AnsiToWString("讲师"), L"讲师");
  EXPECT_EQ(AnsiToWStringByLocale("讲师"), L"讲师");
  EXPECT_EQ(WStringToAnsiByLocale(L"讲师"), "讲师");
  EXPECT_EQ(WStringToUtf8(L"讲师"), "讲师");
}

TEST(Conversions, InvalidInputBecomesReplacementCharacter) {
  // The literals are split because a hex escape takes in as many hex digits as follow, and "b" is
  // one.
  const std::string bad = "a\xFF" "b\xE4\xB8";  // a stray byte and a cut-off sequence
  // The cut-off sequence has two bytes and gives two replacement characters, one per byte.
  EXPECT_EQ(Utf8ToWString(bad.c_str()), L"a\uFFFDb\uFFFD\uFFFD");
  // EF BF BD is the replacement character U+FFFD in UTF-8.
  EXPECT_EQ(Utf8ToAnsi(bad.c_str()), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToAnsi2(bad), Utf8ToAnsi(bad.c_str()));
  EXPECT_EQ(AnsiToWString(bad), L"a\uFFFDb\uFFFD\uFFFD");
  // A lone surrogate is no character: it does not throw, it is replaced.
  const std::wstring surrogate = {L'x', static_cast<wchar_t>(0xD800)};
  EXPECT_EQ(WStringToUtf8(surrogate), "x\xEF\xBF\xBD");
  EXPECT_EQ(WStringToAnsiByLocale(surrogate), "x\xEF\xBF\xBD");
}

TEST(FormatString, PrintfStyle) {
  EXPECT_EQ(FormatString("token: %s", "abc"), "token: abc");
  EXPECT_EQ(FormatString("%d-%02d %s", 2026, 7, "课"), "2026-07 课");
  // Long enough to show that the result is not cut to a small buffer.
  const std::string longText(5000, 'x');
  EXPECT_EQ(FormatString("[%s]", longText.c_str()), "[" + longText + "]");
}

TEST(FormatString, EmptyResults) {
  EXPECT_EQ(FormatString(nullptr), "");
  const char* empty = "";  // a variable: a literal "" is a warning of its own
  EXPECT_EQ(FormatString(empty), "");
  EXPECT_EQ(FormatString("%s", ""), "");
}

TEST(FormatString, NoMemoryGivesAnEmptyResult) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator ends the process";
  // In a child whose address space has 16 MiB left, for an output of 32 MiB.
  const int status =
      RunWithLittleMemory(16u << 20, [] { return FormatString("%*d", 32 << 20, 1).empty(); });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// This is the form encoding: a space becomes "+", and "/" is encoded as well, so the result suits
// a query value and not a path. Letters, digits and "-_.~" stay. The row with a zero byte gives
// its length, since the text would otherwise end there.
TEST(UrlEncode, Table) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a b", "a+b"},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"中", "%E4%B8%AD"},
      {"a&b=c/d?", "a%26b%3Dc%2Fd%3F"},
      {std::string("\x00\xFF", 2), "%00%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
  EXPECT_EQ(FormatUtf8("中 文"), "%E4%B8%AD+%E6%96%87");
  EXPECT_EQ(UrlEncodeUtf8("中 文"), "%E4%B8%AD+%E6%96%87");
}

// Hours are not folded into days and may grow past two digits: 360000/3600 = 100.
TEST(FormatDuration, Table) {
  const struct {
    int seconds;
    const wchar_t* text;
  } cases[] = {
      {0, L"00:00:00"}, {59, L"00:00:59"}, {3723, L"01:02:03"},
      {86399, L"23:59:59"}, {360000, L"100:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

// The fields are read by position, two digits each, whatever stands between them. A field that is
// no number counts as 0, so "01:xx:03" is 3600+0+3 = 3603. A text shorter than eight characters
// gives 0, and what follows the eighth is ignored: "99:59:59.5" is 356400+3540+59 = 359999. A
// result of 0 can thus also mean unreadable input.
TEST(TimeStringToSeconds, Table) {
  const struct {
    const char* text;
    int seconds;
  } cases[] = {
      {"00:00:59", 59},    {"10:00:00", 36000}, {"01:02:03", 3723}, {"01-02-03", 3723},
      {"aa:bb:cc", 0},     {"01:xx:03", 3603},  {"", 0},            {"01:02", 0},
      {"01:02:3", 0},      {"99:59:59.5", 359999},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeStringToSeconds(c.text), c.seconds) << c.text;
}

// The argument is trimmed in place and the same text is returned. Tabs are not blanks here.
TEST(TrimSpace, OnlyBlanksAtBothEnds) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  a b  ", "a b"}, {"    ", ""}, {"", ""}, {"\ta\t", "\ta\t"}, {" x", "x"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(TrimSpace(text), c.out);
    EXPECT_EQ(text, c.out);
  }
}

// The search goes on behind the inserted text. Otherwise replacing "a" with "aa" would find its
// own output and not end. An empty pattern changes nothing, as it would match everywhere.
TEST(StringReplaceAll, Table) {
  const struct {
    std::wstring text, pattern, replacement, out;
  } cases[] = {
      {L"aaa", L"a", L"aa", L"aaaaaa"},
      {L"C:\\a\\b", L"\\", L"/", L"C:/a/b"},
      {L"abc", L"", L"x", L"abc"},
      {L"abab", L"ab", L"", L""},
      {L"课程课程", L"课", L"章", L"章程章程"},
  };
  for (const auto& c : cases) {
    std::wstring text = c.text;
    StringReplaceAll(text, c.pattern, c.replacement);
    EXPECT_EQ(text, c.out);
  }
}

TEST(GetSha1, KnownDigests) {
  const struct {
    std::string data;
    unsigned char digest[20];
  } cases[] = {
      {"", {0xda, 0x39, 0xa3, 0xee, 0x5e, 0x6b, 0x4b, 0x0d, 0x32, 0x55,
            0xbf, 0xef, 0x95, 0x60, 0x18, 0x90, 0xaf, 0xd8, 0x07, 0x09}},
      {"abc", {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
               0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d}},
      {"中文", {0x7b, 0xe2, 0xd2, 0xd2, 0x0c, 0x10, 0x6e, 0xee, 0x08, 0x36,
                0xc9, 0xbc, 0x2b, 0x93, 0x98, 0x90, 0xa7, 0x8e, 0x8f, 0xb3}},
  };
  for (const auto& c : cases) {
    unsigned char out[20] = {};
    // The caller provides the 20 bytes for the digest. The length is passed along, so the data
    // needs no end mark.
    GetSha1(c.data.data(), static_cast<std::uint32_t>(c.data.size()), out);
    EXPECT_EQ(0, std::memcmp(out, c.digest, 20)) << c.data;
  }
}

TEST(HalfWidth, FullWidthFormsBecomeAscii) {
  // The full-width forms U+FF01 to U+FF5E lie 0xFEE0 above their ASCII partners: U+FF21 becomes
  // 0x41, "A". The ideographic space U+3000 is outside that range and becomes a blank by its own
  // rule. U+FF5F and U+FFE5 are outside it as well and stay.
  std::wstring text = L"\uFF21\uFF42\u3000\uFF11\uFF19\uFF5E\uFF01\uFF5F\uFFE5中";
  const std::wstring copy = ToHalfWidth(text);
  EXPECT_EQ(text, L"Ab 19~!\uFF5F\uFFE5中");
  EXPECT_EQ(copy, text);
}

// The check first turns the name into half-width in the caller's variable, which is why a
// full-width asterisk is found and comes back as "*". A backslash and a colon are accepted here,
// but a "/" is not.
TEST(SpecialChars, Table) {
  const struct {
    std::wstring name;
    bool special;
    std::wstring after;
  } cases[] = {
      {L"", false, L""},
      {L"C:\\课程\\第1章", false, L"C:\\课程\\第1章"},
      {L"数学 2026 (上)", false, L"数学 2026 (上)"},
      {L"a*b", true, L"a*b"},
      {L"a\uFF0Ab", true, L"a*b"},  // full-width asterisk
      {L"价格\uFFE5", true, L"价格\uFFE5"},
      {L"a/b", true, L"a/b"},
  };
  for (const auto& c : cases) {
    std::wstring name = c.name;
    EXPECT_EQ(IsContainSpecialChar(name), c.special) << c.name.size();
    EXPECT_EQ(name, c.after);
  }
  for (const wchar_t ch : std::wstring(L"/*?\"<>|+&#%=`~!@$^")) {
    std::wstring name = std::wstring(L"x") + ch;
    EXPECT_TRUE(IsContainSpecialChar(name)) << static_cast<char>(ch);
  }
}

// A name is judged as it would look after conversion to half-width and trimming, so blanks or
// full-width stops cannot hide "..", and a name of blanks counts as empty. The length limit is in
// UTF-8 bytes, as on Linux file systems: 85 characters of 3 bytes make 255 and fit, 86 make 258
// and do not.
TEST(NameCheck, Table) {
  const struct {
    std::wstring name;
    bool invalid;
  } cases[] = {
      {L"第一章 导论", false},
      {L"a\\b", true},
      {L"a/b", true},
      {L"a\tb", true},
      {std::wstring(L"a\nb"), true},
      {L".", true},
      {L"..", true},
      {L"...", false},
      {L" .. ", true},  // the parent folder once trimmed
      {L". ", true},
      {L"\uFF0E\uFF0E", true},  // full-width full stops are ".." once half-width
      {L"", true},
      {L"   ", true},
      {L"\u3000", true},  // an ideographic space is a blank once half-width
      {L"a?", true},
      {std::wstring(85, L'中'), false},  // 255 bytes
      {std::wstring(86, L'中'), true},   // 258 bytes
  };
  for (const auto& c : cases) {
    std::wstring name = c.name;
    EXPECT_EQ(IsInvalidName(name), c.invalid) << name.size();
  }
}

// Slashes separate the parts here, and ".." is accepted as a part although it is invalid as a
// name. Full-width signs count as their half-width form: U+FF01 is "!".
TEST(PathCheck, ComponentsAreChecked) {
  const struct {
    std::wstring path;
    bool invalid;
  } cases[] = {
      {L"/home/老师/课程/", false},
      {L"/home/a b/../c", false},
      {L"/home/a*b/c", true},
      {L"/home/a/b?", true},
      {L"/home/\uFF01/x", true},
  };
  for (const auto& c : cases) {
    std::wstring path = c.path;
    EXPECT_EQ(IsInvalidPath(path), c.invalid);
  }
}

TEST(Sizes, FilesAndTrees) {
  TempFolder dir;
  const std::string file = dir.Write("a.bin", std::string(1234, 'x'));
  dir.Write("tree/one.txt", "12345");
  dir.Write("tree/sub/deeper/two.txt", std::string(100, 'y'));
  dir.Write("tree/sub/三.txt", "abc");
  dir.MakeFolder("tree/empty");
  dir.MakeFolder("empty");
  // Links are neither followed nor counted.
  std::filesystem::create_symlink(file, dir / "tree/link-to-file");
  // This link leads back to a folder that contains it, so following it would send the walk round
  // in circles.
  std::filesystem::create_directory_symlink(dir.Path(), dir / "tree/sub/link-to-top");

  EXPECT_EQ(get_dir_size((dir / "missing").c_str()), 0u);
  // Given a file, get_dir_size returns the size of that file, whereas get_file_size returns 0 for
  // a folder.
  EXPECT_EQ(get_dir_size(file.c_str()), 1234u);
  EXPECT_EQ(get_dir_size((dir / "empty").c_str()), 0u);
  // The tree holds 5 + 100 + 3 bytes. Folders themselves add nothing.
  EXPECT_EQ(get_dir_size((dir / "tree").c_str()), 108u);
  EXPECT_EQ(get_dir_size(nullptr), 0u);
  EXPECT_EQ(GetFolderSize(Utf8ToWString((dir / "tree").c_str())), 108u);
  EXPECT_EQ(GetFolderSize(Utf8ToWString((dir / "missing").c_str())), 0u);
  EXPECT_EQ(get_file_size(Utf8ToWString(file.c_str())), 1234u);
  EXPECT_EQ(get_file_size(Utf8ToWString((dir / "missing").c_str())), 0u);
  EXPECT_EQ(get_file_size(Utf8ToWString((dir / "empty").c_str())), 0u);
  // A FIFO is no file: measuring it neither waits for a writer nor counts it.
  ASSERT_EQ(mkfifo((dir / "tree/fifo").c_str(), 0600), 0);
  EXPECT_EQ(get_file_size(Utf8ToWString((dir / "tree/fifo").c_str())), 0u);
  EXPECT_EQ(get_dir_size((dir / "tree/fifo").c_str()), 0u);
  EXPECT_EQ(get_dir_size((dir / "tree").c_str()), 108u);
}

TEST(Sizes, FileAndFolderTests) {
  TempFolder dir;
  const std::string file = dir.Write("课程.txt", "x");
  std::filesystem::create_symlink(file, dir / "link");
  EXPECT_TRUE(IsFile(file.c_str()));
  EXPECT_FALSE(IsDirectory(file.c_str()));
  EXPECT_TRUE(IsDirectory(dir.Path().c_str()));
  EXPECT_FALSE(IsFile(dir.Path().c_str()));
  // Here a link is followed and judged by its target, unlike in the size functions.
  EXPECT_TRUE(IsFile((dir / "link").c_str()));
  EXPECT_FALSE(IsFile((dir / "missing").c_str()));
  EXPECT_FALSE(IsDirectory(nullptr));
}

TEST(CloseFilePtr, ClosesOnce) {
  TempFolder dir;
  std::FILE* file = std::fopen((dir / "f").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // The pointer is taken by reference and set to null, which makes the second call harmless.
  // Closing the same stream twice would be undefined behaviour.
  CloseFilePtr(file);
  EXPECT_EQ(file, nullptr);
  CloseFilePtr(file);
  EXPECT_EQ(file, nullptr);
}

}  // namespace
