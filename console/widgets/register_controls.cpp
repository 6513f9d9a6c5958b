/*
 * Connects layout tags with the console's control classes and supplies the native window behind a
 * real-window element. RegisterConsoleControls fills the shared WindowFactory and the named-id
 * table, so it has to run before a layout that uses these tags is loaded.
 */
#include "register_controls.h"

#include "controls/image_controls.h"
#include "controls/list_controls.h"
#include "msg_dlg.h"
#include "splash_tip_wnd.h"
#include "controls/tip_controls.h"

#include "console_names.h"

#include "platform/ui/factory.h"
#include "platform/ui/named_ids.h"

using platform::ui::WindowFactory;

namespace {
// Handed to each path edit as its callback. The box's result is dropped, because there is nothing
// for the user to decide.
void ShowPathEditWarning() {
  // The warning does not name "&" and "^", though both are refused.
  const std::wstring content =
      std::wstring(L"课程名称不能包含特殊符号,如\\ % / : * ?") + L" " + L"\"" + L" < > | + # =等";
  ShowMessageBox(nullptr, content.c_str(), L"警告", 0, L"确定", L"取消", L"skin_popup_warning");
}
}  // namespace

void RegisterConsoleControls() {
  // `ipctrl`, `listviewcourse` and `countdown` are registered by the units that build them.
  platform::ui::SetNamedIds(R::kNamedIds);
  WindowFactory& factory = WindowFactory::Instance();
  factory.Register<SImageSplash>("imgsplash", "img");
  factory.Register<SImageSubButton>("sub_btn", "button");
  factory.Register<SImageSlider>("imageslider", "window");
  factory.Register<SImgTipButton>("imgtipbtn", "img");
  factory.Register<SImgTipRealWnd>("imgtiprealwnd", "window");
  factory.Register<SListBoxWithCheckbox>("listboxwithcheckbox", "listbox");
  factory.Register<SCheckBox_PartSelect>("check_partselect", "check");
  // This tag uses a creating function instead of the template form, because the constructor needs
  // the warning callback.
  factory.Register("pathedit", "edit", [] { return new SPathEdit(ShowPathEditWarning); });
  factory.Register<SImageWndEx>("imgex", "img");
  factory.Register<SCustomTipWnd>("tip_wnd", "window");
  factory.Register<SEditLink>("editlink", "window");
}

QWidget* CSouiRealWndHandler::OnRealWndCreate(platform::ui::RealWnd* wnd) {
  // Only the class "static" gets a native window here; for another class the handler returns null.
  if (wnd->WndClass() != QLatin1String("static")) return nullptr;
  auto* native = new platform::ui::NativeChildWindow(wnd);
  native->setWindowTitle(wnd->WndName());
  return native;
}
