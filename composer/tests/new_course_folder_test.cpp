// A new course's folder from the templates, and which folders a run may delete.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ComposerFixture.h"
#include "NewCourseFolder.h"
#include "OrdinaryUser.h"
#include "TestFolder.h"
#include "platform/text.h"

namespace {

using namespace composer_test;
using composer::ComposerState;

// Creates course folders from the program's templates, damages one thing at a time and checks the
// message, the flag and the disk. madeCourseFolder links the two calls under test:
// CreateCourseFolder sets it on success, and it decides whether an existing folder may be taken
// again or deleted. The fixture makes the parent folder but not the course folder, because a
// folder found there counts as somebody else's.
class NewCourseFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshTestFolder("newcourse_");
    state_.programFolder = platform::FromUtf8(MakeProgramFolder(root_).string());
    fs::create_directories(root_ / "save");
    state_.courseFolder = platform::FromUtf8((root_ / "save/数学").string());
  }
  fs::path root_;
  ComposerState state_;
};

TEST_F(NewCourseFolderTest, TemplatesGoToTheCourseAndItsChapter) {
  ASSERT_EQ(composer::CreateCourseFolder(state_), L"");
  EXPECT_TRUE(state_.madeCourseFolder);
  EXPECT_TRUE(fs::exists(root_ / "save/数学/js/init.min.js"));
  EXPECT_TRUE(fs::exists(root_ / "save/数学/model/images/m_03.png"));
  EXPECT_TRUE(fs::exists(root_ / "save/数学/001/index.html"));
  // The same run may take its folder again (a retry after a failed copy).
  EXPECT_EQ(composer::CreateCourseFolder(state_), L"");
  EXPECT_TRUE(composer::DeleteCourseFolderOfThisRun(state_));
  EXPECT_FALSE(fs::exists(root_ / "save/数学"));
}

TEST_F(NewCourseFolderTest, AFolderOfAnotherRunIsRefusedAndNeverDeleted) {
  Touch(root_ / "save/数学/mine.txt");
  EXPECT_EQ(composer::CreateCourseFolder(state_), L"创建课程文件夹失败。");
  EXPECT_FALSE(state_.madeCourseFolder);
  // The result is true although nothing was deleted: with the flag unset there is nothing of this
  // run to remove.
  EXPECT_TRUE(composer::DeleteCourseFolderOfThisRun(state_));
  EXPECT_TRUE(fs::exists(root_ / "save/数学/mine.txt"));
}

TEST_F(NewCourseFolderTest, ACopyThatFailsSaysSoAndTheDeleteFollowsNoLink) {
  ASSERT_EQ(composer::CreateCourseFolder(state_), L"");
  // A folder where a template file must go makes the next copy fail.
  fs::remove(root_ / "save/数学/001/index.html");
  fs::create_directories(root_ / "save/数学/001/index.html");
  // The flag is still set from the first call, so the existing folder is accepted and the copy
  // itself fails, with its own message.
  EXPECT_EQ(composer::CreateCourseFolder(state_), L"初始化课程出错，请稍后重试。");

  Touch(root_ / "outside/keep.txt");
  fs::create_directory_symlink(root_ / "outside", root_ / "save/数学/link");
  EXPECT_TRUE(composer::DeleteCourseFolderOfThisRun(state_));
  // symlink_status looks at the name itself, so even a dangling link left there would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "save/数学")));
  EXPECT_TRUE(fs::exists(root_ / "outside/keep.txt"));
}

// A template file that cannot be read is damaged: she is told to reinstall, not to try again.
TEST_F(NewCourseFolderTest, AnUnreadableTemplateIsToldAsDamaged) {
  for (const char* template_ : {"Basic", "Course"}) {
    SCOPED_TRACE(template_);
    // The second pass needs a clean start: a leftover folder with the flag unset would be refused
    // with another message before the template is read.
    fs::remove_all(root_ / "save/数学");
    state_.madeCourseFolder = false;
    fs::remove_all(root_ / "bin/Template");
    MakeProgramFolder(root_);
    fs::path file;
    // Keeps the last regular file found; one unreadable file is enough, whichever it is.
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "bin/Template" / template_))
      if (entry.is_regular_file()) file = entry.path();
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    const std::wstring told = L"程序文件夹中的课件模板“Template/" + platform::FromUtf8(template_) +
                              L"”已损坏，无法制作课程，请重新安装本程序。";
    // Root reads files whatever their mode, so the call runs as an ordinary user and the
    // comparison comes back as a number, 0 for the expected message.
    const int result = RunAsOrdinaryUser([&] { return composer::CreateCourseFolder(state_) == told ? 0 : 1; });
    chmod(file.c_str(), 0600);
    EXPECT_EQ(result, 0) << "another message";
  }
}

TEST_F(NewCourseFolderTest, AMissingTemplateIsToldAndNothingIsMade) {
  for (const char* removed : {"Basic", "Course"}) {
    SCOPED_TRACE(removed);
    fs::remove_all(root_ / "bin/Template");
    MakeProgramFolder(root_);
    fs::remove_all(root_ / "bin/Template" / removed);
    EXPECT_EQ(composer::CreateCourseFolder(state_),
              L"程序文件夹缺少课件模板“Template/" + platform::FromUtf8(removed) + L"”，无法制作课程，请重新安装本程序。");
    EXPECT_FALSE(state_.madeCourseFolder);
    // Holds for both rows. With Course missing, Basic is still there, so both templates must be
    // checked before the first folder is made.
    EXPECT_FALSE(fs::exists(root_ / "save/数学"));
  }
}

}  // namespace
