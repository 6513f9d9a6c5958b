// The course information dialog's acceptance: which message for which entry, in the order of
// the checks, and what an accepted entry becomes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CourseInfoCheck.h"
#include "TestFolder.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
using composer::CheckCourseInfo;

// Most texts are spelled out again here, so a changed message fails the tests. kSpecial is the
// checker's own constant, and the first test below pins its wording.
const std::wstring kEmpty = L"课程标题或主讲人不能为空，请您输入。";
const std::wstring kTooLong = L"您输入的课程名称过长，请重新输入!";
const std::wstring kLecturerLong = L"主讲人姓名最长为30个字符，请重新输入!";
const std::wstring kSpecial = composer::kSpecialCharMessage;
const std::wstring kExists = L"课程已存在,请重新输入。";

// The check looks for existing names below launch_, so each test gets a folder of its own from
// SetUp.
class CourseInfoCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshTestFolder("course_info_");
    launch_ = platform::FromUtf8(root_.string());
  }
  fs::path root_;
  std::wstring launch_;
};

TEST(CourseInfoMessage, SpecialCharacterTextEndsWithItsQuote) {
  EXPECT_EQ(kSpecial, std::wstring(L"课程名称不能包含特殊符号,如\\ % / : * ? ") + L'"' +
                          L" < > | + # =^等");
}

// Rows with two faults fix the order of the checks: an empty title wins over a long lecturer, and
// a long lecturer over a special character in the title. ".." counts as existing because it names
// the parent of the launch folder.
TEST_F(CourseInfoCheckTest, RefusalsInTheirOrder) {
  struct Case {
    std::wstring title, lecturer, message;
  };
  // Each of these characters takes 3 bytes in UTF-8, so the title is refused for its bytes
  // although 100 characters alone would fit.
  const std::wstring hundredChinese(100, L'课');
  const Case cases[] = {
      {L"", L"王", kEmpty},
      {L"   ", L"王", kEmpty},
      {L"Maths", L"  ", kEmpty},
      {L"Ma&ths", L"王", kSpecial},  // not named by the message, still refused
      {L"a/b", L"王", kSpecial},
      {L"a＊b", L"王", kSpecial},     // full-width "*" is "*"
      {L"a\tb", L"王", kSpecial},     // control characters like the 15
      {L"Maths", L"王=", kSpecial},
      {L"Maths", std::wstring(31, L'x'), kLecturerLong},
      {L"a&b", std::wstring(31, L'x'), kLecturerLong},  // length before characters
      {hundredChinese, L"王", kTooLong},                // 300 bytes: more than one folder name
      {L"..", L"王", kExists},
      {L"", std::wstring(31, L'x'), kEmpty},
  };
  for (const Case& c : cases) {
    const composer::CourseInfoCheck check = CheckCourseInfo(launch_, c.title, c.lecturer);
    // ASSERT rather than EXPECT, since the next line dereferences the message.
    ASSERT_TRUE(check.message) << platform::ToUtf8(c.title);
    EXPECT_EQ(check.message->text, c.message) << platform::ToUtf8(c.title);
    EXPECT_TRUE(check.courseFolder.empty());
  }
}

// The length refusals carry the "提示" caption and no icon, the others "警告" with the warning icon.
// Only the empty and the existing entry put their message over the dialog; "." is the launch
// folder itself and so exists.
TEST_F(CourseInfoCheckTest, CaptionsIconsAndOwners) {
  struct Case {
    std::wstring title, lecturer, caption, icon;
    bool overDialog;
  };
  const Case cases[] = {
      {L"", L"王", L"警告", L"skin_popup_warning", true},
      {std::wstring(300, L'a'), L"王", L"提示", L"", false},
      {L"Maths", std::wstring(40, L'x'), L"提示", L"", false},
      {L"a?b", L"王", L"警告", L"skin_popup_warning", false},
      {L".", L"王", L"警告", L"skin_popup_warning", true},
  };
  for (const Case& c : cases) {
    const composer::CourseInfoCheck check = CheckCourseInfo(launch_, c.title, c.lecturer);
    ASSERT_TRUE(check.message) << platform::ToUtf8(c.title);
    EXPECT_EQ(check.message->caption, c.caption);
    EXPECT_EQ(check.message->iconSkin, c.icon);
    EXPECT_EQ(check.message->overDialog, c.overDialog);
  }
}

