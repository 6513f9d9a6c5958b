// What the time line shows and edits, without a widget: the duration and play position, the cut
// areas (committed ones that commands change, working ones that a drag changes live) and the
// selection. The widget holds one and listens to it.
#pragma once

#include <string>
#include <vector>

namespace clipeditor {

struct CutArea {
  double start = -1;  // -1: unset
  double end = -1;    // -1: open (only the start is marked)
  bool Complete() const { return start >= 0 && end > -1 && start != end; }
  bool operator==(const CutArea&) const = default;
};

struct TimeLineSelection {
  enum Kind { kNone = 0, kChapter = 1, kArea = 2, kThumb = 3 };
  int kind = kNone;
  int index = -1;
  CutArea area;
  double chapterTime = -1;
  std::wstring chapterTimeText, chapterId;
  double thumbTime = -1;
  std::wstring thumbTimeText, thumbId;
};

struct CutState_TimeLine {
  std::vector<CutArea> areas;
  int scrollOffset = 0;
  double position = 0, duration = 0;
  bool operator==(const CutState_TimeLine&) const = default;
};

struct MarkState {
  std::vector<CutArea> areas;
};

class ITimeLineModelListener {
 public:
  virtual void OnCutAreasChanged() = 0;
  virtual void OnTimeLineChanged() = 0;  // duration, position or selection

 protected:
  ~ITimeLineModelListener() = default;
};

class TimeLineModel {
 public:
  void SetListener(ITimeLineModelListener* listener) { listener_ = listener; }

  double Duration() const { return duration_; }
  double Position() const { return position_; }
  int ScrollOffset() const { return scrollOffset_; }
  void SetScrollOffset(int offset) { scrollOffset_ = offset; }
  // The position is kept within [0, duration].
  void SetDuration(double seconds);
  void SetPlayPosition(double seconds);

  const std::vector<CutArea>& CommittedAreas() const { return committed_; }
  const std::vector<CutArea>& WorkingAreas() const { return working_; }
  // A drag changes a working area live; CommitWorkingArea makes it lasting.
  void SetWorkingArea(int index, CutArea area);

  TimeLineSelection& Selection() { return selection_; }
  const TimeLineSelection& Selection() const { return selection_; }
  void ClearSelectionOf(int kind);

  // The first mark opens an area at t, the next closes it (merged with areas it meets).
  void AddMarkPoint(double t);
  bool HasCompleteCutArea() const;
  // Whether t is (within 0.0001 s) the start or end of a committed area.
  bool IsCutAreaBoundary(double t) const;
  static int FindCutAreaAt(double t, const std::vector<CutArea>& areas);
  // Committed area `index` := working area `index`, merged.
  void CommitWorkingArea(int index);
  // Moves committed area `index` by dt, kept within [0, duration].
  void MoveCommittedArea(int index, double dt);
  // Removes the complete area {s, e} from the edit: later areas and the position move back, the
  // duration shrinks. Neither notifies nor redraws; the cut commands do.
  void ApplyCut(double s, double e);

  CutState_TimeLine CaptureCutState() const;
  // The state ApplyCut(s, e) will leave, computed before it.
  CutState_TimeLine CaptureCutStateAfterCut(double s, double e) const;
  void RestoreCutState(const CutState_TimeLine& state);
  MarkState CaptureMarkState() const { return {committed_}; }
  void RestoreMarkState(const MarkState& state);

  void NotifyCutAreasChanged();
  void NotifyChanged();

 private:
  static void Merge(std::vector<CutArea>& areas, CutArea area);
  static void ShiftAfterCut(std::vector<CutArea>& areas, double s, double e);

  double duration_ = 18000;
  double position_ = 0;
  int scrollOffset_ = 0;
  std::vector<CutArea> committed_, working_;
  TimeLineSelection selection_;
  ITimeLineModelListener* listener_ = nullptr;
};

}  // namespace clipeditor
