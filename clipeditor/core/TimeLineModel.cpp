/*
 * Keeps the cut areas in two lists, and each edit here works on committed_ and then copies it over
 * working_, so a live change made through SetWorkingArea lasts only if CommitWorkingArea takes it
 * up before another edit. New, resized and moved complete areas go through Merge, which joins them
 * with the areas they meet. A cut and the forecast of its result share ShiftAfterCut. SetDuration
 * and SetPlayPosition notify the listener themselves; after the other edits the caller has to do
 * it.
 */
#include "TimeLineModel.h"

#include <algorithm>
#include <cmath>

#include "TimeText.h"

namespace clipeditor {

namespace {

// Seconds by which range checks are widened, so areas that touch count as meeting despite
// rounding. It is ten times finer than the tolerance of TimesEqual.
constexpr double kSlack = 0.00001;

// An open area with a start of 0 or later contains no time, because its end of -1 lies below its
// start.
bool Contains(const CutArea& a, double t) { return a.start - kSlack < t && t < a.end + kSlack; }

// Two open areas with the same start also match, since both ends are -1. MoveCommittedArea needs
// this to find a moved open area again.
bool SameArea(const CutArea& a, double s, double e) { return TimesEqual(a.start, s) && TimesEqual(a.end, e); }

}  // namespace

void TimeLineModel::SetDuration(double seconds) {
  // A negative length becomes 0, which also keeps the bounds of the clamp below in order.
  // Shortening to 30 s with the position at 50 s pulls the position to 30 s.
  duration_ = std::max(seconds, 0.0);
  position_ = std::clamp(position_, 0.0, duration_);
  NotifyChanged();
}

void TimeLineModel::SetPlayPosition(double seconds) {
  position_ = std::clamp(seconds, 0.0, duration_);
  NotifyChanged();
}

void TimeLineModel::SetWorkingArea(int index, CutArea area) {
  if (index >= 0 && index < int(working_.size())) working_[size_t(index)] = area;
}

void TimeLineModel::ClearSelectionOf(int kind) {
  // A selection of another kind stays, so callers can clear without first asking what is selected.
  if (selection_.kind == kind) selection_ = TimeLineSelection();
}

// Widens the new area to the outer edges of the areas its two ends fall in, then replaces what it
// covers. With {10, 20} and {30, 40} present, adding {15, 35} gives p = 0 and q = 1, so {10, 40}
// takes the place of both.
void TimeLineModel::Merge(std::vector<CutArea>& areas, CutArea area) {
  const int p = FindCutAreaAt(area.start, areas), q = FindCutAreaAt(area.end, areas);
  CutArea merged{p < 0 ? area.start : areas[size_t(p)].start, q < 0 ? area.end : areas[size_t(q)].end};
  std::vector<CutArea> kept;
  bool sameKept = false;
  for (const CutArea& a : areas) {
    // Complete() matters here: an open area at 50 has the end -1, which is below any merged end,
    // and would otherwise be dropped by a merge at {10, 20}.
    const bool within = a.Complete() && a.start >= merged.start - kSlack && a.end <= merged.end + kSlack;
    // An open mark inside the merged area is dropped, as the area already covers it.
    const bool openInside = a.end < 0 && a.start > merged.start - kSlack && a.start < merged.end + kSlack;
    if (within && SameArea(a, merged.start, merged.end) && !sameKept) {
      sameKept = true;  // of equal areas the first stays
      kept.push_back(a);
      continue;
    }
    if (within || openInside) continue;
    kept.push_back(a);
  }
  // Adding {12, 15} to an existing {10, 20} yields {10, 20} again, which was kept in the loop and
  // must not be listed twice.
  if (!sameKept) kept.push_back(merged);
  std::stable_sort(kept.begin(), kept.end(), [](const CutArea& a, const CutArea& b) { return a.start - kSlack < b.start; });
  areas = std::move(kept);
}

void TimeLineModel::AddMarkPoint(double t) {
  const auto open = std::find_if(committed_.begin(), committed_.end(), [](const CutArea& a) { return a.end < 0; });
  if (open == committed_.end()) {
    committed_.push_back({t, -1});
  } else {
    // Copied before the erase, which invalidates the iterator. The open entry has to go before
    // Merge runs, so that it is not treated as a neighbour.
    CutArea area{open->start, t};
    committed_.erase(open);
    // The closing mark may lie before the opening one: marks at 20 and then 10 give {10, 20}.
    if (area.start > t - kSlack) std::swap(area.start, area.end);
    Merge(committed_, area);
  }
  working_ = committed_;
}

bool TimeLineModel::HasCompleteCutArea() const {
  return std::any_of(committed_.begin(), committed_.end(), [](const CutArea& a) { return a.Complete(); });
}

bool TimeLineModel::IsCutAreaBoundary(double t) const {
  // -1 stands for an unset time and must not match the end of an open area.
  if (t == -1) return false;
  return std::any_of(committed_.begin(), committed_.end(), [t](const CutArea& a) {
    return (a.start >= 0 && TimesEqual(a.start, t)) || (a.end >= 0 && TimesEqual(a.end, t));
  });
}

int TimeLineModel::FindCutAreaAt(double t, const std::vector<CutArea>& areas) {
  for (size_t i = 0; i < areas.size(); ++i) {
    if (Contains(areas[i], t)) return int(i);
  }
  return -1;
}

void TimeLineModel::CommitWorkingArea(int index) {
  if (index < 0 || index >= int(committed_.size()) || index >= int(working_.size())) return;
  const CutArea moved = working_[size_t(index)];
  // The old extent is removed before merging. If it stayed, {10, 20} shrunk to {12, 18} would be
  // found by Merge and grow back to {10, 20}.
  committed_.erase(committed_.begin() + index);
  if (moved.Complete()) Merge(committed_, moved);
  else committed_.push_back(moved);
  working_ = committed_;
}

void TimeLineModel::MoveCommittedArea(int index, double dt) {
  if (index < 0 || index >= int(committed_.size())) return;
  const CutArea a = committed_[size_t(index)];
  CutArea moved;
  if (a.end < 0) {
    moved = {std::clamp(a.start + dt, 0.0, duration_), -1};
  } else {
    // The length is kept while the area slides and stops at either end. With a duration of 100,
    // {90, 98} moved by 5 would end at 103, so it becomes {92, 100}.
    const double length = std::min(a.end - a.start, duration_);
    const double start = a.start + dt;
    if (start < 0) moved = {0, length};
    else if (start + length > duration_) moved = {std::clamp(duration_ - length, 0.0, duration_), duration_};
    else moved = {start, start + length};
  }
  committed_.erase(committed_.begin() + index);
  if (moved.Complete()) Merge(committed_, moved);
  else committed_.push_back(moved);
  working_ = committed_;
  // The merge may have changed the order, so a selected area is looked up again by its times. If
  // it was joined into a larger one there is no equal area left, and the selection is cleared.
  if (selection_.kind == TimeLineSelection::kArea) {
    const auto it = std::find_if(committed_.begin(), committed_.end(),
                                 [&](const CutArea& c) { return SameArea(c, moved.start, moved.end); });
    if (it == committed_.end()) {
      selection_ = TimeLineSelection();
    } else {
      selection_.index = int(it - committed_.begin());
      selection_.area = *it;
    }
  }
}

void TimeLineModel::ShiftAfterCut(std::vector<CutArea>& areas, double s, double e) {
  // The area being cut disappears with its content. Areas starting at or after e move back by the
  // length of the cut, so after cutting {10, 20} an area {30, 40} becomes {20, 30}.
  const auto same = std::find_if(areas.begin(), areas.end(), [&](const CutArea& a) { return SameArea(a, s, e); });
  if (same != areas.end()) areas.erase(same);
  const double length = e - s;
  for (CutArea& a : areas) {
    if (a.start > e - kSlack) {
      a.start -= length;
      // The -1 of an open area is a marker, not a time, and must survive the shift.
      if (a.end != -1) a.end -= length;
    }
  }
}

void TimeLineModel::ApplyCut(double s, double e) {
  ShiftAfterCut(committed_, s, e);
  // A position after the cut moves with its content, one inside falls back to the start of the
  // cut: for {10, 20}, 25 becomes 15 and 14 becomes 10.
  if (position_ >= e) position_ -= e - s;
  else if (position_ > s) position_ = s;
  duration_ -= e - s;
  position_ = std::clamp(position_, 0.0, std::max(duration_, 0.0));
  working_ = committed_;
}

CutState_TimeLine TimeLineModel::CaptureCutState() const { return {committed_, scrollOffset_, position_, duration_}; }

CutState_TimeLine TimeLineModel::CaptureCutStateAfterCut(double s, double e) const {
  // Works on a captured copy, so the model itself stays as it is.
  CutState_TimeLine after = CaptureCutState();
  ShiftAfterCut(after.areas, s, e);
  if (after.position > e - kSlack) after.position -= e - s;
  else if (after.position > s - kSlack) after.position = s;
  // The exact length, not rounded to seconds: a redo gives what the cut gave.
  after.duration -= e - s;
  after.position = std::clamp(after.position, 0.0, std::max(after.duration, 0.0));
  return after;
}

void TimeLineModel::RestoreCutState(const CutState_TimeLine& state) {
  committed_ = working_ = state.areas;
  position_ = state.position;
  duration_ = state.duration;
  // The restored lists may hold other entries at the selected index, so area and chapter
  // selections are dropped. A selected thumbnail stays.
  ClearSelectionOf(TimeLineSelection::kArea);
  ClearSelectionOf(TimeLineSelection::kChapter);
}

void TimeLineModel::RestoreMarkState(const MarkState& state) { committed_ = working_ = state.areas; }

void TimeLineModel::NotifyCutAreasChanged() {
  if (listener_) listener_->OnCutAreasChanged();
}

void TimeLineModel::NotifyChanged() {
  if (listener_) listener_->OnTimeLineChanged();
}

}  // namespace clipeditor
