// SRenameWnd: the teacher changes a course's title and teacher name; the course folder, its
// chapters, descriptions and package follow (CourseRename.h).
#pragma once

#include "platform/ui/host.h"

#include <functional>
#include <string>

class SRenameWnd : public platform::ui::HostDialog {
 public:
  // Runs after a completed rename with the new name (the usage event).
  using RenamedFn = std::function<void(const std::wstring& newName)>;

  explicit SRenameWnd(RenamedFn renamed = {});
  // The course to rename, found in the course list by its folder.
  void SetCourseInfo(const std::wstring& name, const std::wstring& path, const std::wstring& teacher);

 protected:
  void OnInit() override;

 private:
  void OnBtnOk();

  RenamedFn renamed_;
  std::wstring name_, path_, teacher_;
};
