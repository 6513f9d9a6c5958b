// CSelectLoadDlg ("导入素材"): the presentation and the video of a new course. "导入" accepts them
// through AcceptMaterial, which checks the video and makes the course folder.
#pragma once

#include <functional>

#include <QString>

#include "ComposerState.h"
#include "platform/ui/host.h"

class CSelectLoadDlg : public platform::ui::HostDialog {
 public:
  // Asks for a file: (caption, filter) → the chosen path, empty when cancelled.
  using FileChooser = std::function<QString(const QString& caption, const QString& filter)>;

  explicit CSelectLoadDlg(composer::ComposerState& state, FileChooser chooser = {});

 protected:
  void OnInit() override;

 private:
  void Choose(bool video);
  void Accept();
  void SetText(const char* name, const std::wstring& text);

  composer::ComposerState& state_;
  FileChooser chooser_;
};
