// The hand-backs of the tools: the copy-data text, the new course and the edited course.
#include "CourseFolder.h"
#include "HandBack.h"

#include "TestFolder.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Checks what the main window accepts from its tools and what it then does to the course list.
// Utf16() builds raw message bytes for the decoder, and the CourseFolderTest fixture lays out real
// folders, because recognising a course depends on what is on disk. The edited-course test needs
// nothing but the path text. The last tests apply a hand-back to a list in memory and follow one
// record through its moves.
std::string Utf16(std::u16string_view units) {
  std::string bytes;
  for (char16_t u : units) {
    // Low byte first whatever the machine's own order: 张, U+5F20, becomes 20 5F.
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

TEST(HandBackText, ExactlyHalfTheBytesAsUtf16AndNothingBroken) {
  struct Case {
    const char* what;
    std::string bytes;
    // Empty when the bytes must be refused, which differs from the empty text that zero bytes
    // decode to.
    std::optional<std::wstring> text;
  };
  // The broken cases write surrogates as bytes: 3D D8 is the unit D83D, the high half of U+1F600,
  // and 00 DE is DE00, its low half. Texts that contain a zero are built with an explicit length,
  // as a plain literal would end there.
  const Case cases[] = {
      {"a Chinese path", Utf16(u"/课程###张老师"), L"/课程###张老师"},
      {"a pair beyond the basic plane", Utf16(u"a\U0001F600b"), L"a\U0001F600b"},
      {"no terminator needed, a zero unit kept", Utf16(std::u16string(u"a\0b", 3)),
       std::wstring(L"a\0b", 3)},
      {"empty", "", L""},
      {"an odd byte count", Utf16(u"ab") + "x", std::nullopt},
      {"a lone high surrogate at the end", Utf16(u"ab") + "\x3D\xD8", std::nullopt},
      {"a high surrogate before a letter", "\x3D\xD8" + Utf16(u"b"), std::nullopt},
      {"a lone low surrogate", std::string("\x00\xDE", 2) + Utf16(u"b"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeHandBackText(c.bytes), c.text);
  }
}

// Gives each test a folder of its own, so that what one test creates can't make another's path
// look like a course.
class CourseFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = FreshTestFolder("handback_"); }
  // A folder made to look like a course by `mark`, or a plain folder for an empty mark.
  std::wstring Make(const std::string& name, const std::string& mark) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    if (!mark.empty()) {
      // A mark may lie several folders deep, as 001/data/ does; for config.xml the parent is the
      // course folder, which already exists.
      fs::create_directories((folder / mark).parent_path());
      // The unnamed stream is closed at the end of the statement, so the file is complete before
      // the path is returned.
      std::ofstream(folder / mark) << "<presentation/>";
    }
    return platform::FromUtf8(folder.string());
  }
  fs::path root_;
};

TEST_F(CourseFolderTest, OnlyRealFoldersWithACourseInThem) {
  const std::wstring current = Make("当前课程", "001/data/tavixPresentation.xml");
  const std::wstring older = Make("旧课程", "001/TavixFlash/Data/tavixPresentation.xml");
  const std::wstring packaged = Make("已打包", "config.xml");
  const std::wstring plain = Make("空文件夹", "");
  const std::wstring markIsFolder = Make("标记是文件夹", "");
  // A folder bearing the mark's name: existence alone must not be enough, the mark has to be a
  // file.
  fs::create_directories(root_ / "标记是文件夹" / "config.xml");
  // The link leads to a folder that passes by its own path, so the refusal below is due to the
  // link itself.
  fs::create_directory_symlink(root_ / "当前课程", root_ / "链接");
  std::ofstream(root_ / "a-file") << "x";
  struct Case {
    std::wstring path;
    bool course;
  };
  // One trailing slash is accepted. A relative path is refused, since what it means would depend
  // on the current folder.
  const Case cases[] = {
      {current, true},
      {current + L"/", true},
      {older, true},
      {packaged, true},
      {plain, false},
      {markIsFolder, false},
      {platform::FromUtf8((root_ / "链接").string()), false},
      {platform::FromUtf8((root_ / "missing").string()), false},
      {platform::FromUtf8((root_ / "a-file").string()), false},
      {L"relative/001", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.path));
    EXPECT_EQ(IsCourseFolder(c.path), c.course);
  }
}

TEST_F(CourseFolderTest, NewCourseTextNeedsAFolderBeforeTheSeparatorAndACourseThere) {
  const std::wstring course = Make("物理 第一章", "config.xml");
  const std::wstring plain = Make("not-a-course", "");
  struct Case {
    std::wstring text;
    bool taken;
    std::wstring lecturer;
  };
  // Refusals come from the text (nothing before the separator, or no separator) or from the disk
  // (no such folder, or one that is no course).
  const Case cases[] = {
      {course + L"###王老师", true, L"王老师"},
      {course + L"/###王老师", true, L"王老师"},
      {course + L"###", true, L""},                  // the lecturer may be empty
      {course + L"###李###老师", true, L"李###老师"},  // cut at the first separator
      {L"###王老师", false, L""},
      {course, false, L""},
      {plain + L"###王老师", false, L""},
      {platform::FromUtf8((root_ / "gone").string()) + L"###王老师", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.text));
    const std::optional<NewCourse> parsed = ParseNewCourse(c.text);
    // Stops here on a mismatch; the lines after the next one dereference the result.
    ASSERT_EQ(parsed.has_value(), c.taken);
    if (!parsed) continue;
    // Compared with the path without a slash also for the row that ends in one, so the parser
    // drops it. Otherwise the name, the last part of the path, would come out empty.
    EXPECT_EQ(parsed->folder, course);
    EXPECT_EQ(parsed->name, L"物理 第一章");
    EXPECT_EQ(parsed->lecturer, c.lecturer);
  }
}

