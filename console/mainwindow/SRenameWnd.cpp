/*
 * Lets the teacher edit a course's title and teacher name and carries the change through to the
 * saved list. SetCourseInfo must come before the dialog is shown, because OnInit fills the boxes
 * from it. OK plans the rename, applies it, reports the new name and then saves settings and list.
 */
#include "SRenameWnd.h"

#include "CourseRename.h"

#include "console_names.h"
#include "foundation/Config.h"
#include "course/CourseList.h"
#include "msg_dlg.h"
#include "platform/text.h"
#include "platform/ui/element.h"

#include <glog/logging.h>

#include <algorithm>
#include <mutex>

using namespace platform::ui;

SRenameWnd::SRenameWnd(RenamedFn renamed)
    : HostDialog(L"LAYOUT:XML_RENAME_WND"), renamed_(std::move(renamed)) {
  OnCommand(R::name::btn_ok, [this] { OnBtnOk(); });
  OnCommand(R::name::btn_cancel, [this] { EndDialog(IDCANCEL); });
}

void SRenameWnd::SetCourseInfo(const std::wstring& name, const std::wstring& path,
                               const std::wstring& teacher) {
  name_ = name;
  path_ = path;
  teacher_ = teacher;
}

void SRenameWnd::OnInit() {
  if (Element* edit = FindChildByName(R::name::edit_rename))
    edit->SetWindowText(QString::fromStdWString(name_));
  if (Element* edit = FindChildByName(R::name::edit_teacher_rename))
    edit->SetWindowText(QString::fromStdWString(teacher_));
}

void SRenameWnd::OnBtnOk() {
  auto text = [this](const QString& name) {
    Element* edit = FindChildByName(name);
    return edit ? edit->GetWindowText().toStdWString() : std::wstring();
  };
  // The record is searched for at OK time by the old path, so a course removed meanwhile is not
  // touched.
  const auto found = std::find_if(g_vecCourseList.begin(), g_vecCourseList.end(),
                                  [this](const auto& r) { return r->Path == path_; });
  if (found == g_vecCourseList.end()) return;
  CourseRecord& course = **found;
  const RenamePlan plan =
      PlanRename(course, text(R::name::edit_rename), text(R::name::edit_teacher_rename));
  // A rejected plan has changed nothing; the dialog stays open so the entry can be corrected.
  if (!plan.error.empty()) {
    ShowMessageBox(nullptr, plan.error.c_str(), L"提示", 0);
    return;
  }
  const std::wstring failure = ApplyRename(course, plan);
  // A failed rename closes the dialog as cancelled, without the usage event or either save.
  if (!failure.empty()) {
    ShowMessageBox(this, failure.c_str(), L"出错", 0);
    EndDialog(IDCANCEL);
    return;
  }
  LOG(INFO) << "SRenameWnd: " << platform::ToUtf8(path_) << " is now " << platform::ToUtf8(course.Path);
  if (renamed_) renamed_(course.Name);
  {
    // The lock covers only the settings; the course list is saved after its release.
    std::lock_guard lock(ConfigMutex());
    SaveConfig();
  }
  SaveCourseList();
  EndDialog(IDOK);
}
