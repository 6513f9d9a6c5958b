/*
 * Loads a menu layout, lets the caller adjust it, then takes the chosen id from the hook if set,
 * otherwise from the tracked menu.
 */
#include "MenuChoice.h"

namespace {
MenuHook g_hook;
}  // namespace

void SetMenuHook(MenuHook hook) { g_hook = std::move(hook); }

int ChooseMenuItem(const std::wstring& layout, QPoint screenPoint, QWidget* owner,
                   const std::function<void(platform::ui::PopupMenu&)>& prepare) {
  platform::ui::PopupMenu menu;
  if (!menu.LoadMenu(layout)) return 0;
  if (prepare) prepare(menu);
  if (g_hook) return g_hook(layout, menu);
  return menu.TrackPopupMenu(screenPoint, owner);
}
