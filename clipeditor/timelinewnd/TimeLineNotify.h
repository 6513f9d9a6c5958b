// What the main window does for the time line widget: the parts of ITimeLineHost the widget
// cannot do itself (players, lists, tips, messages, cuts), and the model's changes.
#pragma once

#include <string>

namespace clipeditor {

class ITimeLineNotify {
 public:
  // The play position changed: players, time label and list rows follow.
  virtual void OnPlayPositionSet() = 0;
  // The main window's tip at a point of the window's client area (the picture a file path);
  // both texts empty hide it.
  virtual void ShowTip(const std::wstring& text, const std::wstring& picture, int x, int y) = 0;
  virtual void OnChaptersChanged() = 0;  // chapter list refreshed, its page shown
  virtual void OnThumbsChanged() = 0;
  virtual void Warn(const std::wstring& text) = 0;
  virtual bool IsPlaying() = 0;
  virtual void Pause() = 0;
  virtual void CutArea(double start, double end) = 0;
  virtual void CutAll() = 0;
  // The committed areas changed: the cut button follows HasCompleteArea().
  virtual void OnCutAreasChanged() = 0;
  // A command changed the duration, the position or the selection.
  virtual void OnTimeLineChanged() = 0;

 protected:
  ~ITimeLineNotify() = default;
};

}  // namespace clipeditor
