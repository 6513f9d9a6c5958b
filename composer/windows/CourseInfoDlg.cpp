/*
 * Edits the course title and lecturer kept in the shared composer state, and writes them back,
 * together with the course folder, only once CheckCourseInfo has no objection.
 */
#include "CourseInfoDlg.h"

#include "ConsoleLink.h"
#include "CourseInfoCheck.h"
#include "MsgDlg.h"

CCourseInfoDlg::CCourseInfoDlg(composer::ComposerState& state)
    : HostDialog(L"LAYOUT:XML_COURSEDLG"), state_(state) {
  OnCommand("btn_ok", [this] { Accept(); });
  OnCommand("btn_cancel", [this] { Cancel(); });
  OnCommand("btn_close", [this] { Cancel(); });
}

void CCourseInfoDlg::OnInit() {
  FindChildByName("edit_course_title")->SetWindowText(QString::fromStdWString(state_.courseName));
  FindChildByName("edit_teacher")->SetWindowText(QString::fromStdWString(state_.lecturer));
}

void CCourseInfoDlg::Accept() {
  const composer::CourseInfoCheck check = composer::CheckCourseInfo(
      state_.launchFolder, FindChildByName("edit_course_title")->GetWindowText().toStdWString(),
      FindChildByName("edit_teacher")->GetWindowText().toStdWString());
  // A refusal leaves the state unchanged and the dialog open, so the texts can be corrected.
  if (check.message) {
    const composer::CourseInfoMessage& m = *check.message;
    ShowMsgDlg(m.overDialog ? this : nullptr, m.text, m.caption, m.iconSkin, 0);
    return;
  }
  state_.courseFolder = check.courseFolder;
  state_.courseName = check.title;
  state_.lecturer = check.lecturer;
  EndDialog(platform::ui::IDOK);
}

void CCourseInfoDlg::Cancel() {
  // Cancel and close both come through here; accepting ends the dialog without this call.
  composer::ShowConsoleWindow(1);
  EndDialog(platform::ui::IDCANCEL);
}
