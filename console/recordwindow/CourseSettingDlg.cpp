#include "CourseSettingDlg.h"

#include "CourseSetting.h"
#include "UndoRecord.h"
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
  // Written down before anything is made: a console ended before its recording starts leaves
  // the record, and the next start takes the setting back.
  const recordwindow::UndoRecord record = recordwindow::SettingUndoRecord(platform::UserDataFolder());
  in.beforeMaking = [&record](const std::wstring& chapterDir, const std::vector<recordwindow::MadeFolder>& made) {
    return chapterDir.empty() || record.Note(chapterDir, made);
  };
  const recordwindow::CourseSettingResult r = recordwindow::ConfirmCourseSetting(in);
  if (!r.message.empty()) {
    record.Drop();  // a refusal has taken away what it made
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
