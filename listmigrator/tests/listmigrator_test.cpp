// ListMigrator as a program: an old GBK list in, the current layout out, read back by the
// console's loader.
#include "ListMigrator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestFolder.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// GBK bytes of the texts the fixture uses.
const std::string kMath = "\xCA\xFD\xD1\xA7";              // 数学
const std::string kTeacher = "\xCD\xF5\xC0\xCF\xCA\xA6";   // 王老师
const std::string kChapter = "\xB5\xDA\xD2\xBB\xD5\xC2";   // 第一章
const std::string kPhysics = "\xCE\xEF\xC0\xED";           // 物理

// Gives each test a fresh folder tree and an empty global course list. The list is process-wide
// state, so it is freed both before and after a test; otherwise records of one test would be
// counted in the next.
class ListMigratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshTestFolder("lm_");
    fs::create_directories(root_ / "config");
    // platform::UserFolderPath reads this variable, so per-user files resolve below the test
    // folder instead of the real configuration.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    // The course folders, one with a blank and Chinese in its name.
    mathFolder_ = (root_ / "courses" / "数学").string();
    physicsFolder_ = (root_ / "courses" / "物理 二").string();
    fs::create_directories(mathFolder_ + "/001");
    fs::create_directories(physicsFolder_);
    FreeCourseList();
  }
  void TearDown() override { FreeCourseList(); }

  // The old layout as the old console wrote it: GBK bytes, declared GB2312.
  std::string OldList() const {
    const std::string mathGbk = (root_ / "courses").string() + "/" + kMath;
    // The paths inside the list must be GBK like the rest of its text, so the folder names are
    // spelled in bytes here; the tail is the blank and 二 of physicsFolder_.
    const std::string physicsGbk = (root_ / "courses").string() + "/" + kPhysics + " \xB6\xFE";
    // The first course fills every field the reader knows, including a hexadecimal type and an
    // escaped ampersand. The second leaves most out, and the MultiCourseList entry is there to be
    // dropped.
    return "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<CourseList>\r\n<SingCourseList>\r\n"
           "<Course><Name>" + kMath + "</Name><Path>" + mathGbk + "</Path><Status>1</Status>"
           "<CourseType>0x4</CourseType><PublishURL>https://s.example/p?id=7&amp;k=" + kMath +
           "</PublishURL><CreateTime>2015-03-04 05:06:07</CreateTime><TeacherName>" + kTeacher +
           "</TeacherName><LastModTime>2015-03-05 05:06:07</LastModTime><Chapters><Chapter>"
           "<Path>" + mathGbk + "/001</Path><Name>" + kChapter + "</Name></Chapter></Chapters>"
           "</Course>\r\n"
           "<Course><Name>" + kPhysics + "</Name><Path>" + physicsGbk + "</Path>"
           "<Status>3</Status><CourseType>1</CourseType></Course>\r\n"
           "</SingCourseList>\r\n<MultiCourseList><Course><Name>m</Name></Course></MultiCourseList>"
           "\r\n</CourseList>\r\n";
  }

  // Runs the real program and returns its exit code. When none arrives within the wait the result
  // is -1, which cannot be mistaken for the success code 0.
  static int Run(const std::vector<std::string>& args) {
    auto child = platform::ChildProcess::Start(platform::ProgramPath("ListMigrator"), args);
    EXPECT_TRUE(child.started());
    return child.Wait(20s).value_or(-1);
  }

  fs::path root_;
  std::string mathFolder_;
  std::string physicsFolder_;
};

TEST_F(ListMigratorTest, OldListIsUpgradedAndLoadedByTheConsole) {
  const std::string list = CourseListFilePath();
  const std::string old = OldList();
  ASSERT_TRUE(platform::WriteFileAtomic(list, old));

  // The test never starts the migrator itself, so the upgrade has to happen inside this call for
  // the checks below to hold.
  LoadCourseList(20s);

  ASSERT_EQ(g_vecCourseList.size(), 2u);
  const CourseRecord& math = *g_vecCourseList[0];
  EXPECT_EQ(math.Name, L"数学");
  EXPECT_EQ(math.Path, platform::FromUtf8(mathFolder_));
  EXPECT_EQ(math.Status, 2);  // publishing when saved: broken off
  EXPECT_EQ(math.UploadState, 2);
  // Written as "0x4" in the old list, so this passes through the hexadecimal branch of Number.
  EXPECT_EQ(math.CourseType, 4);
  // The XML escape "&amp;" has become a plain "&", and the GBK characters in the address are
  // decoded like any other text.
  EXPECT_EQ(math.PublishURL, L"https://s.example/p?id=7&k=数学");
  EXPECT_EQ(math.TeacherName, L"王老师");
  EXPECT_EQ(math.CreateTime, L"2015-03-04 05:06:07");
  EXPECT_EQ(math.LastModTime, L"2015-03-05 05:06:07");
  ASSERT_EQ(math.Chapters.size(), 1u);
  EXPECT_EQ(math.Chapters[0].Name, L"第一章");
  EXPECT_EQ(math.Chapters[0].Path, platform::FromUtf8(mathFolder_ + "/001"));
  const CourseRecord& physics = *g_vecCourseList[1];
  EXPECT_EQ(physics.Name, L"物理");
  EXPECT_EQ(physics.Path, platform::FromUtf8(physicsFolder_));
  // A saved status of 3 is kept, unlike the 1 of the first course.
  EXPECT_EQ(physics.Status, 3);
  EXPECT_EQ(physics.UploadState, 3);

  // The file is now UTF-8 in the current layout, ending with an empty MultiCourseList, and
  // the backup holds the old bytes exactly.
  const std::string text = platform::ReadFile(list).value_or("");
  // rfind with position 0 tries only the start of the text, so a result of 0 means the file begins
  // with exactly these lines. The line ends are now "\n", where the old list had "\r\n".
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CourseList>\n", 0), 0u) << text;
  EXPECT_NE(text.find("<Name>数学</Name>"), std::string::npos);
  // ReadOldCourseList keeps the 1 of the old list as it reads it, so the 2 shows that the
  // corrected status has also reached the file.
  EXPECT_NE(text.find("<Status>2</Status>"), std::string::npos);
  const std::size_t multi = text.find("<MultiCourseList />");
  ASSERT_NE(multi, std::string::npos) << text;
  // If the closing tag were missing, find would give npos, the largest value, and this comparison
  // would fail too.
  EXPECT_GT(multi, text.find("</SingCourseList>"));
  // The course named "m" stood in the old MultiCourseList, which the reader does not visit.
  EXPECT_EQ(text.find("<Name>m</Name>"), std::string::npos);
  EXPECT_EQ(platform::ReadFile(list + ".bk").value_or(""), old);
}

