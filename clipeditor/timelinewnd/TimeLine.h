// The time line of the main window (tag "timeline"): a thin widget around one
// TimeLineInteraction. It paints the interaction's layout, forwards mouse, keys, focus and
// activation to it, shows the cursors, the chapter edit "ChaperEdit", the ruler tip and the menu
// "LAYOUT:XML_TimeLine" it asks for, scrolls horizontally and zooms. What the main window does
// goes to its ITimeLineNotify.
#pragma once

#include <QPoint>

#include <memory>

#include "Commands.h"
#include "EditEx.h"
#include "TimeLineInteraction.h"
#include "TimeLineNotify.h"
#include "TimeLinePainting.h"
#include "platform/ui/scrollview.h"

class SLayedTooltip;

namespace clipeditor {

class CTimeLine : public platform::ui::ScrollView,
                  private ITimeLineHost,
                  private ITimeLineModelListener,
                  private IEditExTarget {
 public:
  CTimeLine();
  ~CTimeLine() override;

  // Once, after the layout made the control: the models and history it edits, the main window,
  // and the scale of `context` (the zoom changes its level). The time line becomes the
  // model's listener.
  void Attach(EditContext& context, CommandManager& history, ITimeLineNotify& notify, CScaleShowInfo& scale);
  bool IsAttached() const { return ui_ != nullptr; }

  void SetDuration(double seconds);
  void SetLoadMode(int mode);
  void SetThumbFolder(const std::wstring& folder);
  void SetCutPlaces(std::vector<CutPlace> places);
  // A position the user chose: the main window's OnPlayPositionSet seeks the players.
  void SetPlayPosition(double t);
  // The players' own position (the tick, a step, a list row): shown and scrolled to, no seek.
  void ScrollToPosition(double t);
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
  // Every left press, left double click and right press of the main window, in its client
  // coordinates.
  void OnHostMouseDown(QPoint windowPoint);
  // The mouse capture went (another window took it): a drag is undone.
  void OnCaptureLost();

  const TimeLineInteraction* Interaction() const { return ui_.get(); }
  CEditEx* ChapterEdit() const { return edit_; }
  // The ruler's time tip, made when first shown.
  const SLayedTooltip* RulerTip() const { return rulerTip_.get(); }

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
  void hideEvent(QHideEvent* event) override;
  void OnMouseLeave() override;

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
  // IEditExTarget: Enter or Escape in the chapter edit
  void OnEditExKey(CEditEx& edit, int key) override;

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
  QFont font_;  // "微软雅黑" 10 px for ruler and area labels
  CEditEx* edit_ = nullptr;
  std::unique_ptr<SLayedTooltip> rulerTip_;
  bool syncing_ = false;  // the origin is being set from the model
};

// Registers "timeline" with the window factory.
void RegisterTimeLineControl();

}  // namespace clipeditor
