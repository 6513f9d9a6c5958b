// Renaming a course: the checks of the new texts, and the folder, record, descriptions and
// package that follow a rename.
#include "CourseRename.h"
#include "course_trees.h"

#include "ScormSchema.h"
#include "TestFolder.h"
#include "xml/XmlFile.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace course_trees;
using platform::FromUtf8;

namespace {

const std::wstring kTooLong = L"您输入的课程名称过长，请重新输入!";

// A plan carries either an error or a new path, never both: each case that expects a message
// expects an empty path.
TEST(RenamePlan, ChecksOfTheNewTexts) {
  CourseRecord course;
  course.Name = L"A";
  course.TeacherName = L"T";
  // The folder name is name, teacher and the date of CreateTime without its dashes, so 2017-03-05
  // gives 20170305. A rename keeps the parent folder and that date.
  course.Path = L"/p/A-T-20170305";
  course.CreateTime = L"2017-03-05 10:00:00";
  struct Case {
    std::wstring name, teacher, error, newPath;
  };
  const std::wstring special = L"课程名称不能包含特殊符号,如\\ % / : * ? \" < > | + # =^等";
  const std::wstring teacherSpecial = L"教师名称不能包含特殊符号,如\\ % / : * ? \" < > | + # =^等";
  // "A " loses its trailing blank and is then the old name, hence "not changed". An empty name and
  // ".." get the special-character message, and a teacher's name may have 40 characters but not
  // 41.
  const Case cases[] = {
      {L"B", L"T", L"", L"/p/B-T-20170305"},
      {L"B  ", L"T ", L"", L"/p/B-T-20170305"},        // trailing blanks dropped
      {L" B", L"T", L"", L"/p/ B-T-20170305"},         // leading ones stay
      {L"A ", L"T", L"信息未修改，请重新输入!", L""},
      {L"a#b", L"T", special, L""},
      {L"..", L"T", special, L""},
      {L"", L"T", special, L""},
      {L"B", L"x/y", teacherSpecial, L""},
      {L"B", std::wstring(40, L'教'), L"", L"/p/B-" + std::wstring(40, L'教') + L"-20170305"},
      {L"B", std::wstring(41, L'教'), L"您输入的教师名过长，请重新输入!", L""},
  };
  for (const Case& c : cases) {
    const RenamePlan plan = PlanRename(course, c.name, c.teacher);
    EXPECT_EQ(plan.error, c.error) << platform::ToUtf8(c.name);
    EXPECT_EQ(plan.newPath, c.newPath) << platform::ToUtf8(c.name);
  }
}

TEST(RenamePlan, NameLengthAgainstThePathAndTheFolderNameLimit) {
  CourseRecord course;
  course.Path = L"/" + std::wstring(199, L'p');  // 200 characters
  course.CreateTime = L"2017-03-05 10:00:00";
  // The path's present length and the new name's are added: 200 + 21 = 221 is too long, 200 + 20 =
  // 220 still passes.
  EXPECT_EQ(PlanRename(course, std::wstring(21, L'n'), L"T").error, kTooLong);
  EXPECT_EQ(PlanRename(course, std::wstring(20, L'n'), L"T").error, L"");
  // 60 + 1 + 40 + 1 + 8 characters, three UTF-8 bytes each for the Chinese ones: over 255.
  course.Path = L"/p/x";
  EXPECT_EQ(PlanRename(course, std::wstring(60, L'课'), std::wstring(40, L'教')).error, kTooLong);
  // 80 Chinese characters take 240 bytes; the two hyphens and eight digits make it 250, which fits
  // into 255.
  EXPECT_EQ(PlanRename(course, std::wstring(40, L'课'), std::wstring(40, L'教')).error, L"");
}

// Starts from a folder and a record that agree on name, teacher and date, as a rename expects to
// find them.
class RenameOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshTestFolder("rename_");
    MakeCourse(root_ / "A-T-20170305", Layout::kCurrent, "A", "T");
    record_ = Record(root_ / "A-T-20170305", 4, L"A", L"T");
  }
  // A file that can't be read gives an empty text, so a search in it fails the test's check
  // instead of ending the run.
  std::string Text(const fs::path& file) { return platform::ReadFile(file.string()).value_or(""); }
  fs::path root_;
  std::unique_ptr<CourseRecord> record_;
};

