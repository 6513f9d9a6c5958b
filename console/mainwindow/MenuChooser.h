// Pop-up menus from layouts, chosen through a function so tests can make the choice.
#pragma once

#include <QPoint>

#include <functional>
#include <string_view>

class QWidget;

// Shows the menu layout at a point of the screen and returns the chosen id, 0 for none.
using MenuChooser =
    std::function<int(std::wstring_view layout, const QPoint& screenPoint, QWidget* owner)>;

// The kit's pop-up menu, waiting for the choice.
int TrackLayoutMenu(std::wstring_view layout, const QPoint& screenPoint, QWidget* owner);
