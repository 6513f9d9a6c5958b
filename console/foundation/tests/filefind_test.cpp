/*
 * Exercises the wildcard matcher by a table and CFileFind on real temporary folders. The helper
 * Find walks a search in the order callers use and copies what the getters say into Seen records,
 * which the tests compare by name and position. Tests of single entries, relative patterns and
 * errors call the class directly, because they look at its state between the steps.
 */
#include "foundation/FileFind.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "course/QZUtils.h"
#include "TempFolder.h"

namespace {

struct Seen {
  std::wstring name;
  bool dots;
  bool folder;
};

// The calling order the programs use: the loop body also runs for the last entry.
std::vector<Seen> Find(CFileFind& find, const std::wstring& pattern) {
  std::vector<Seen> seen;
  bool more = find.FindFile(pattern);
  while (more) {
    // The step comes first and its result speaks of the entry after this one. Leaving the loop as
    // soon as it is false would lose the last match.
    more = find.FindNextFile();
    seen.push_back({find.GetFileName(), find.IsDots(), find.IsDirectory()});
  }
  return seen;
}

std::vector<std::wstring> Names(const std::vector<Seen>& seen) {
  std::vector<std::wstring> names;
  for (const Seen& s : seen) names.push_back(s.name);
  return names;
}

std::wstring W(const std::string& utf8) { return Utf8ToWString(utf8.c_str()); }

// "*.*" needs no dot in the name, and a trailing ".*" may match nothing, so "a.*" takes "a" but
// not "ab". "?" stands for exactly one character, which is why "slide_10.jpg" fails.
TEST(Wildcard, Table) {
  const struct {
    const wchar_t* mask;
    const wchar_t* name;
    bool match;
  } cases[] = {
      {L"*.*", L"readme", true},      {L"*.*", L"a.b.c", true},    {L"*.*", L".hidden", true},
      {L"*", L"x", true},             {L"*.jpg", L"slide_1.jpg", true},
      {L"*.jpg", L"slide_1.JPG", true}, {L"*.jpg", L"slide.jpeg", false},
      {L"slide_?.jpg", L"slide_1.jpg", true}, {L"slide_?.jpg", L"slide_10.jpg", false},
      {L"a.*", L"a", true},           {L"a.*", L"ab", false},      {L"课程*", L"课程一", true},
      {L"video.mp4", L"video.mp4", true}, {L"video.mp4", L"video.mp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesWildcard(c.mask, c.name), c.match) << c.name;
}

TEST(CFileFind, ListsSortedWithDotsFirst) {
  TempFolder dir;
  for (const char* name : {"b.txt", "A", "a.txt", "c", "课程.xml", "Z.TXT"}) dir.Write(name, "12");
  dir.MakeFolder("sub");
  // The link leads back to the folder that holds it; a search that followed links would report it
  // as a folder.
  std::filesystem::create_directory_symlink(dir.Path(), dir / "link");

  CFileFind find;
  const std::vector<Seen> seen = Find(find, W(dir / "*.*"));
  // Names sort by character code: capitals before small letters, then Chinese, so "Z.TXT" precedes
  // "a.txt". The indexes 7 and 8 used below are "link" and "sub" in this order.
  EXPECT_EQ(Names(seen), (std::vector<std::wstring>{L".", L"..", L"A", L"Z.TXT", L"a.txt",
                                                     L"b.txt", L"c", L"link", L"sub", L"课程.xml"}));
  EXPECT_TRUE(seen[0].dots && seen[0].folder && seen[1].dots);
  for (std::size_t i = 2; i < seen.size(); ++i) EXPECT_FALSE(seen[i].dots) << seen[i].name;
  EXPECT_FALSE(seen[7].folder);  // the link is not taken for a folder
  EXPECT_TRUE(seen[8].folder);

  // The same object starts a second search without Close, and the results of the first must not
  // leak in. The dot entries do not match "*.txt".
  EXPECT_EQ(Names(Find(find, W(dir / "*.txt"))),
            (std::vector<std::wstring>{L"Z.TXT", L"a.txt", L"b.txt"}));
}

TEST(CFileFind, EmptyFolderHoldsOnlyDots) {
  TempFolder dir;
  CFileFind find;
  const std::vector<Seen> seen = Find(find, W(dir / "*.*"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].dots);
  EXPECT_TRUE(seen[1].dots);
}

TEST(CFileFind, EntryDetails) {
  TempFolder dir;
  dir.Write("sub/report.final.txt", std::string(300, 'x'));
  CFileFind find;
  // The detour through "." and ".." has to vanish from GetRoot, which is compared below with the
  // plain path.
  ASSERT_TRUE(find.FindFile(W(dir / "sub/./../sub/*.txt")));
  EXPECT_EQ(find.GetFileName(), L"");  // nothing found before the first FindNextFile
  EXPECT_FALSE(find.FindNextFile());   // the only entry: nothing follows it
  const std::wstring root = W(dir / "sub/");
  EXPECT_EQ(find.GetRoot(), root);
  EXPECT_EQ(find.GetFilePath(), root + L"report.final.txt");
  // Only the last extension goes; the dot inside the name stays.
  EXPECT_EQ(find.GetFileTitle(), L"report.final");
  EXPECT_EQ(find.GetFileURL(), L"file://" + root + L"report.final.txt");
  EXPECT_EQ(find.GetLength(), 300u);
  EXPECT_TRUE(find.MatchesMask(FILE_ATTRIBUTE_NORMAL));
  EXPECT_FALSE(find.IsDirectory());
  std::int64_t written = 0;
  EXPECT_TRUE(find.GetLastWriteTime(&written));
  EXPECT_GT(written, 1'600'000'000);
  EXPECT_FALSE(find.GetLastWriteTime(nullptr));
  find.Close();
  EXPECT_FALSE(find.FindNextFile());
  EXPECT_EQ(find.GetLength(), 0u);
}

TEST(CFileFind, RelativePatternIsBelowCurrentFolder) {
  TempFolder dir;
  dir.Write("x.txt", "1");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  CFileFind find;
  const bool found = find.FindFile(nullptr);
  // The root is read and the old folder restored before the assertion on found. A failed assertion
  // leaves the test at once, and later tests would then run in a folder that is gone.
  const std::wstring root = find.GetRoot();
  ASSERT_EQ(chdir(old), 0);
  ASSERT_TRUE(found);
  // The current folder is reported with links resolved, so the expected path is resolved too in
  // case the temporary folder is reached through a link.
  EXPECT_EQ(root, W(std::filesystem::canonical(dir.Path()).string() + "/"));
}

TEST(CFileFind, Failures) {
  TempFolder dir;
  dir.Write("a.txt", "1");
  CFileFind find;
  errno = 0;
  EXPECT_FALSE(find.FindFile(W(dir / "*.jpg")));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(find.FindFile(W(dir / "missing/*.*")));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(find.FindFile(W(dir / "a.txt/*.*")));
  EXPECT_EQ(errno, ENOTDIR);
  // The longest path Linux takes is PATH_MAX - 1 bytes; a longer pattern is refused unsearched.
  EXPECT_FALSE(find.FindFile(L"/" + std::wstring(4095, L'a')));
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_FALSE(find.FindFile(L"/" + std::wstring(4094, L'a')));
  EXPECT_EQ(errno, ENOENT);
  // A failed FindFile leaves no search open, so stepping on finds nothing.
  EXPECT_FALSE(find.FindNextFile());
}

}  // namespace
