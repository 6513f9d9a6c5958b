// What the mouse and the keys do on the time line: hovering finds what lies under the mouse, a
// press selects or moves the play head, a drag changes things live and the release turns the
// change into one edit command. The widget forwards its input here and paints Layout().
#pragma once

#include <string>
#include <vector>

#include "Commands.h"
#include "TimeLineLayout.h"

namespace clipeditor {

enum class HoverMode { kNone = 0, kChapter, kAreaBody, kAreaEdge, kHandle, kPlayLine, kPlayHead, kThumb };

// The cursor each hover mode asks for.
enum class TimeLineCursor { kDefault, kHand, kSizeWE };
TimeLineCursor CursorOf(HoverMode mode);

struct TimeLineContext {
  enum Kind { kNone = 0, kArea = 1, kChapter = 2, kTrack = 3, kThumb = 4 };
  int kind = kNone;
  int index = -1;
  CutArea area;
  std::wstring chapterId, chapterTimeText, chapterTitle;
  double chapterTime = -1;
  std::wstring thumbTimeText;
  double trackTime = -1;
  std::wstring trackTimeText;
};

// Items of the time line's context menu.
enum TimeLineMenuItem : unsigned {
  kMenuCutOptions = 1,
  kMenuCutSelected = 2,
  kMenuCutAll = 3,
  kMenuAddChapter = 4,
  kMenuRename = 5,
  kMenuDelete = 6,
};
// Bit (1 << id) for every item enabled for a context kind.
unsigned EnabledMenuItems(int contextKind);

// What the main window does for the time line.
class ITimeLineHost {
 public:
  // The play position changed: players, time label and list rows follow.
  virtual void OnPlayPositionSet() = 0;
  // Hover tips in control coordinates (the picture a file path); both empty hides the tip.
  virtual void ShowTip(const std::wstring& text, const std::wstring& picture, int x, int y) = 0;
  // The ruler's time tip; an empty text hides it.
  virtual void ShowRulerTip(const std::wstring& text, int x, int y) = 0;
  virtual void OnChaptersChanged() = 0;  // chapter list refreshed, its page shown
  virtual void OnThumbsChanged() = 0;
  virtual void Warn(const std::wstring& text) = 0;
  virtual bool IsPlaying() = 0;
  virtual void Pause() = 0;
  // Shows the menu with the given items enabled; the chosen id, or 0.
  virtual unsigned ChooseMenuItem(int x, int y, unsigned enabled) = 0;
  virtual void CutArea(double start, double end) = 0;
  virtual void CutAll() = 0;
  virtual void ShowChapterEdit(const std::wstring& text) = 0;
  virtual void HideChapterEdit() = 0;
  virtual void Redraw() = 0;

 protected:
  ~ITimeLineHost() = default;
};

class TimeLineInteraction {
 public:
  static constexpr int kEditWidth = 150, kEditHeight = 25;
  static constexpr int kVkLeft = 37, kVkRight = 39, kKeyEnter = 13;

  TimeLineInteraction(EditContext& context, CommandManager& history, ITimeLineHost& host);

  // The control's rectangle, picture sizes, the cut places drawn and the load mode.
  void SetView(TlRect control, TimeLineImages images) {
    control_ = control;
    images_ = images;
  }
  void SetCutPlaces(std::vector<CutPlace> places) { cutPlaces_ = std::move(places); }
  void SetLoadMode(int mode) { loadMode_ = mode; }
  // The course's thumbnail folder (ending in "/"): picture tips show its slides.
  void SetThumbFolder(std::wstring folder) { thumbFolder_ = std::move(folder); }

  TimeLineMetrics Metrics() const;
  TimeLineLayout Layout() const;

  // The play position (clamped) with the view scrolled to show it; the host follows.
  void SetPlayPosition(double t);
  // The same without telling the host: the players' own position coming in.
  void ScrollToPosition(double t);
  // After a zoom change: the view recentred on the play head when it left it.
  void OnZoomChanged();

  HoverMode Hover() const { return hover_; }
  HoverMode Drag() const { return drag_; }
  const TimeLineContext& Context() const { return context_; }

  void MouseMove(int x, int y);
  void Press(int x, int y);
  void Release(int x, int y);
  // The capture or the activation went during a drag: a moved chapter, thumbnail or area goes
  // back and no command is made.
  void CancelDrag();
  void MouseLeave();
  void FocusLost();
  void Deactivated();
  // VK_LEFT and VK_RIGHT; false when the key changes nothing.
  bool Key(int vk);
  void RightClick(int x, int y);

  bool EditVisible() const { return editVisible_; }
  // Where the chapter edit goes: at its time, left of it near the right edge, 5 px above the
  // track.
  TlRect EditRect() const;
  // A key typed in the chapter edit with its text.
  void EditKey(int key, const std::wstring& text);
  // A press anywhere in the window.
  void HostMouseDown(bool insideControl, bool insideEdit, const std::wstring& editText);

 private:
  struct Hovered {
    int area = -1;
    AreaEdge edge = AreaEdge::kStart;
    CutArea copy;
    std::wstring chapterId, chapterTimeText;
    double chapterTime = -1;
    std::wstring thumbId, thumbTimeText;
    double thumbTime = -1;
  };

  TimeLineModel& Model() const { return context_ref_.timeline; }
  COperaXML& Course() const { return context_ref_.presentation; }
  double ChapterDragTime(double dt) const;
  double ThumbDragTime(double dt) const;
  bool ChapterAt(double t, const std::wstring& exceptId) const;
  bool ThumbAt(double t, const std::wstring& exceptId) const;
  // The hovered chapter's or thumbnail's time text, the list re-sorted.
  void SetChapterText(const std::wstring& text);
  void SetThumbText(const std::wstring& text);
  void DragTo(int x);
  void UpdateTips(int x, int y, const TimeLineLayout& layout);
  void AddCommand(CommandPtr command);
  // An edit of thumbnail `id` to `text`; the selection follows it.
  void MoveThumb(const std::wstring& id, const std::wstring& text);
  void ClearSelection();
  void OpenEdit(int x, const std::wstring& text);
  void CommitEdit(const std::wstring& text);
  void CloseEdit();

  EditContext& context_ref_;
  CommandManager& history_;
  ITimeLineHost& host_;
  TlRect control_;
  TimeLineImages images_;
  std::vector<CutPlace> cutPlaces_;
  int loadMode_ = 0;
  std::wstring thumbFolder_;

  HoverMode hover_ = HoverMode::kNone, drag_ = HoverMode::kNone;
  Hovered hovered_;
  int pressX_ = 0;
  double pressPosition_ = 0;
  TimeLineContext context_;
  bool editVisible_ = false;
  double editTime_ = 0;
};

}  // namespace clipeditor
