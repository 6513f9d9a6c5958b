// Pop-up menus from layouts:
//   <menu iconSkin="skin_menu_icons"><item id="1" icon="0">设置</item><sep/>
//     <item id="2" text="更多"><item id="3" text="..."/></item></menu>
#pragma once

#include <QPoint>
#include <QString>

#include <map>
#include <memory>
#include <string>

class QMenu;
class QAction;
class QWidget;

namespace platform::ui {

class PopupMenu {
 public:
  PopupMenu();
  ~PopupMenu();
  bool LoadMenu(std::wstring_view layoutName);
  // Shows the menu at a screen point and waits; the chosen item's id, 0 when none was chosen.
  int TrackPopupMenu(const QPoint& screenPoint, QWidget* owner = nullptr);
  void EnableItem(int id, bool enabled);
  QMenu* Menu() const { return menu_.get(); }
  QAction* Action(int id) const;

 private:
  std::unique_ptr<QMenu> menu_;
  std::map<int, QAction*> actions_;
};

}  // namespace platform::ui
