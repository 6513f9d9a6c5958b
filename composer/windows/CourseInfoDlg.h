// CCourseInfoDlg ("新建课程"): the new course's title and lecturer, proposed from the console's
// configuration; "确定" accepts them through CheckCourseInfo.
#pragma once

#include "ComposerState.h"
#include "platform/ui/host.h"

class CCourseInfoDlg : public platform::ui::HostDialog {
 public:
  explicit CCourseInfoDlg(composer::ComposerState& state);

 protected:
  void OnInit() override;

 private:
  void Accept();
  void Cancel();

  composer::ComposerState& state_;
};
