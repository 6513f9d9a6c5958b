// The editor's pop-up menus: a menu layout tracked at a screen point, the chosen id returned.
// Tests choose through a hook instead of a menu.
#pragma once

#include <QPoint>

#include <functional>
#include <string>

#include "platform/ui/menu.h"

class QWidget;

// `prepare` may enable or disable items first. 0 when nothing was chosen.
int ChooseMenuItem(const std::wstring& layout, QPoint screenPoint, QWidget* owner,
                   const std::function<void(platform::ui::PopupMenu&)>& prepare = {});

// Gets the prepared menu and returns the id to choose; an empty hook shows the menu.
using MenuHook = std::function<int(const std::wstring& layout, platform::ui::PopupMenu& menu)>;
void SetMenuHook(MenuHook hook);
