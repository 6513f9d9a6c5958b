/*
 * Registers the composer's element classes with the window factory, each under its layout name and
 * a base name; it must run before a layout that uses them is loaded.
 */
#include "RegisterComposerControls.h"

#include "ComposerImageWnd.h"
#include "CourseInfoCheck.h"
#include "MsgDlg.h"
#include "ThumbStrip.h"
#include "TimeEditCtrl.h"
#include "VideoPlayer.h"
#include "controls/list_controls.h"
#include "platform/ui/factory.h"

namespace {

void ShowPathEditWarning() {
  ShowMsgDlg(nullptr, composer::kSpecialCharMessage, L"警告", L"skin_popup_warning", 0);
}

}  // namespace

void RegisterComposerControls(platform::player::FilmCore& core) {
  platform::ui::WindowFactory& factory = platform::ui::WindowFactory::Instance();
  factory.Register<SComposerImageWnd>("imgex", "img");
  factory.Register("pathedit", "edit", [] { return new SPathEdit(ShowPathEditWarning); });
  factory.Register<STimeEdit>("timeedit", "edit");
  factory.Register<STimeEditCtrl>("timeeditctrl", "window");
  factory.Register<SMyListViewH>("listviewh", "window");
  // The factory function keeps a reference to the core, which therefore has to outlive the
  // factory's use of it.
  factory.Register("videoplayerwnd", "realwnd", [&core] { return new SVideoPlayer(core); });
  platform::ui::SetRealWndHandler(std::make_shared<ComposerRealWndHandler>());
}
