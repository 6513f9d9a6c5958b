#include "CourseSettingDlg.h"

#include "CourseSetting.h"
#include "console_names.h"
#include "foundation/Config.h"
#include "msg_dlg.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/ui/element.h"

using namespace platform::ui;

CCourseSettingDlg::CCourseSettingDlg() : HostDialog(L"LAYOUT:XML_COURSE_SETTINGDLG") {
  OnCommand(R::name::btn_ok, [this] { OnBtnOk(); });
  OnCommand(R::name::btn_cancel, [this] { EndDialog(IDCANCEL); });
}

void CCourseSettingDlg::OnInit() {
  CenterOnPrimaryScreen();
  if (Element* title = FindChildByName(R::name::edit_course_title))
    title->SetWindowText(QString::fromStdWString(g_strCourseName));
  if (Element* teacher = FindChildByName(R::name::edit_teacher))
    teacher->SetWindowText(QString::fromStdWString(g_strTeacherName));
}

void CCourseSettingDlg::OnBtnOk() {
  Element* title = FindChildByName(R::name::edit_course_title);
  Element* teacher = FindChildByName(R::name::edit_teacher);
  recordwindow::CourseSettingInput in;
  in.title = title ? title->GetWindowText().toStdWString() : std::wstring();
  in.lecturer = teacher ? teacher->GetWindowText().toStdWString() : std::wstring();
  in.savePath = g_strSavePath;
  in.programFolder = platform::FromUtf8(platform::ProgramFolder());
  while (!in.programFolder.empty() && in.programFolder.back() == L'/') in.programFolder.pop_back();
  in.courseStyle = g_nCourseStyle;
  in.recordModel = g_nRecordModel;
  const recordwindow::CourseSettingResult r = recordwindow::ConfirmCourseSetting(in);
  if (!r.message.empty()) {
    ShowMessageBox(nullptr, r.message.c_str(), L"提示", 0);
    return;
  }
  if (!r.multiChapter) {
    ConfigLock lock;  // workers read these under the lock
    g_strChapterName = r.title;
    g_strChapterDir = r.chapterDir;
    g_strCourseName = r.title;
    g_strTeacherName = r.lecturer;
    g_strCourseDir = r.courseDir;
    SaveConfig();  // a crash or a kill during the recording must not lose it
  }
  made_ = r.made;
  EndDialog(IDOK);
}