TEST_F(ListMigratorTest, PathWithABlankIsOneArgumentAndAnEarlierBackupStays) {
  fs::create_directories(root_ / "with blank");
  const std::string list = (root_ / "with blank" / "vorekprocourses.xml").string();
  ASSERT_TRUE(platform::WriteFileAtomic(list, OldList()));
  // Stands for the result of an earlier run; its text differs from the list, so overwriting it
  // would show.
  ASSERT_TRUE(platform::WriteFileAtomic(list + ".bk", "the first original"));
  EXPECT_EQ(Run({list}), 0);
  EXPECT_EQ(platform::ReadFile(list + ".bk").value_or(""), "the first original");
  // Keeping the earlier backup must not stop the upgrade itself: the list is rewritten all the
  // same.
  EXPECT_NE(platform::ReadFile(list).value_or("").find("<Name>物理</Name>"), std::string::npos);
}

// The first three cases pass the declaration check and fail inside ReadOldCourseList, at decoding,
// parsing and the root lookup in turn. The last two are stopped by the declaration check. Either
// way the program ends before the backup step.
TEST_F(ListMigratorTest, BrokenInputIsLeftUntouchedWithAFailure) {
  struct Case { const char* what; std::string bytes; };
  const Case cases[] = {
      {"bytes that are no GBK", "<?xml version=\"1.0\" encoding=\"GB2312\"?><CourseList>"
                                "<SingCourseList><Course><Name>\xFF\xFE</Name></Course>"
                                "</SingCourseList></CourseList>"},
      {"a cut-off file", "<?xml version=\"1.0\" encoding=\"GB2312\"?><CourseList><SingCourseList>"
                         "<Course><Name>" + kMath},
      {"no course list", "<?xml version=\"1.0\" encoding=\"GB2312\"?><config/>"},
      // Already upgraded: decoding its UTF-8 as GBK would garble every Chinese text.
      {"a list in UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CourseList>"
                          "<SingCourseList><Course><Name>数学</Name></Course></SingCourseList>"
                          "</CourseList>"},
      {"no declaration", "<CourseList><SingCourseList><Course><Name>" + kMath +
                         "</Name></Course></SingCourseList></CourseList>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string list = (root_ / "config" / "list.xml").string();
    // The cases share one file name, so a backup left by one would spoil the check of the next.
    // Removing a file that does not exist is no error.
    fs::remove(list + ".bk");
    ASSERT_TRUE(platform::WriteFileAtomic(list, c.bytes));
    EXPECT_NE(Run({list}), 0);
    EXPECT_EQ(platform::ReadFile(list).value_or(""), c.bytes);
    EXPECT_FALSE(fs::exists(list + ".bk"));
  }
  // A list that cannot be read is a failure as well, unlike a call without any argument.
  EXPECT_NE(Run({(root_ / "missing.xml").string()}), 0);
}

// main returns 0 before it reaches MigrateCourseList when no argument is given.
TEST_F(ListMigratorTest, WithoutAFileNothingHappens) { EXPECT_EQ(Run({}), 0); }

// Covers both quote styles, lower case and extra attributes. A declaration inside the root element
// does not count, because the text cut off after it leaves CourseList unclosed and fails to parse.
TEST(ListMigratorRead, OldLayoutIsKnownByItsDeclaredEncoding) {
  struct Case { const char* bytes; bool old; };
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"GB2312\"?><CourseList/>", true},
      {"<?xml version='1.0' encoding='gbk'?><CourseList/>", true},
      {"<?xml version=\"1.0\" encoding=\"GB18030\" standalone=\"yes\"?>\r\n<CourseList/>", true},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><CourseList/>", false},
      {"<?xml version=\"1.0\"?><CourseList/>", false},
      {"<CourseList><?xml version=\"1.0\" encoding=\"GB2312\"?></CourseList>", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOldLayoutDeclaration(c.bytes), c.old) << c.bytes;
}

TEST(ListMigratorRead, StatusAndTypeReadDecimalOrHexadecimal) {
  CourseList list;
  std::string error;
  // ReadOldCourseList does not look at the declaration, so the input can go without one; plain
  // ASCII is the same in GB18030.
  ASSERT_TRUE(ReadOldCourseList("<CourseList><SingCourseList>"
                                "<Course><Status>0x3</Status><CourseType>010</CourseType></Course>"
                                "<Course><Status>-1</Status></Course>"
                                "</SingCourseList></CourseList>",
                                list, error))
      << error;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->Status, 3);
  // A leading zero does not select octal: "010" is 10, not 8.
  EXPECT_EQ(list[0]->CourseType, 10);
  EXPECT_EQ(list[1]->Status, -1);
  // The second course has no CourseType element, and a missing number reads as 0.
  EXPECT_EQ(list[1]->CourseType, 0);
}

}  // namespace
