// CCourseSettingDlg: the teacher confirms the course title and the lecturer before a
// recording; OK makes the course and chapter folders (ConfirmCourseSetting) and stores the
// names and folders in the configuration values, or tells why not and stays open.
#pragma once

#include <vector>

#include "CourseSetting.h"
#include "platform/ui/host.h"

class CCourseSettingDlg : public platform::ui::HostDialog {
 public:
  CCourseSettingDlg();

  // The folders the confirmation made, for a start that does not go on to take away.
  const std::vector<recordwindow::MadeFolder>& Made() const { return made_; }

 protected:
  void OnInit() override;

 private:
  void OnBtnOk();

  std::vector<recordwindow::MadeFolder> made_;
};
