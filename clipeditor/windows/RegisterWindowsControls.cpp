/*
 * Ties the element names that layouts use to the classes the kit's factory creates for them, so a
 * layout with these names needs this call first.
 */
#include "RegisterWindowsControls.h"

#include "EditEx.h"
#include "MyListCtrl.h"
#include "MyListView.h"
#include "ToolTip.h"
#include "controls/image_controls.h"
#include "platform/ui/factory.h"

void RegisterWindowsControls() {
  auto& factory = platform::ui::WindowFactory::Instance();
  factory.Register<SMyListCtrl>("mylistctrl", "listctrl");
  factory.Register<SMyListView>("mylistview", "listview");
  factory.Register<CToolTip>("ToolTip", "window");
  factory.Register<CEditEx>("editex", "edit");
  factory.Register<SImageWndEx>("thumbimg", "img");
}
