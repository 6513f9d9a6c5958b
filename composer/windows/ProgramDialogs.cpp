#include "ProgramDialogs.h"

#include "CourseInfoDlg.h"
#include "LoadingDlg.h"
#include "MsgDlg.h"
#include "SelectLoadDlg.h"

bool ProgramDialogs::AskRestore() {
  return ShowMsgDlg(nullptr, L"您有未完成的课程，是否恢复上次的课程？", L"提示",
                    L"skin_popup_warning", 1, L"恢复", L"放弃") == platform::ui::IDOK;
}

// Only a new course imports a deck: its office starts while the teacher fills in the course
// and picks the deck, and a course restored or opened for re-timing starts none.
int ProgramDialogs::RunCourseInfo(composer::ComposerState& state) {
  exporter_.KeepOfficeWarm();
  CCourseInfoDlg dialog(state);
  return dialog.DoModal();
}

int ProgramDialogs::RunSelectLoad(composer::ComposerState& state) {
  CSelectLoadDlg dialog(state);
  return dialog.DoModal();
}

int ProgramDialogs::RunImport(composer::ComposerState& state) {
  CLoadingDlg dialog(state, exporter_);
  return dialog.DoModal();
}
