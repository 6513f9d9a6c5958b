// CAdapterFlexCourse: fills the course list's items from the shown course records and turns
// the clicks on an item's buttons and "more" menu into item commands (0x1409, wParam the
// item's index in the shown list, lParam the command) posted to the main window.
#pragma once

#include "ListViewCourse.h"
#include "MenuChooser.h"

#include "course/CourseList.h"

#include <string>
#include <vector>

class CAdapterFlexCourse : public FlexListAdapter {
 public:
  // The commands of the item buttons and of the "more" menu's entries.
  enum Command : int {
    kCut = 1,
    kWatch = 2,
    kPublish = 3,
    kRename = 5,
    kDelete = 6,
    kRetime = 7,
    kOpenFolder = 8,
  };

  CAdapterFlexCourse();
  // The records the list shows (not owned).
  void SetCourseList(std::vector<CourseRecord*> list) { list_ = std::move(list); }
  void SetMainDlg(CourseListOwner* owner) { owner_ = owner; }
  void SetMenuChooser(MenuChooser chooser) { chooseMenu_ = std::move(chooser); }
  // The selected item that the user folded with its arrow, -1 for none.
  int CollapsedIndex() const { return collapsed_; }

  int GetCount() override { return static_cast<int>(list_.size()); }
  int GetViewTypeCount() override { return 2; }
  // 1 (the tall "itemEvenHover") for the selected item unless it is folded, else 0.
  int GetItemViewType(int index, unsigned state) override;
  void GetView(int index, CourseItemPanel* panel, pugi::xml_node xmlTemplate) override;
  int GetViewDesiredHeight(int index, CourseItemPanel* panel) override;
  void InitByTemplate(pugi::xml_node xmlTemplate) override;

 private:
  void Build(CourseItemPanel* panel, int index, pugi::xml_node xmlTemplate);
  void Post(int index, int command, const char* what);
  void OnMore(CourseItemPanel& panel, platform::ui::Element* button);
  void OnArrow(int index);
  bool OnRoot(int index);

  int heights_[2] = {0, 0};
  int collapsed_ = -1;
  bool arrowClicked_ = false;
  std::vector<CourseRecord*> list_;
  CourseListOwner* owner_ = nullptr;
  MenuChooser chooseMenu_ = TrackLayoutMenu;
};
