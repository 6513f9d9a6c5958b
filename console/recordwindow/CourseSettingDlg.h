// CCourseSettingDlg: the teacher confirms the course title and the lecturer before a
// recording; OK makes the course and chapter folders (ConfirmCourseSetting) and stores the
// names and folders in the configuration values, or tells why not and stays open. What OK
// makes is written down first (SettingUndoRecord); the recording window drops the record once
// the recording's journal holds the same, or once it has taken the setting back.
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
