// CSaveposSetupDlg: the teacher picks the root folder of new courses; it is checked per path
// component, created with its single-chapter subfolder, and stored.
#pragma once

#include "platform/ui/host.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

// Tells whether a name holds a character course paths must not hold; may rewrite the name
// (the console passes IsContainSpecialChar, which keeps the half-width form).
using SpecialCharCheck = std::function<bool(std::wstring& name)>;

enum class SaveFolderResult { kAccepted, kEmpty, kSpecialChar, kCannotCreate };

// Checks every component of `path` (rewritten by the check), then makes sure `path` ends with
// "/" and that it and its subfolder "单章节" exist.
SaveFolderResult AcceptSaveFolder(std::wstring& path, const SpecialCharCheck& check);

class CSaveposSetupDlg : public platform::ui::HostDialog {
 public:
  // The folder browser: the chosen folder, or nothing when cancelled.
  using FolderPicker = std::function<std::optional<QString>(QWidget* owner, const QString& start)>;

  // Sets the save folder g_strSavePath, checked by IsContainSpecialChar.
  CSaveposSetupDlg();
  // OK stores the accepted folder in `savePath` under ConfigMutex(); the caller saves.
  CSaveposSetupDlg(std::wstring& savePath, SpecialCharCheck check);
  void SetFolderPicker(FolderPicker picker) { picker_ = std::move(picker); }

 protected:
  void OnInit() override;

 private:
  void OnBtnSelectPath();
  void OnBtnOk();
  std::wstring& savePath_;
  SpecialCharCheck check_;
  FolderPicker picker_;
};
