// CCourseSettingDlg: the teacher confirms the course title and the lecturer before a
// recording; OK makes the course and chapter folders (ConfirmCourseSetting) and stores the
// names and folders in the configuration values, or tells why not and stays open.
#pragma once

#include "platform/ui/host.h"

class CCourseSettingDlg : public platform::ui::HostDialog {
 public:
  CCourseSettingDlg();

 protected:
  void OnInit() override;

 private:
  void OnBtnOk();
};
