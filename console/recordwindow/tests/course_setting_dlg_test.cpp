// The course setting dialog offscreen: a refused text keeps it open with its message, a
// confirmation stores the names and folders.
#include <filesystem>

#include "CourseSettingDlg.h"
#include "TestFolder.h"
#include "foundation/Config.h"
#include "gui_fixture.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace platform::ui;

using CourseSettingDlgTest = ConsoleGuiTest;

TEST_F(CourseSettingDlgTest, RefusedThenConfirmed) {
  auto& boxes = RecordMessageBoxes();
  const fs::path save = FreshTestFolder("dlg_") / "课件";
  g_strSavePath = platform::FromUtf8(save.string()) + L"/";
  g_nCourseStyle = 0;
  g_nRecordModel = 1;
  g_strCourseName = L"上次的课";
  g_strTeacherName = L"";
  CCourseSettingDlg dlg;
  bool openAfterRefusal = false;
  WhenModal([&] {
    Element* title = dlg.FindChildByName("edit_course_title");
    Element* teacher = dlg.FindChildByName("edit_teacher");
    ASSERT_TRUE(title && teacher);
    EXPECT_EQ(title->GetWindowText(), QString("上次的课"));
    title->SetWindowText(" 数学 ");
    ClickElement(dlg.FindChildByName("btn_ok"));
    QApplication::processEvents();
    openAfterRefusal = dlg.IsRunning();
    teacher->SetWindowText("王老师");
    ClickElement(dlg.FindChildByName("btn_ok"));
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_TRUE(openAfterRefusal);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].content, L"请输入主讲人!");
  EXPECT_EQ(boxes[0].caption, L"提示");
  EXPECT_EQ(g_strCourseName, L"数学");
  EXPECT_EQ(g_strChapterName, L"数学");
  EXPECT_EQ(g_strTeacherName, L"王老师");
  EXPECT_EQ(g_strCourseDir, g_strSavePath + L"单章节/数学");
  EXPECT_EQ(g_strChapterDir, g_strCourseDir + L"/001");
  EXPECT_TRUE(fs::is_directory(save / "单章节/数学/001"));
  // Saved at once: a console killed during the recording keeps the names.
  const std::string config = platform::ReadFile(ConfigFilePath()).value_or("");
  EXPECT_NE(config.find("数学"), std::string::npos);
  EXPECT_NE(config.find("王老师"), std::string::npos);
  // What it made is written down for the next start, should the console end before recording.
  const std::string record = platform::ReadFile(platform::UserDataFolder() + "course-setting.undo").value_or("");
  EXPECT_NE(record.find(platform::ToUtf8(g_strChapterDir)), std::string::npos) << record;
}

TEST_F(CourseSettingDlgTest, CancelChangesNothing) {
  g_strCourseName = L"旧课";
  CCourseSettingDlg dlg;
  WhenModal([&] {
    dlg.FindChildByName("edit_course_title")->SetWindowText("新课");
    ClickElement(dlg.FindChildByName("btn_cancel"));
  });
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_EQ(g_strCourseName, L"旧课");
}
