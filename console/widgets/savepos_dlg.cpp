/*
 * Lets the user choose the root folder for courses and stores it once it is known to be usable.
 * The browse button only changes the text field; OK reads that field, passes it through
 * AcceptSaveFolder and writes the target string on success alone. Each refusal shows its own
 * message and leaves the dialog open for another try.
 */
#include "savepos_dlg.h"

#include "foundation/Config.h"
#include "course/QZUtils.h"
#include "console_names.h"
#include "msg_dlg.h"

#include "platform/folders.h"
#include "platform/text.h"
#include "platform/ui/element.h"

#include <QFileDialog>
#include <glog/logging.h>

using namespace platform::ui;

// Works on a rebuilt copy, so a path refused for a special character comes back unchanged. After
// kCannotCreate, `path` already holds the rewritten text with its closing slash.
SaveFolderResult AcceptSaveFolder(std::wstring& path, const SpecialCharCheck& check) {
  if (path.empty()) return SaveFolderResult::kEmpty;
  // Each component is a folder name of its own; the separators are not the name's characters.
  std::wstring rebuilt;
  size_t start = 0;
  // The bound is <= so that a closing slash is handled too: for "a/" the second round starts at 2,
  // the size, finds an empty component, and sets start to 3, which ends the loop.
  while (start <= path.size()) {
    size_t end = path.find(L'/', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring component = path.substr(start, end - start);
    // Empty components, as before a leading slash or between doubled ones, skip the check. The
    // check may rewrite `component`, so this must come before it is appended.
    if (!component.empty() && check && check(component)) return SaveFolderResult::kSpecialChar;
    rebuilt += component;
    if (end < path.size()) rebuilt += L'/';
    start = end + 1;
  }
  path = rebuilt;
  if (path.back() != L'/') path += L'/';
  const std::string folder = platform::ToUtf8(path);
  if (!platform::MakeFolders(folder) || !platform::MakeFolders(folder + "单章节")) {
    LOG(ERROR) << "CSaveposSetupDlg cannot create " << folder;
    return SaveFolderResult::kCannotCreate;
  }
  return SaveFolderResult::kAccepted;
}

CSaveposSetupDlg::CSaveposSetupDlg() : CSaveposSetupDlg(g_strSavePath, IsContainSpecialChar) {}

// The dialog keeps a reference to `savePath`, not a copy, so that string must outlive it.
CSaveposSetupDlg::CSaveposSetupDlg(std::wstring& savePath, SpecialCharCheck check)
    : HostDialog(L"LAYOUT:XML_SAVEPOSSETUPDLG"), savePath_(savePath), check_(std::move(check)) {
  picker_ = [](QWidget* owner, const QString& start) -> std::optional<QString> {
    QString folder = QFileDialog::getExistingDirectory(owner, QStringLiteral("请选择保存位置"),
                                                       start, QFileDialog::ShowDirsOnly);
    // Qt returns an empty string when the user cancels; it becomes nullopt, which leaves the field
    // as it was.
    if (folder.isEmpty()) return std::nullopt;
    return folder;
  };
  OnCommand(R::name::btn_select_path, [this] { OnBtnSelectPath(); });
  OnCommand(R::name::btn_ok, [this] { OnBtnOk(); });
  OnCommand(R::name::btn_cancel, [this] { EndDialog(IDCANCEL); });
}

void CSaveposSetupDlg::OnInit() {
  if (Element* field = FindChildByName(R::name::edit_save_path))
    field->SetWindowText(QString::fromStdWString(savePath_));
}

void CSaveposSetupDlg::OnBtnSelectPath() {
  Element* field = FindChildByName(R::name::edit_save_path);
  if (!field || !picker_) return;
  std::optional<QString> folder = picker_(this, field->GetWindowText());
  if (!folder || folder->isEmpty()) return;
  QString path = *folder;
  if (!path.endsWith('/')) path += '/';
  field->SetWindowText(path);
}

void CSaveposSetupDlg::OnBtnOk() {
  Element* field = FindChildByName(R::name::edit_save_path);
  // A missing field counts as an empty path and ends in the kEmpty message.
  std::wstring path = field ? field->GetWindowText().toStdWString() : std::wstring();
  // The folders are created before ConfigLock is taken, so workers reading the setting do not wait
  // for the disk.
  switch (AcceptSaveFolder(path, check_)) {
    case SaveFolderResult::kAccepted: {
      ConfigLock lock;  // the target is g_strSavePath, which workers read under the lock
      savePath_ = path;
      EndDialog(IDOK);
      return;
    }
    case SaveFolderResult::kSpecialChar: {
      const std::wstring content = std::wstring(L"课程保存位置不能包含特殊符号,如\\ % / : * ?") +
                                   L" " + L"\"" + L" < > | + # =^等,请将特殊字符删除后重试";
      ShowMessageBox(nullptr, content.c_str(), L"提示", 0, L"确定", L"取消", L"skin_popup_warning");
      return;
    }
    case SaveFolderResult::kEmpty:
      ShowMessageBox(nullptr, L"请选择课程保存位置", L"提示", 0, L"确定", L"取消",
                     L"skin_popup_warning");
      return;
    case SaveFolderResult::kCannotCreate:
      ShowMessageBox(nullptr, L"无法创建课程保存位置，请检查路径和权限后重试", L"提示", 0, L"确定",
                     L"取消", L"skin_popup_warning");
      return;
  }
}