TEST_F(RenameOnDisk, FolderChaptersDescriptionAndPackageFollow) {
  // Set to 3, the state of a published course, because the rename must then turn it into 4.
  record_->Status = 3;
  const RenamePlan plan = PlanRename(*record_, L"新课", L"李");
  ASSERT_EQ(plan.error, L"");
  EXPECT_EQ(ApplyRename(*record_, plan), L"");
  const fs::path moved = root_ / "新课-李-20170305";
  EXPECT_FALSE(fs::exists(root_ / "A-T-20170305"));
  EXPECT_EQ(record_->Path, FromUtf8(moved.string()));
  // Chapter paths are absolute, so they have to be moved along with the course's own path or they
  // would point into the folder that is gone.
  EXPECT_EQ(record_->Chapters[0].Path, FromUtf8((moved / "001").string()));
  EXPECT_EQ(record_->Status, 4);
  CXmlFile xml;
  ASSERT_TRUE(xml.Load(FromUtf8((moved / "001/data/tavixPresentation.xml").string())));
  std::wstring title, presenter;
  xml.GetChildValue(L"presentation/properties", L"title", title);
  xml.GetChildValue(L"presentation/presenter", L"name", presenter);
  EXPECT_EQ(title, L"新课");
  EXPECT_EQ(presenter, L"李");
  // MakeCourse wrote only a bare <manifest/>, so both the new title and a manifest that validates
  // must come from the rename.
  EXPECT_NE(Text(moved / "imsmanifest.xml").find("新课"), std::string::npos);
  EXPECT_EQ(ValidateScormManifest(moved / "imsmanifest.xml"), 0);
}

// The plan is made while the new name is still free, so it is ApplyRename that has to notice the
// folder. The old folder and the record must then be as before, not half renamed.
TEST_F(RenameOnDisk, AnExistingFolderOfTheNewNameIsNeverReplaced) {
  const RenamePlan plan = PlanRename(*record_, L"B", L"T");
  fs::create_directories(root_ / "B-T-20170305/mine");  // made after the check
  EXPECT_EQ(ApplyRename(*record_, plan), L"课程名已存在，请修为其他名称");
  EXPECT_TRUE(fs::exists(root_ / "B-T-20170305/mine"));
  EXPECT_TRUE(fs::exists(root_ / "A-T-20170305/config.xml"));
  EXPECT_EQ(record_->Name, L"A");
  EXPECT_EQ(record_->Chapters[0].Path, FromUtf8((root_ / "A-T-20170305/001").string()));
}

// The record outlives its folder here; the rename must report that before it touches the record.
TEST_F(RenameOnDisk, AMissingFolderChangesNothing) {
  fs::remove_all(root_ / "A-T-20170305");
  const RenamePlan plan = PlanRename(*record_, L"B", L"T");
  EXPECT_EQ(ApplyRename(*record_, plan), L"该课程不存在,无法修改信息");
  EXPECT_EQ(record_->Name, L"A");
}

// Type 2 makes the rename write the composer's page and config over what is in the folder,
// including the page put there first. The checks match literal text, so the order of the
// attributes counts.
TEST_F(RenameOnDisk, ADeckComposerCourseGetsTheComposersPackageUnderItsNewName) {
  record_->CourseType = 2;
  Put(root_ / "A-T-20170305/index.htm", "composer's own page");
  EXPECT_EQ(ApplyRename(*record_, PlanRename(*record_, L"B", L"T")), L"");
  const std::string page = Text(root_ / "B-T-20170305/index.htm");
  EXPECT_NE(page.find("<title>B</title>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"001/index.html\">001</a>"), std::string::npos);
  const std::string config = Text(root_ / "B-T-20170305/config.xml");
  EXPECT_NE(config.find("<navigate path=\"001\" type=\"2\" scoId=\"A100\""), std::string::npos);
  EXPECT_NE(config.find("<title><![CDATA[B]]></title>"), std::string::npos);
}

// A broken description doesn't stop the rename: the file keeps its name and its text, and one copy
// with ".broken-" in its name is laid beside it.
TEST_F(RenameOnDisk, ADescriptionThatDoesNotParseIsKeptAsideAndSkipped) {
  Put(root_ / "A-T-20170305/001/data/tavixPresentation.xml", "<presentation><broken");
  EXPECT_EQ(ApplyRename(*record_, PlanRename(*record_, L"B", L"T")), L"");
  const fs::path data = root_ / "B-T-20170305/001/data";
  EXPECT_EQ(Text(data / "tavixPresentation.xml"), "<presentation><broken");
  // Each comparison adds 1 for a file name with the mark and 0 for another, so the sum is the
  // number of copies.
  int asides = 0;
  for (const auto& entry : fs::directory_iterator(data))
    asides += entry.path().filename().string().find(".broken-") != std::string::npos;
  EXPECT_EQ(asides, 1);
}

}  // namespace
