/*
 * Checks how a save folder is accepted, first through AcceptSaveFolder alone and then through the
 * dialog that lets a user pick one. The function tests use a temporary directory and look at the
 * result code, the rewritten path and the folders left on disk. The dialog tests replace the
 * folder picker, queue their clicks with WhenModal and then enter DoModal, so the clicks run while
 * the dialog is open. The string handed to the dialog is also where its result is read back.
 */
#include "gui_fixture.h"
#include "course/QZUtils.h"
#include "savepos_dlg.h"

#include "platform/text.h"
#include "platform/ui/element.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace platform::ui;

namespace {
// Stands in for the console's special-character check: '#' is refused, and so would be '/'.
bool RefuseHashAndSlash(std::wstring& name) {
  // Returning true means the name is refused.
  return name.find(L'#') != std::wstring::npos || name.find(L'/') != std::wstring::npos;
}
}  // namespace

TEST(SaveFolder, CheckedPerComponentCreatedAndEndingWithOneSlash) {
  QTemporaryDir dir;
  const std::wstring base = dir.path().toStdWString();
  std::wstring path = base + L"/课件";
  // The path is full of slashes and the check refuses them, so this passes only if the check is
  // given the components one by one.
  EXPECT_EQ(AcceptSaveFolder(path, RefuseHashAndSlash), SaveFolderResult::kAccepted);
  EXPECT_EQ(path, base + L"/课件/");
  EXPECT_TRUE(QDir(QString::fromStdWString(path) + "单章节").exists());
  EXPECT_EQ(AcceptSaveFolder(path, RefuseHashAndSlash),
            SaveFolderResult::kAccepted);  // again: no second slash
  EXPECT_EQ(path, base + L"/课件/");

  std::wstring hash = base + L"/C#课程/";
  EXPECT_EQ(AcceptSaveFolder(hash, RefuseHashAndSlash), SaveFolderResult::kSpecialChar);
  // A refused path must leave nothing behind on disk, so the check has to come before any folder
  // is made.
  EXPECT_FALSE(QDir(QString::fromStdWString(hash)).exists());
  std::wstring empty;
  EXPECT_EQ(AcceptSaveFolder(empty, RefuseHashAndSlash), SaveFolderResult::kEmpty);

  QFile file(dir.filePath("a-file"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // A plain file cannot hold a subfolder, which makes creation fail although the characters are
  // acceptable.
  std::wstring underFile = dir.filePath("a-file/sub").toStdWString();
  EXPECT_EQ(AcceptSaveFolder(underFile, RefuseHashAndSlash), SaveFolderResult::kCannotCreate);
}

using SavePosTest = ConsoleGuiTest;

TEST_F(SavePosTest, PickedFolderGetsOneSlashAndARefusedOneKeepsTheDialogOpen) {
  auto& boxes = RecordMessageBoxes();
  QTemporaryDir dir;
  std::wstring savePath = dir.path().toStdWString() + L"/旧/";
  QString next = dir.path() + "/C#";
  CSaveposSetupDlg dlg(savePath, RefuseHashAndSlash);
  // The picker holds next by reference, so assigning next between two clicks changes what the
  // second pick returns.
  dlg.SetFolderPicker([&](QWidget*, const QString&) -> std::optional<QString> { return next; });
  bool openAfterWarning = false;
  WhenModal([&] {
    Element* field = dlg.FindChildByName("edit_save_path");
    EXPECT_EQ(field->GetWindowText().toStdWString(), savePath);
    ClickElement(dlg.FindChildByName("btn_select_path"));
    EXPECT_EQ(field->GetWindowText(), next + "/");
    ClickElement(dlg.FindChildByName("btn_ok"));
    // Lets queued events run before the dialog is asked whether it is open, so a delayed close
    // would be noticed.
    QApplication::processEvents();
    openAfterWarning = dlg.IsRunning();
    next = dir.path() + "/新/";  // already ends with a slash
    ClickElement(dlg.FindChildByName("btn_select_path"));
    EXPECT_EQ(field->GetWindowText(), next);
    ClickElement(dlg.FindChildByName("btn_ok"));
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_TRUE(openAfterWarning);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"提示");
  EXPECT_EQ(boxes[0].content.size(), 55u);
  // Only the second, accepted pick reaches savePath; the refused one was shown in the field but
  // not stored.
  EXPECT_EQ(savePath, (dir.path() + "/新/").toStdWString());
  EXPECT_TRUE(QDir(dir.path() + "/新/单章节").exists());
}

TEST_F(SavePosTest, CancelAfterPickingKeepsTheOldFolder) {
  std::wstring savePath = L"/old/";
  CSaveposSetupDlg dlg(savePath, RefuseHashAndSlash);
  dlg.SetFolderPicker(
      [](QWidget*, const QString&) -> std::optional<QString> { return QString("/tmp"); });
  WhenModal([&] {
    ClickElement(dlg.FindChildByName("btn_select_path"));
    ClickElement(dlg.FindChildByName("btn_cancel"));
  });
  // Picking changes the field alone; the caller's string is left as it was when the dialog ends
  // with 2.
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_EQ(savePath, L"/old/");
}

TEST(SaveFolder, TheConsoleCheckSeesComponentsNotSeparators) {
  QTemporaryDir dir;
  std::wstring path = dir.path().toStdWString() + L"/我的课件/2026春";
  EXPECT_EQ(AcceptSaveFolder(path, IsContainSpecialChar), SaveFolderResult::kAccepted);
  // The last case uses a full-width asterisk, so the check has to cover more than ASCII
  // characters.
  for (const wchar_t* bad : {L"/C#课程", L"/a+b", L"/全角＊"}) {
    std::wstring p = dir.path().toStdWString() + bad;
    EXPECT_EQ(AcceptSaveFolder(p, IsContainSpecialChar), SaveFolderResult::kSpecialChar)
        << QString::fromWCharArray(bad).toStdString();
  }
}
