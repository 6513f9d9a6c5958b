// What the chapter list and the thumbnail lists need of the main window: the course's rows and
// commands, pausing before a menu, its message box, and moving the play position to a picked row.
#pragma once

#include <string>

#include "CourseLists.h"

class SMyListView;

class IListHost {
 public:
  virtual ~IListHost() = default;
  virtual clipeditor::CourseLists& Lists() = 0;
  virtual void PauseIfPlaying() = 0;
  // A notice (caption "提示") with the icon `iconSkin`.
  virtual void ShowNotice(const std::wstring& iconSkin, const std::wstring& text) = 0;
};

class IChapterListHost : public IListHost {
 public:
  // A press picked `row` of the chapter list.
  virtual void OnChapterItemSelected(int row) = 0;
};

class IThumbListHost : public IListHost {
 public:
  // A press picked `row` of `list` (either of the two thumbnail lists).
  virtual void OnThumbItemSelected(SMyListView& list, int row) = 0;
  // Before a chapter is added from a thumbnail: the chapter page is shown when it is not.
  virtual void EnsureChapterPanel() = 0;
};
