// CAnimationTipDlg, the busy tip over the main window while a cut, save or restore runs on its
// worker: it shows one of its animations under the caption and ends when the work is done.
#pragma once

#include <string>

#include "controls/busy_task_dialog.h"

class CAnimationTipDlg : public BusyTaskDialog {
 public:
  CAnimationTipDlg();
  // "clipgif" or "restorgif"; another name shows no animation.
  void SetAnimationName(std::wstring name) { animation_ = std::move(name); }
  void SetCaption(std::wstring text) { caption_ = std::move(text); }

 protected:
  void OnInit() override;

 private:
  std::wstring animation_ = L"clipgif";
  std::wstring caption_;
};
