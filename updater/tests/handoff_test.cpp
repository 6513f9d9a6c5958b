/*
 * Checks how the updater reads what it is handed: the quoted XML text, the program path in it, the
 * notice made from it, the lock taken on a title, and the address and progress of the package
 * download. HandOff() builds a complete text in which a case varies the description or the force
 * flag, so the other fields must come through unchanged. The larger tests are tables of an input
 * and its expected result, run by one loop that prints the failing row.
 */
#include "HandOff.h"
#include "InstanceLock.h"
#include "PackageDownload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/folders.h"

namespace {

// The hand-off as the console writes it, with the change log and is_force given.
std::wstring HandOff(const std::wstring& desc, const std::wstring& force = L"false",
                     const std::wstring& title = L"Vorek专业版") {
  // The surrounding quotes belong to the text and must be stripped before the XML is read. The
  // description goes in unescaped, so a case can place raw markup characters in it.
  return L"\"<upd_info><title>" + title +
         L"</title><version>2.1.0</version><time>2026-03-01</time><size>86MB</size><desc>" + desc +
         L"</desc><is_force>" + force +
         L"</is_force><url>https://dl.example/vorek-2.1.0.zip</url><exepath>/opt/tavix/"
         L"StudioConsole</exepath></upd_info>\"";
}

}  // namespace

TEST(HandOff, ReadsTheTextAsTheWritersMeanIt) {
  struct Case {
    const char* what;
    std::wstring text;
    bool parses;
    std::wstring desc;
    bool force;
  };
  // Bars are replaced in pairs from the left: "a|||b" gives up its first two for a line break and
  // keeps the third, while four bars give two breaks. The force flag is the word "true" in any of
  // the three letter cases listed; "1", "yes" and an empty element count as false.
  const Case cases[] = {
      {"two quotes only", L"\"\"", false, L"", false},
      {"nothing", L"", false, L"", false},
      {"one pair", HandOff(L"a"), true, L"a", false},
      {"several quotes", L"\"\"\"" + HandOff(L"a") + L"\"\"", true, L"a", false},
      {"True", HandOff(L"a", L"True"), true, L"a", true},
      {"TRUE", HandOff(L"a", L"TRUE"), true, L"a", true},
      {"true", HandOff(L"a", L"true"), true, L"a", true},
      {"1", HandOff(L"a", L"1"), true, L"a", false},
      {"yes", HandOff(L"a", L"yes"), true, L"a", false},
      {"empty is_force", HandOff(L"a", L""), true, L"a", false},
      {"four bars", HandOff(L"a||b||||c"), true, L"a\nb\n\nc", false},
      {"three bars", HandOff(L"a|||b"), true, L"a\n|b", false},
      // pugixml keeps a lone "&" as text, so the writers' unescaped "&" reads as written
      {"raw ampersand", HandOff(L"修复 A & B"), true, L"修复 A & B", false},
      {"escaped ampersand", HandOff(L"修复 A &amp; B"), true, L"修复 A & B", false},
      {"raw less-than", HandOff(L"a < b"), false, L"", false},
      {"not XML", L"\"--help\"", false, L"", false},
  };
  for (const Case& c : cases) {
    const std::optional<UpdInfo> info = ParseCmdLine(c.text);
    ASSERT_EQ(info.has_value(), c.parses) << c.what;
    // Rows that must not parse have no fields to compare; the assertion above has already
    // confirmed that the result matches the row.
    if (!info) continue;
    EXPECT_EQ(info->desc, c.desc) << c.what;
    EXPECT_EQ(info->is_force, c.force) << c.what;
    EXPECT_EQ(info->title, L"Vorek专业版") << c.what;
    EXPECT_EQ(info->version, L"2.1.0") << c.what;
    EXPECT_EQ(info->time, L"2026-03-01") << c.what;
    EXPECT_EQ(info->size, L"86MB") << c.what;
    EXPECT_EQ(info->url, L"https://dl.example/vorek-2.1.0.zip") << c.what;
    EXPECT_EQ(info->exepath, L"/opt/tavix/StudioConsole") << c.what;
  }
}

