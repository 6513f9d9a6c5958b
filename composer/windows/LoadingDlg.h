// CLoadingDlg ("素材导入中"): runs the ImportJob of a new course and shows its progress. The job's
// workers report through queued calls; the dialog asks the questions and ends (1 when the slides
// and the video are in the course, else 2). A cancel joins both workers before it ends.
#pragma once

#include <memory>

#include "ComposerState.h"
#include "ImportJob.h"
#include "platform/ui/host.h"

class CLoadingDlg : public platform::ui::HostDialog {
 public:
  CLoadingDlg(composer::ComposerState& state, composer::SlideExporter& exporter);
  ~CLoadingDlg() override;

 protected:
  void OnInit() override;
  void OnTimer(int id) override;
  void OnClose() override { CancelImport(); }

 private:
  void UpdateProgress();
  void CancelImport();
  void OnOpenFailed();
  void OnFinished(int code);

  composer::ComposerState& state_;
  composer::SlideExporter& exporter_;
  std::unique_ptr<composer::ImportJob> job_;
};
