/*
 * Builds a popup menu from layout XML and shows it. LoadMenu must succeed before TrackPopupMenu
 * has anything to show. Fill walks the nodes recursively and stores an item's id in its action,
 * where TrackPopupMenu reads the choice, and in a map from id to action, through which EnableItem
 * finds it.
 */
#include "platform/ui/menu.h"

#include "platform/ui/layout.h"
#include "platform/ui/skin.h"
#include "platform/ui/theme.h"

#include <QAction>
#include <QMenu>
#include <QPixmap>
#include <pugixml.hpp>

#include <cstring>

namespace platform::ui {

namespace {

void Fill(QMenu* menu, pugi::xml_node node, const Skin* icons, std::map<int, QAction*>& actions) {
  const Theme& theme = Theme::Instance();
  for (pugi::xml_node child : node.children()) {
    if (!strcmp(child.name(), "sep")) {
      menu->addSeparator();
      continue;
    }
    if (strcmp(child.name(), "item") != 0) continue;
    QString text = theme.Resolve(QString::fromUtf8(child.attribute("text").value()));
    if (text.isEmpty()) text = QString::fromUtf8(child.text().get()).trimmed();
    if (child.child("item")) {
      QMenu* sub = menu->addMenu(text);
      // A sub-menu with an id is enabled and disabled as one item.
      if (int id = child.attribute("id").as_int(0)) actions[id] = sub->menuAction();
      // Sub-menus share the one actions map, so ids should be unique across the whole menu: a
      // later item replaces an earlier one with the same id.
      Fill(sub, child, icons, actions);
      continue;
    }
    QAction* action = menu->addAction(text);
    int id = child.attribute("id").as_int(0);
    // Id 0 means none: the item can be chosen, but it reports 0 and is left out of the map.
    action->setData(id);
    if (icons && !child.attribute("icon").empty())
      action->setIcon(QPixmap::fromImage(icons->Frame(child.attribute("icon").as_int())));
    if (!child.attribute("disable").empty())
      action->setEnabled(!child.attribute("disable").as_bool());
    if (child.attribute("check").as_bool()) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    if (id) actions[id] = action;
  }
}

// Qt's style lays an item out a pixel narrower than it draws its text, so the widest item's
// text comes out cut in the middle ("退出课件…(S)"): each menu gets a few pixels more.
void FitWidestItem(QMenu* menu) {
  constexpr int kSpare = 4;
  menu->setMinimumWidth(menu->sizeHint().width() + kSpare);
  for (QAction* action : menu->actions())
    if (QMenu* sub = action->menu()) FitWidestItem(sub);
}

}  // namespace

PopupMenu::PopupMenu() = default;
PopupMenu::~PopupMenu() = default;

// The failure returns come before menu_ is touched, so a missing or broken layout leaves the
// earlier menu in place. On success the map is emptied, since its actions belonged to the menu
// just replaced.
bool PopupMenu::LoadMenu(std::wstring_view layoutName) {
  pugi::xml_document doc;
  if (!LoadLayoutDocument(layoutName, doc)) return false;
  pugi::xml_node root = doc.child("menu");
  if (!root) return false;
  menu_ = std::make_unique<QMenu>();
  actions_.clear();
  menu_->setFont(Theme::Instance().MakeFont(QString::fromUtf8(root.attribute("font").value())));
  Fill(menu_.get(), root,
       Theme::Instance().FindSkin(QString::fromUtf8(root.attribute("iconSkin").value())), actions_);
  FitWidestItem(menu_.get());
  return true;
}

// Blocks until the menu closes. Returns 0 when it is dismissed, and also for an item without an
// id.
int PopupMenu::TrackPopupMenu(const QPoint& screenPoint, QWidget* owner) {
  if (!menu_) return 0;
  // Passing the flags keeps the menu a popup window; setParent without them would make it a plain
  // child widget.
  if (owner) menu_->setParent(owner, menu_->windowFlags());
  QAction* chosen = menu_->exec(screenPoint);
  return chosen ? chosen->data().toInt() : 0;
}

QAction* PopupMenu::Action(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void PopupMenu::EnableItem(int id, bool enabled) {
  if (QAction* a = Action(id)) a->setEnabled(enabled);
}

}  // namespace platform::ui
