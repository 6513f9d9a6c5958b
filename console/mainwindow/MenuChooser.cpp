/*
 * Loads a menu layout and waits for the choice; a failed load returns 0.
 */
#include "MenuChooser.h"

#include "platform/ui/menu.h"

int TrackLayoutMenu(std::wstring_view layout, const QPoint& screenPoint, QWidget* owner) {
  platform::ui::PopupMenu menu;
  if (!menu.LoadMenu(layout)) return 0;
  return menu.TrackPopupMenu(screenPoint, owner);
}