TEST(HandOff, MissingChildrenAreEmptyAndQuotesInsideStay) {
  const std::optional<UpdInfo> bare = ParseCmdLine(L"<upd_info><title>T</title></upd_info>");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->title, L"T");
  EXPECT_TRUE(bare->url.empty() && bare->exepath.empty() && bare->desc.empty());
  EXPECT_FALSE(bare->is_force);

  // A root element with another name still gives a result, only with empty fields, so a caller
  // can't take a present result as proof of a usable hand-off.
  const std::optional<UpdInfo> other = ParseCmdLine(L"\"<other><title>T</title></other>\"");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->title.empty());

  // Whole runs of quotes go from both ends, whatever their number, and the one between a and b
  // stays. A text of quotes alone shrinks to nothing.
  EXPECT_EQ(TrimQuotes(L"\"\"a\"b\"\""), L"a\"b");
  EXPECT_EQ(TrimQuotes(L"\"\"\""), L"");
  EXPECT_EQ(TrimQuotes(L"plain"), L"plain");
}

TEST(HandOff, OnlyTheTwoProgramsOfOurOwnFolderMayBeReplaced) {
  namespace fs = std::filesystem;
  const std::string base = platform::MakeUniqueFolder(platform::SystemTempFolder(), "handoff-");
  ASSERT_FALSE(base.empty());
  const std::string ours = base + "/tavix";
  fs::create_directories(ours);
  fs::create_directories(base + "/other");
  fs::create_directory_symlink(ours, base + "/link");
  // Accepted paths come back with links resolved, so the expected folder is made canonical too;
  // otherwise a temp folder reached through a link would fail the good rows.
  const std::string real = fs::canonical(ours).string();
  // Widens byte by byte, which is right for ASCII paths only.
  const auto w = [](const std::string& s) { return std::wstring(s.begin(), s.end()); };
  struct Case {
    std::wstring exepath;
    std::string program;  // empty: refused
  };
  // No program file is created in these folders, so a path is judged by its folder and file name,
  // not by whether the program exists. Doubled slashes, ".." and a link are accepted once they
  // resolve to the same folder. A backslash is no separator here, so that row names a file
  // "tavix\StudioConsole" in the parent.
  const Case cases[] = {
      {w(ours + "/StudioConsole"), real + "/StudioConsole"},
      {w(ours + "/TutorStation"), real + "/TutorStation"},
      {w(ours + "//StudioConsole"), real + "/StudioConsole"},
      {w(base + "/link/StudioConsole"), real + "/StudioConsole"},
      {w(ours + "/../tavix/StudioConsole"), real + "/StudioConsole"},
      {w(ours + "/StudioConsole.exe"), ""},
      {w(ours + "/ListMigrator"), ""},
      {w(ours + "/sub/StudioConsole"), ""},
      {w(base + "/other/StudioConsole"), ""},
      {L"/bin/StudioConsole", ""},
      {L"StudioConsole", ""},
      {L"tavix/StudioConsole", ""},
      {w(ours + "\\StudioConsole"), ""},
      {L"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplacedProgram(c.exepath, ours), c.program) << std::string(c.exepath.begin(), c.exepath.end());
}

TEST(HandOff, TheNoticeIsTitleAndVersionBigThenTheDetails) {
  // The escaped tags must reach the notice as literal text, not as formatting, and the two bars as
  // a line break.
  const std::optional<UpdInfo> plain = ParseCmdLine(HandOff(L"&lt;b&gt;粗&lt;/b&gt;||二"));
  ASSERT_TRUE(plain);
  const std::vector<NoticeRun> runs = FormatNotice(*plain);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, L"Vorek专业版2.1.0\n");
  EXPECT_EQ(runs[0].pixelSize, 30);
  EXPECT_EQ(runs[1].text, L"发布日期：2026-03-01  大小：86MB\n更新日志：\n<b>粗</b>\n二");
  EXPECT_EQ(runs[1].pixelSize, 18);
}

TEST(InstanceLock, OnePerTitle) {
  // The process id keeps the titles apart from those of another test run on the same machine.
  const std::wstring a = L"Vorek专业版-" + std::to_wstring(getpid());
  const std::wstring b = L"Vorek专业版教师端-" + std::to_wstring(getpid());
  auto first = TakeInstanceLock(a);
  ASSERT_TRUE(first);
  auto other = TakeInstanceLock(b);
  EXPECT_TRUE(other);  // side by side
  // The lock holds even against a second taking in the same process. Resetting the first holder
  // frees the title for the next line.
  EXPECT_FALSE(TakeInstanceLock(a));
  first.reset();
  EXPECT_TRUE(TakeInstanceLock(a));
}

TEST(PackageAddress, OnlyHttpsAndAFileNameOfItsOwn) {
  struct Case {
    std::string url;
    bool https;
    std::optional<std::string> name;
  };
  // Query and fragment are cut before the last slash is looked for, so "a.zip?token=1/2#part/3"
  // gives "a.zip" and not "3". Percent escapes are decoded before the name is judged, so "%2F",
  // "%00" and "%2e%2e" are refused, while the lone "%" in "100%" stays as it is.
  const Case cases[] = {
      {"https://dl.example/pkg/vorek-2.1.0.zip", true, "vorek-2.1.0.zip"},
      {"HTTPS://dl.example/a.zip", true, "a.zip"},
      {"https://dl.example/pkg/a.zip?token=1/2#part/3", true, "a.zip"},
      {"https://dl.example/pkg/%E6%9B%B4%E6%96%B0%20v2.zip", true, "更新 v2.zip"},
      {"https://dl.example/pkg/a+b.zip", true, "a+b.zip"},
      {"https://dl.example/pkg/100%", true, "100%"},
      {"https://dl.example/pkg/a%2Fb.zip", true, std::nullopt},
      {"https://dl.example/pkg/a%2fb.zip", true, std::nullopt},
      {"https://dl.example/pkg/a%00.zip", true, std::nullopt},
      {"https://dl.example/pkg/", true, std::nullopt},
      {"https://dl.example/pkg/..", true, std::nullopt},
      {"https://dl.example/pkg/%2e%2e", true, std::nullopt},
      {"https://dl.example/pkg/.", true, std::nullopt},
      {"https://dl.example", true, std::nullopt},
      {"https://dl.example?x=a.zip", true, std::nullopt},
      {"http://dl.example/a.zip", false, "a.zip"},
      {"ftp://dl.example/a.zip", false, "a.zip"},
      {"https://", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    // The two answers are independent: an http or ftp address still yields a file name, so a
    // caller has to ask both.
    EXPECT_EQ(http::IsHttpsAddress(c.url), c.https) << c.url;
    EXPECT_EQ(PackageFileName(c.url), c.name) << c.url;
  }
}

TEST(PackageAddress, PercentIsTruncatedAndCapped) {
  struct Case {
    std::int64_t now, total;
    int percent;
  };
  // 999 of 1000 is 99.9 and shows as 99, so 100 appears only when the download is complete. 2000
  // of 1000 would be 200 and is capped at 100; a total of 0 or -1, not known yet, gives 0.
  for (const Case& c : {Case{0, 0, 0}, Case{500, 0, 0}, Case{0, 1000, 0}, Case{9, 1000, 0},
                        Case{999, 1000, 99}, Case{1000, 1000, 100}, Case{421, 1000, 42},
                        Case{2000, 1000, 100}, Case{1, -1, 0}})
    EXPECT_EQ(DownloadPercent(c.now, c.total), c.percent) << c.now << "/" << c.total;
}
