// SShareViewDlg: a published course's share link, its copy to the clipboard, the QQ and Weibo
// share pages and the QR code on the WeChat icon's hover. Its decisions are in ShareLinks.h.
#pragma once

#include "ShareLinks.h"

#include "course/CourseList.h"
#include "platform/ui/host.h"

class SShareViewDlg : public platform::ui::HostDialog {
 public:
  SShareViewDlg();
  // The record is read when the dialog starts; the caller keeps it alive meanwhile.
  void SetCourse(const CourseRecord* course) { course_ = course; }

 protected:
  void OnInit() override;
  void OnTimer(int id) override;

 private:
  void OnBtnCopy();
  void OpenSharePage(const std::string& address);

  const CourseRecord* course_ = nullptr;
  ShareSites sites_;
  CopyTip tip_;
};