TEST(EditedCourse, FoundByTheDescriptionFolderAtTheEnd) {
  struct Case {
    std::wstring text;
    std::optional<std::wstring> folder;
  };
  // Read from the end: data/ or TavixFlash/Data/, before it a chapter made of digits, and before
  // that a course path that isn't empty. 2025 passes as a chapter, while notes, .. and an empty
  // part do not. The closing slash is required.
  const Case cases[] = {
      {L"/home/t/课程/001/data/", L"/home/t/课程"},
      {L"/home/t/课程/001/TavixFlash/Data/", L"/home/t/课程"},
      // Not cut at the first "data".
      {L"/srv/database/课程/001/data/", L"/srv/database/课程"},
      {L"/srv/database/课程/001/TavixFlash/Data/", L"/srv/database/课程"},
      // The chapter really edited, when the course's chapter is not 001.
      {L"/home/t/课程/002/data/", L"/home/t/课程"},
      {L"/home/t/课程/2025/TavixFlash/Data/", L"/home/t/课程"},
      {L"/home/t/课程/001/data", std::nullopt},
      {L"/home/t/课程/notes/data/", std::nullopt},
      {L"/home/t/课程/../data/", std::nullopt},
      {L"/home/t/课程//data/", std::nullopt},
      {L"/home/t/课程/data/", std::nullopt},
      {L"/001/data/", std::nullopt},
      {L"001/data/", std::nullopt},
      {L"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.text));
    EXPECT_EQ(EditedCourseFolder(c.text), c.folder);
  }
}

std::unique_ptr<CourseRecord> Record(const std::wstring& path, int status) {
  auto record = std::make_unique<CourseRecord>();
  record->Path = path;
  // The last part of the path: /c/甲 gives 甲. Without a slash rfind returns npos, and npos + 1
  // wraps to 0, so the whole text is the name.
  record->Name = path.substr(path.rfind(L'/') + 1);
  record->Status = status;
  record->CourseType = 1;
  return record;
}

TEST(HandedBackCourse, ANewOneGoesToTheFrontAndTheSamePathStaysOneRecord) {
  CourseList list;
  list.push_back(Record(L"/c/甲", 0));
  list.push_back(Record(L"/c/乙", 3));
  // The reference outlasts later insertions, because the list moves owning pointers and not the
  // records themselves.
  CourseRecord& added =
      AddHandedBackCourse(list, {L"/c/丙", L"王老师", L"丙"}, L"2024-05-06 07:08:09");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.front().get(), &added);
  EXPECT_EQ(added.Name, L"丙");
  EXPECT_EQ(added.TeacherName, L"王老师");
  // Record() sets type 1, so the 2 must come from the hand-back.
  EXPECT_EQ(added.CourseType, 2);
  EXPECT_EQ(added.Status, 0);
  EXPECT_EQ(added.CreateTime, L"2024-05-06 07:08:09");
  EXPECT_EQ(added.LastModTime, L"2024-05-06 07:08:09");
  ASSERT_EQ(added.Chapters.size(), 1u);
  EXPECT_EQ(added.Chapters[0].Name, L"丙");
  EXPECT_EQ(added.Chapters[0].Path, L"/c/丙/001");

  // The published 乙 handed back again: still one record, at the front, now changed.
  list[2]->CreateTime = L"2020-01-01 00:00:00";
  // By now the order is 丙, 甲, 乙. The creation time above and this address are filled in to show
  // that handing back keeps both.
  list[2]->PublishURL = L"https://share.example/乙";
  // Taken before the call, since the record changes its place from index 2 to the front.
  CourseRecord* before = list[2].get();
  CourseRecord& again = AddHandedBackCourse(list, {L"/c/乙", L"李老师", L"乙"}, L"2024-06-01 10:00:00");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(&again, before);
  EXPECT_EQ(list.front().get(), before);
  EXPECT_EQ(again.TeacherName, L"李老师");
  // Published, 3, turns into changed after publishing, 4, whereas the new course above started at
  // 0.
  EXPECT_EQ(again.Status, 4);
  EXPECT_EQ(again.CreateTime, L"2020-01-01 00:00:00");
  EXPECT_EQ(again.LastModTime, L"2024-06-01 10:00:00");
  EXPECT_EQ(again.PublishURL, L"https://share.example/乙");
  // Record() adds no chapter itself; the hand-back leaves exactly one.
  EXPECT_EQ(again.Chapters.size(), 1u);
  // The others move down one place and keep their order.
  EXPECT_EQ(list[1]->Path, L"/c/丙");
  EXPECT_EQ(list[2]->Path, L"/c/甲");
}

TEST(HandedBackCourse, AnEditMarksOnlyTheRecordsOfThatExactPath) {
  CourseList list;
  list.push_back(Record(L"/srv/database/课程", 3));
  list.push_back(Record(L"/srv/database", 0));
  list.push_back(Record(L"/srv/database/课程2", 2));
  // Returns how many records were marked. The neighbours are a parent folder and a path that
  // merely begins the same, so a prefix comparison would mark too many.
  EXPECT_EQ(MarkCourseEdited(list, L"/srv/database/课程"), 1);
  EXPECT_EQ(list[0]->Status, 4);
  EXPECT_EQ(list[1]->Status, 0);
  EXPECT_EQ(list[2]->Status, 2);
  EXPECT_EQ(MarkCourseEdited(list, L"/elsewhere"), 0);
}

}  // namespace
