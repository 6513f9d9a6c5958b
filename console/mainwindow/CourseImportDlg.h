// CCourseImportDlg: finds courses below the folder the teacher chose (CourseImportScan.h) and
// hands the ticked ones back as new course records.
#pragma once

#include "CourseImportScan.h"

#include "platform/ui/host.h"

#include <memory>
#include <string>
#include <vector>

class CCourseImportDlg : public platform::ui::HostDialog {
 public:
  static constexpr platform::bus::MessageId kScanFinished = platform::bus::WM_USER + 81;

  // On IDOK `results` holds the ticked courses, which then belong to the caller.
  CCourseImportDlg(std::vector<std::unique_ptr<CourseRecord>>& results, std::wstring root);
  ~CCourseImportDlg() override;

 protected:
  void OnInit() override;
  void OnTimer(int id) override;
  void OnClose() override;

 private:
  void StartScan();
  void RefreshFoundList();
  void OnScanFinished();
  void OnSelectAll();
  platform::bus::LResult OnListItemCheck(platform::bus::LParam index);
  void OnBtnCancel();
  void OnBtnOk();
  void UpdateSelectAll();
  void SetText(const QString& name, const QString& text);
  void Enable(const QString& name, bool enabled);

  std::vector<std::unique_ptr<CourseRecord>>& results_;
  std::wstring root_;
  CCourseScan scan_;
  bool searching_ = false;
  platform::bus::WParam scanRun_ = 0;  // the search whose end is awaited
  int selectAll_ = 0;
};
