#include "ProgramDialogs.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <glog/logging.h>

#include "CourseInfoDlg.h"
#include "LoadingDlg.h"
#include "MsgDlg.h"
#include "NewCourseFolder.h"
#include "ProgressFiles.h"
#include "SelectLoadDlg.h"
#include "VideoCodecs.h"
#include "platform/text.h"

namespace {

void QuitSoon() {
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                            Qt::QueuedConnection);
}

}  // namespace

bool ProgramDialogs::AskRestore() {
  return ShowMsgDlg(nullptr, L"您有未完成的课程，是否恢复上次的课程？", L"提示",
                    L"skin_popup_warning", 1, L"恢复", L"放弃") == platform::ui::IDOK;
}

int ProgramDialogs::RunCourseInfo(composer::ComposerState& state) {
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

void SaveAndQuitEditor::StartTiming() {
  int timed = 0;
  for (const composer::TimeNode& node : state_.slides) timed += node.hasTime ? 1 : 0;
  composer::WriteProgressFile(state_.courseFolder, timed, int(state_.slides.size()));
  courseXml_.SetPath(state_.courseFolder + L"/001/data/tavixPresentation.xml");
  courseXml_.SetTotalTime(std::max(0LL, composer::VideoDurationSeconds(state_.videoPath)));
  if (!courseXml_.Save()) LOG(ERROR) << "the course description was not saved";
  if (!composer::ReadUnsavedMarker(state_.configFolder)) {
    composer::WriteUnsavedMarker(state_.configFolder,
                                 {state_.courseFolder, !state_.remake || state_.restoredNewCourse});
  }
  QuitSoon();
}

void SaveAndQuitEditor::QuitCancelled() {
  if (state_.madeCourseFolder) {
    composer::RemoveProgressFile(state_.courseFolder);
    composer::DeleteCourseFolderOfThisRun(state_);
  }
  QuitSoon();
}
