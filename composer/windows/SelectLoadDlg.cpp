/*
 * Lets the user pick or type the two source files of a course. Choose fills the path fields
 * through the chooser, and Accept reads those fields and lets AcceptMaterial judge them against
 * the shared state. The dialog stays open until the verdict is accepted or it is cancelled.
 */
#include "SelectLoadDlg.h"

#include <QFileDialog>

#include "MaterialChoice.h"
#include "MsgDlg.h"

CSelectLoadDlg::CSelectLoadDlg(composer::ComposerState& state, FileChooser chooser)
    : HostDialog(L"LAYOUT:XML_SELECTLOADDLG"), state_(state), chooser_(std::move(chooser)) {
  // A chooser passed in replaces the file dialog.
  if (!chooser_) {
    chooser_ = [this](const QString& caption, const QString& filter) {
      // Qt's own dialog: the same on every desktop, and tests can type into it. The type list
      // shows the filter's name alone, which fits; its patterns (both cases) would not.
      return QFileDialog::getOpenFileName(
          this, caption, QString(), filter, nullptr,
          QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    };
  }
  OnCommand("btn_load_PPT", [this] { Choose(false); });
  OnCommand("btn_load_video", [this] { Choose(true); });
  OnCommand("btn_ok", [this] { Accept(); });
  OnCommand("btn_cancel", [this] { EndDialog(platform::ui::IDCANCEL); });
  OnCommand("btn_close", [this] { EndDialog(platform::ui::IDCANCEL); });
}

void CSelectLoadDlg::OnInit() {
  // A presentation already in the state is offered again; the video field is not filled.
  if (!state_.presentationPath.empty()) {
    FindChildByName("edit_ppt_path")->SetWindowText(QString::fromStdWString(state_.presentationPath));
  }
}

void CSelectLoadDlg::SetText(const char* name, const std::wstring& text) {
  if (platform::ui::Element* element = FindChildByName(name)) {
    element->SetWindowText(QString::fromStdWString(text));
  }
}

void CSelectLoadDlg::Choose(bool video) {
  // The old remark beside the field goes before the chooser opens, so it is gone even after a
  // cancel, while the path itself then stays.
  SetText(video ? "videotext" : "PPTtext", L"");
  const QString path = video ? chooser_("选择视频", composer::kVideoFilter)
                             : chooser_("选择PPT", composer::kPresentationFilter);
  if (path.isEmpty()) return;
  SetText(video ? "edit_video_path" : "edit_ppt_path", path.toStdWString());
}

void CSelectLoadDlg::Accept() {
  // The fields are read rather than the last choice, so a typed path counts as well.
  const std::wstring presentation = FindChildByName("edit_ppt_path")->GetWindowText().toStdWString();
  const std::wstring video = FindChildByName("edit_video_path")->GetWindowText().toStdWString();
  const composer::MaterialVerdict verdict = composer::AcceptMaterial(state_, presentation, video);
  SetText("PPTtext", verdict.presentationText);
  SetText("videotext", verdict.videoText);
  // Message and acceptance are tested apart: a message is shown first, and the dialog ends
  // afterwards if the verdict allows it.
  if (!verdict.message.empty()) {
    ShowMsgDlg(this, verdict.message, L"警告", L"skin_popup_warning", 0);
  }
  if (verdict.accepted) EndDialog(platform::ui::IDOK);
}
