// The time line of the main window (tag "timeline"): a thin widget around one
// TimeLineInteraction. It paints the interaction's layout, forwards mouse, keys, focus and
// activation to it, shows the cursors, the chapter edit "ChaperEdit", the ruler tip and the menu
// "LAYOUT:XML_TimeLine" it asks for, scrolls horizontally and zooms. What the main window does
// goes to its ITimeLineNotify.
#pragma once

#include <QPoint>

#include <functional>
#include <memory>
#include <optional>

#include "Commands.h"
#include "TimeLineInteraction.h"
#include "TimeLineNotify.h"
#include "TimeLinePainting.h"
#include "platform/ui/scrollview.h"

namespace platform::ui {
class Edit;
class PopupMenu;
class Text;
}  // namespace platform::ui

namespace clipeditor {

class CTimeLine : public platform::ui::ScrollView, private ITimeLineHost, private ITimeLineModelListener {
 public:

  CTimeLine();
  ~CTimeLine() override;

  // Once, after the layout made the control: the models and history it edits, the main window,
  // and the scale of `context` (the zoom changes its level). The time line becomes the
  // model's listener.
  void Attach(EditContext& context, CommandManager& history, ITimeLineNotify& notify, CScaleShowInfo& scale);
  bool IsAttached() const { return ui_ != nullptr; }

  // The pictures, by default those of "<program folder>/uires/image/" (a folder ending in "/").
  void LoadPictures(const QString& folder);

  void SetDuration(double seconds);
  void SetLoadMode(int mode);
  void SetThumbFolder(const std::wstring& folder);
  void SetCutPlaces(std::vector<CutPlace> places);
  void SetPlayPosition(double t);
  double PlayPosition() const;
  // Back to level 0 with the play head at the left edge (a course loaded anew).
  void ResetZoom();
  void ZoomIn();
  void ZoomOut();
  bool CanZoomIn() const;
  bool CanZoomOut() const;
  // The main window's layout changed.
  void UpdateLayout();

  bool HasCompleteArea() const;
  // The committed areas as they are, complete ones only (what a cut takes).
  std::vector<clipeditor::CutArea> CompleteCutAreas() const;
  // Whether the play head stands on an area's start or end (marking there adds nothing).
  bool PlayHeadOnBoundary() const;

  // VK_LEFT and VK_RIGHT from the main window's accelerators; false when not handled.
  bool OnAccelerator(int vk);
  // Enter (13) or Escape (27) in the chapter edit.
  void OnChapterEditKey(int key);
  // Every left press, left double click and right press of the main window, in its client
  // coordinates.
  void OnHostMouseDown(QPoint windowPoint);
  // The mouse capture went (another window took it): a drag is undone.
  void OnCaptureLost();

  // Tests answer the context menu here instead of a real pop-up: the menu with its items
  // enabled and the screen point; the chosen id, 0 for none.
  using MenuHook = std::function<int(platform::ui::PopupMenu& menu, QPoint screenPoint)>;
  void SetMenuHook(MenuHook hook) { menuHook_ = std::move(hook); }

  const TimeLineInteraction* Interaction() const { return ui_.get(); }
  platform::ui::Edit* ChapterEdit() const { return edit_; }
  // The ruler's time tip (shown while the mouse is over the ruler).
  const platform::ui::Element* RulerTip() const;

 protected:
  void OnCreated() override;
  void PaintContent(QPainter& painter) override;
  void OnViewOriginChanged(const QPoint& old, const QPoint& now) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void OnMouseLeave() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // ITimeLineHost
  void OnPlayPositionSet() override;
  void ShowTip(const std::wstring& text, const std::wstring& picture, int x, int y) override;
  void ShowRulerTip(const std::wstring& text, int x, int y) override;
  void OnChaptersChanged() override;
  void OnThumbsChanged() override;
  void Warn(const std::wstring& text) override;
  bool IsPlaying() override;
  void Pause() override;
  unsigned ChooseMenuItem(int x, int y, unsigned enabled) override;
  void CutArea(double start, double end) override;
  void CutAll() override;
  void ShowChapterEdit(const std::wstring& text) override;
  void HideChapterEdit() override;
  void Redraw() override;
  // ITimeLineModelListener
  void OnCutAreasChanged() override;
  void OnTimeLineChanged() override;

  // The interaction's view, the view size and origin from the control's size and the model.
  void SyncView();
  void PlaceChapterEdit();
  void ApplyCursor();
  std::wstring ChapterEditText() const;

  EditContext* context_ = nullptr;
  CScaleShowInfo* scale_ = nullptr;
  ITimeLineNotify* notify_ = nullptr;
  std::unique_ptr<TimeLineInteraction> ui_;
  TimeLinePictures pictures_;
  TimeLineFonts fonts_;
  platform::ui::Edit* edit_ = nullptr;
  platform::ui::Text* rulerTip_ = nullptr;
  MenuHook menuHook_;
  bool syncing_ = false;  // the origin is being set from the model
};

// Registers "timeline" with the window factory.
void RegisterTimeLineControl();

}  // namespace clipeditor