TEST_F(CourseInfoCheckTest, AcceptedEntriesAreTrimmedAndHalfWidth) {
  struct Case {
    std::wstring title, lecturer, wantTitle, wantLecturer;
  };
  const Case cases[] = {
      {L"  Maths  ", L" 王 ", L"Maths", L"王"},
      {L"Ｍａｔｈｓ", L"Ｗａｎｇ", L"Maths", L"Wang"},
      {L"数学　一", L"王", L"数学 一", L"王"},  // ideographic blank inside stays, as a blank
      {std::wstring(85, L'课'), L"王", std::wstring(85, L'课'), L"王"},  // 255 bytes
      {L"Maths", std::wstring(30, L'x'), L"Maths", std::wstring(30, L'x')},
  };
  for (const Case& c : cases) {
    const composer::CourseInfoCheck check = CheckCourseInfo(launch_, c.title, c.lecturer);
    // The streamed text is evaluated only when the assertion fails, which is exactly when there is
    // a message to read.
    ASSERT_FALSE(check.message) << platform::ToUtf8(check.message->text);
    EXPECT_EQ(check.title, c.wantTitle);
    EXPECT_EQ(check.lecturer, c.wantLecturer);
    // The folder comes from the converted title, not from what was typed: full-width "Ｍａｔｈｓ" leads
    // to "Maths".
    EXPECT_EQ(check.courseFolder, launch_ + L"/" + c.wantTitle);
  }
}

TEST_F(CourseInfoCheckTest, LaunchFolderAndTitleTogetherAtMost220) {
  // The slash and 199 letters make 200, so 20 more reach 220 and pass while 21 make 221 and fail.
  // The separator between folder and title is not counted, and a title of 21 letters would be
  // short enough by itself.
  const std::wstring launch = L"/" + std::wstring(199, L'l');  // 200 characters
  EXPECT_FALSE(CheckCourseInfo(launch, std::wstring(20, L't'), L"王").message);
  ASSERT_TRUE(CheckCourseInfo(launch, std::wstring(21, L't'), L"王").message);
  EXPECT_EQ(CheckCourseInfo(launch, std::wstring(21, L't'), L"王").message->text, kTooLong);
}

TEST_F(CourseInfoCheckTest, ExistingCourseFileOrDanglingLinkIsRefusedAndLeftAlone) {
  fs::create_directories(root_ / "Maths");
  std::ofstream(root_ / "Maths" / "keep.txt") << "x";
  std::ofstream(root_ / "Plain") << "x";
  // The link's target is missing, and a plain exists() follows links and would report the name as
  // free. The check has to notice the link itself.
  fs::create_symlink(root_ / "nowhere", root_ / "Gone");
  for (const wchar_t* title : {L"Maths", L"Plain", L"Gone"}) {
    const composer::CourseInfoCheck check = CheckCourseInfo(launch_, title, L"王");
    ASSERT_TRUE(check.message) << platform::ToUtf8(title);
    EXPECT_EQ(check.message->text, kExists);
  }
  // A refusal must not touch the course that is already there.
  EXPECT_TRUE(fs::exists(root_ / "Maths" / "keep.txt"));
}

TEST(NameSpecialChar, LeavesTheHalfWidthForm) {
  std::wstring text = L"ａ＃ｂ";
  // The argument is converted in place even when the answer is true: the full-width "＃" becomes
  // "#" and is then found. Callers therefore have to pass a string they may see changed.
  EXPECT_TRUE(composer::ContainsNameSpecialChar(text));
  EXPECT_EQ(text, L"a#b");
  std::wstring plain = L"数学 1";
  // A blank inside a name is allowed.
  EXPECT_FALSE(composer::ContainsNameSpecialChar(plain));
}

}  // namespace
