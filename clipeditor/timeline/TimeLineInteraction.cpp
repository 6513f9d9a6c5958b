/*
 * Turns mouse, key and menu input on the time line into model changes and commands. MouseMove
 * finds what lies under the pointer and notes it in hovered_; Press makes that the drag and the
 * selection; later moves show the drag directly in the model. Release adds at most one command,
 * after putting a dragged chapter or thumbnail back, so that undo returns to the state before the
 * drag. A right click fills context_, which the menu's actions and the title edit then work from.
 */
#include "TimeLineInteraction.h"

#include <algorithm>
#include <cstdio>

#include "TimeText.h"

namespace clipeditor {

namespace {

constexpr double kSlack = TimeLineMetrics::kSlack;

// The pointer leads into the vector, so it must not be kept across a sort, an insertion or a
// deletion. Null when no node has the id.
template <typename Node>
Node* ById(std::vector<Node>& nodes, const std::wstring& id) {
  const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.id == id; });
  return it == nodes.end() ? nullptr : &*it;
}

// Compares parsed times, so two texts of different form for one time count as the same. The
// excepted id keeps a moving node from blocking itself.
template <typename Node>
bool OtherAt(const std::vector<Node>& nodes, double t, const std::wstring& exceptId) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [&](const Node& n) { return n.id != exceptId && TimesEqual(ParseTime(n.timeText), t); });
}

bool Differs(const CutArea& a, const CutArea& b) {
  return !TimesEqual(a.start, b.start) || !TimesEqual(a.end, b.end);
}

// The far sides lie one further out, so a half of 5 gives a square 11 wide centred on the point.
TlRect Around(int x, int y, int half) { return {x - half, y - half, x + half + 1, y + half + 1}; }

}  // namespace

TimeLineCursor CursorOf(HoverMode mode) {
  switch (mode) {
    case HoverMode::kNone: return TimeLineCursor::kDefault;
    case HoverMode::kAreaEdge:
    case HoverMode::kPlayLine: return TimeLineCursor::kSizeWE;
    default: return TimeLineCursor::kHand;
  }
}

// Each item's constant is its bit position in the mask that ChooseMenuItem receives.
unsigned EnabledMenuItems(int kind) {
  switch (kind) {
    case TimeLineContext::kArea: return 1u << kMenuCutOptions | 1u << kMenuCutSelected | 1u << kMenuCutAll;
    case TimeLineContext::kChapter: return 1u << kMenuRename | 1u << kMenuDelete;
    case TimeLineContext::kThumb: return 1u << kMenuDelete;
    case TimeLineContext::kTrack: return 1u << kMenuAddChapter;
    default: return 0;
  }
}

TimeLineInteraction::TimeLineInteraction(EditContext& context, CommandManager& history, ITimeLineHost& host)
    : context_ref_(context), history_(history), host_(host) {}

// Built anew on each call because scrolling, zooming and resizing change it; metrics taken before
// SetPlayPosition may hold an old scroll offset.
TimeLineMetrics TimeLineInteraction::Metrics() const {
  return {context_ref_.scale, control_, Model().ScrollOffset(), Model().Duration()};
}

// The marks refer to chapters, thumbnails, areas and cuts by index, so a layout is good only until
// one of those lists changes.
TimeLineLayout TimeLineInteraction::Layout() const {
  return LayOutTimeLine({Model(), Course(), context_ref_.marks, cutPlaces_, context_ref_.scale, images_}, Metrics());
}

// Adds the host's notice to the scrolling. ScrollToPosition leaves it out, for a caller that
// already knows the position.
void TimeLineInteraction::SetPlayPosition(double t) {
  ScrollToPosition(t);
  host_.OnPlayPositionSet();
}

void TimeLineInteraction::ScrollToPosition(double t) {
  TimeLineModel& model = Model();
  model.SetPlayPosition(t);
  const CScaleShowInfo& scale = context_ref_.scale;
  // Pixels from the start of the time line, not of the control, cut down to a whole unit.
  const int x = int(scale.TimeToUnits(model.Position())) * scale.GetUnitWidth();
  const int width = control_.right - control_.left;
  if (x == 0) model.SetScrollOffset(0);
  else if (x < model.ScrollOffset() || x > model.ScrollOffset() + width) model.SetScrollOffset(std::max(x - width / 2, 0));
  host_.Redraw();
}

void TimeLineInteraction::OnZoomChanged() {
  TimeLineModel& model = Model();
  model.SetScrollOffset(ScrollOffsetAfterZoom(context_ref_.scale, model.Position(), model.Duration(),
                                              model.ScrollOffset(), control_.right - control_.left));
  host_.Redraw();
}

bool TimeLineInteraction::ChapterAt(double t, const std::wstring& exceptId) const {
  return OtherAt(Course().Chapters(), t, exceptId);
}

bool TimeLineInteraction::ThumbAt(double t, const std::wstring& exceptId) const {
  return OtherAt(Course().Thumbs(), t, exceptId);
}

// Counts from the time noted before the press, which the drag leaves alone, so successive moves do
// not add up. A chapter at 5 s dragged by -8 s stops at 0.
double TimeLineInteraction::ChapterDragTime(double dt) const {
  return std::clamp(hovered_.chapterTime + dt, 0.0, Model().Duration());
}

// The slack comes after the clamp, so it is there even at the ends when the time is cut down to
// text.
double TimeLineInteraction::ThumbDragTime(double dt) const {
  return std::clamp(hovered_.thumbTime + dt, 0.0, Model().Duration()) + kSlack;
}

// Sorting renumbers the ids by time, so the dragged chapter and the selection take the id
// found at the new time.
void TimeLineInteraction::SetChapterText(const std::wstring& text) {
  if (ChapterNode* chapter = ById(Course().Chapters(), hovered_.chapterId)) chapter->timeText = text;
  Course().SortChapters();
  TimeLineSelection& s = Model().Selection();
  // Must be asked before hovered_ takes its new id, since the selection still holds the old one.
  const bool selected = s.kind == TimeLineSelection::kChapter && s.chapterId == hovered_.chapterId;
  hovered_.chapterId = Course().FindChapterIdByTimeText(text);
  if (selected) {
    s.chapterTimeText = text;
    s.chapterTime = ParseTime(text);
    s.chapterId = hovered_.chapterId;
  }
  host_.OnChaptersChanged();
  host_.Redraw();
}

// Same order as for a chapter: text, sort, compare the old ids, then look up the new one.
void TimeLineInteraction::SetThumbText(const std::wstring& text) {
  if (ThumbNode* thumb = ById(Course().Thumbs(), hovered_.thumbId)) thumb->timeText = text;
  Course().SortThumbs();
  TimeLineSelection& s = Model().Selection();
  const bool selected = s.kind == TimeLineSelection::kThumb && s.thumbId == hovered_.thumbId;
  hovered_.thumbId = Course().FindThumbIdAtTime(text);
  if (selected) {
    s.thumbTimeText = text;
    s.thumbTime = ParseTime(text);
    s.thumbId = hovered_.thumbId;
  }
  host_.OnThumbsChanged();
  host_.Redraw();
}

void TimeLineInteraction::UpdateTips(int x, int y, const TimeLineLayout& layout) {
  const TimeLineMetrics m = Metrics();
  const CScaleShowInfo& scale = context_ref_.scale;
  if (layout.ruler.Contains(x, y)) {
    const double t = m.TimeAtX(x);
    // The tip is placed at the time's own x rather than at the pointer's.
    host_.ShowRulerTip(FormatTime(scale, t, true, false), m.XOfTime(t) - 12, m.RulerBottom());
  } else {
    host_.ShowRulerTip(L"", 0, 0);
  }
  // With the title edit open only the ruler's tip follows the pointer.
  if (editVisible_) return;
  // Tips answer to a small square where the node meets the centre line, not to the whole mark that
  // a press grabs.
  const auto near = [&](const NodeMark& n) {
    const int cx = (n.rect.left + n.rect.right) / 2;
    return Around(cx, layout.centreLine, 5).Contains(x, y);
  };
  for (const NodeMark& n : layout.chapters) {
    if (near(n)) return host_.ShowTip(Course().Chapters()[size_t(n.entry)].title, L"", x, y - 30);
  }
  for (const NodeMark& n : layout.thumbs) {
    if (!near(n)) continue;
    wchar_t name[32];
    std::swprintf(name, 32, L"slide_%d.jpg", Course().Thumbs()[size_t(n.entry)].picture);
    return host_.ShowTip(L"", thumbFolder_ + name, x, y - 30);
  }
  // Cuts come last, so a chapter or thumbnail at the same spot shows its tip instead.
  for (const HistoryMark& h : layout.history) {
    if (!h.hit.Contains(x, y)) continue;
    const CutPlace& place = cutPlaces_[size_t(h.cut)];
    return host_.ShowTip(L"剪切时长：" + FormatDuration(place.position, place.end), L"", x, y - 30);
  }
  host_.ShowTip(L"", L"", 0, 0);
}

void TimeLineInteraction::MouseMove(int x, int y) {
  // hovered_ must stay as it was at the press while a drag runs, since the drag and its release
  // are reckoned from it; hence no new search here.
  if (drag_ != HoverMode::kNone) return DragTo(x);
  const TimeLineLayout layout = Layout();
  UpdateTips(x, y, layout);
  hover_ = HoverMode::kNone;
  // The order of the tests decides what is grabbed where things overlap: chapters, thumbnails,
  // area edges and bodies, handles, then the play line and its head.
  const auto found = [&]() -> HoverMode {
    for (const NodeMark& n : layout.chapters) {
      if (!n.rect.Contains(x, y)) continue;
      const ChapterNode& c = Course().Chapters()[size_t(n.entry)];
      hovered_.chapterId = c.id;
      hovered_.chapterTimeText = c.timeText;
      hovered_.chapterTime = ParseTime(c.timeText);
      return HoverMode::kChapter;
    }
    for (const NodeMark& n : layout.thumbs) {
      if (!n.rect.Contains(x, y)) continue;
      const ThumbNode& t = Course().Thumbs()[size_t(n.entry)];
      hovered_.thumbId = t.id;
      hovered_.thumbTimeText = t.timeText;
      hovered_.thumbTime = ParseTime(t.timeText);
      return HoverMode::kThumb;
    }
    const std::vector<CutArea>& working = Model().WorkingAreas();
    // Area marks and working areas run in step, so one index serves both.
    for (size_t i = 0; i < layout.areas.size(); ++i) {
      const AreaMark& a = layout.areas[i];
      if (!a.hasBody) continue;
      const TlRect& b = a.body;
      // The edges reach 3 pixels to either side and are tested before the body. In an area from x
      // 100 to 104 they overlap, and x 102 takes the start.
      const TlRect startEdge{b.left - 3, b.top, b.left + 3, b.bottom}, endEdge{b.right - 3, b.top, b.right + 3, b.bottom};
      HoverMode mode = HoverMode::kNone;
      if (startEdge.Contains(x, y)) {
        mode = HoverMode::kAreaEdge;
        hovered_.edge = AreaEdge::kStart;
      } else if (endEdge.Contains(x, y)) {
        mode = HoverMode::kAreaEdge;
        hovered_.edge = AreaEdge::kEnd;
      } else if (b.Contains(x, y)) {
        mode = HoverMode::kAreaBody;
      }
      if (mode == HoverMode::kNone) continue;
      hovered_.area = int(i);
      hovered_.copy = working[i];
      return mode;
    }
    for (const HandleHit& h : layout.handles) {
      if (!h.rect.Contains(x, y)) continue;
      hovered_.area = h.area;
      hovered_.edge = h.edge;
      hovered_.copy = working[size_t(h.area)];
      return HoverMode::kHandle;
    }
    if (layout.playLineHit.Contains(x, y)) return HoverMode::kPlayLine;
    if (layout.headHit.Contains(x, y)) return HoverMode::kPlayHead;
    return HoverMode::kNone;
  };
  hover_ = found();
  // The drag of the play line counts from here, as Press does not note the position itself.
  if (hover_ == HoverMode::kPlayLine || hover_ == HoverMode::kPlayHead) pressPosition_ = Model().Position();
}

// Acts on what the last MouseMove found; the coordinates serve only to measure the drag and to
// place the play position.
void TimeLineInteraction::Press(int x, int) {
  drag_ = hover_;
  TimeLineSelection& s = Model().Selection();
  // Any press drops the old selection. Edges, handles and the play line are dragged without
  // becoming one.
  s = TimeLineSelection();
  switch (drag_) {
    case HoverMode::kChapter:
      s.kind = TimeLineSelection::kChapter;
      s.chapterTimeText = hovered_.chapterTimeText;
      s.chapterTime = hovered_.chapterTime;
      s.chapterId = hovered_.chapterId;
      break;
    case HoverMode::kAreaBody:
      s.kind = TimeLineSelection::kArea;
      s.index = hovered_.area;
      s.area = hovered_.copy;
      break;
    case HoverMode::kThumb:
      s.kind = TimeLineSelection::kThumb;
      s.thumbTimeText = hovered_.thumbTimeText;
      s.thumbTime = hovered_.thumbTime;
      s.thumbId = hovered_.thumbId;
      break;
    default: break;
  }
  if (drag_ == HoverMode::kAreaBody) SetPlayPosition(hovered_.copy.start);
  if (drag_ != HoverMode::kNone) {
    // After a drag the hovered ids and copies may be out of date, so the next grab has to wait for
    // a MouseMove to find them again.
    hover_ = HoverMode::kNone;
    pressX_ = x;
  } else {
    SetPlayPosition(Metrics().TimeAtX(x));
  }
  host_.Redraw();
}

void TimeLineInteraction::DragTo(int x) {
  // The whole way from the press, not from the last move, so dragging back returns to where it
  // began.
  const double dt = Metrics().StepOf(pressX_, x);
  TimeLineModel& model = Model();
  const double duration = model.Duration();
  switch (drag_) {
    case HoverMode::kChapter: {
      const double t = ChapterDragTime(dt);
      // At a taken time this step is skipped: the chapter waits at its last free place and goes on
      // once the pointer is past the other one.
      if (!ChapterAt(t, hovered_.chapterId)) SetChapterText(FormatTime(context_ref_.scale, t, true, false));
      break;
    }
    case HoverMode::kThumb: {
      const double t = ThumbDragTime(dt);
      if (!ThumbAt(t, hovered_.thumbId)) SetThumbText(FormatTime(context_ref_.scale, t, true, false));
      break;
    }
    case HoverMode::kAreaBody: {
      // Only the working area moves; the committed one stays as the state that Release compares
      // with or goes back to.
      const CutArea moved = TimeLineModel::MovedArea(hovered_.copy, dt, duration);
      model.SetWorkingArea(hovered_.area, moved);
      if (model.Selection().kind == TimeLineSelection::kArea) model.Selection().area = moved;
      host_.Redraw();
      break;
    }
    case HoverMode::kAreaEdge:
    case HoverMode::kHandle: {
      CutArea a = hovered_.copy;
      if (hovered_.edge == AreaEdge::kStart) {
        const double start = std::clamp(a.start + dt, 0.0, duration);
        // A negative end means the area has no end yet, so the start may go anywhere. Otherwise
        // the start must stay before the end: with 10 to 20 s, a drag of +15 is refused and the
        // area shows as it was at the press.
        if (a.end < 0 || start < a.end) a.start = start;
      } else {
        const double end = std::clamp(a.end + dt, 0.0, duration);
        if (end > a.start) a.end = end;
      }
      if (a.end >= 0 && a.start > a.end) a.start = a.end;
      model.SetWorkingArea(hovered_.area, a);
      host_.Redraw();
      break;
    }
    case HoverMode::kPlayLine:
    case HoverMode::kPlayHead: SetPlayPosition(pressPosition_ + dt); break;
    case HoverMode::kNone: break;
  }
}

void TimeLineInteraction::Release(int x, int) {
  const HoverMode mode = drag_;
  // A press on empty space already set the play position, so nothing is left to do.
  if (mode == HoverMode::kNone) return;
  const double dt = Metrics().StepOf(pressX_, x);
  // Less than one unit from the press is no move: a slip of the hand makes no command.
  const bool moved = Metrics().UnitsMoved(pressX_, x) != 0;
  TimeLineModel& model = Model();
  switch (mode) {
    case HoverMode::kChapter: {
      if (!moved) break;
      const double t = ChapterDragTime(dt);
      // Asked before the list is put back, with the id the chapter has at its dragged place.
      const bool taken = ChapterAt(t, hovered_.chapterId);
      // Back to where it was pressed, so the command's snapshot is the list before the drag.
      SetChapterText(hovered_.chapterTimeText);
      // Uses the id found again by the restore. Of two chapters at 5 and 40 s, the first has id 2
      // while dragged beyond the second, and 1 again once it is back. At a taken time the restore
      // is all that happens.
      if (!taken) AddCommand(DragChapterCommand(context_ref_, hovered_.chapterId, L"", t));
      host_.OnChaptersChanged();
      break;
    }
    case HoverMode::kThumb: {
      if (!moved) break;
      const double t = ThumbDragTime(dt);
      const bool taken = ThumbAt(t, hovered_.thumbId);
      // Put back first for the same reason as a chapter; MoveThumb then makes the command and
      // tells the host.
      SetThumbText(hovered_.thumbTimeText);
      if (!taken) MoveThumb(hovered_.thumbId, FormatTime(context_ref_.scale, t, true, false));
      break;
    }
    case HoverMode::kAreaBody:
      if (moved) AddCommand(MoveCutAreaCommand(context_ref_, hovered_.area, dt));
      else model.SetWorkingArea(hovered_.area, model.CommittedAreas()[size_t(hovered_.area)]);
      break;
    case HoverMode::kAreaEdge:
    case HoverMode::kHandle: {
      const CutArea working = model.WorkingAreas()[size_t(hovered_.area)];
      const CutArea committed = model.CommittedAreas()[size_t(hovered_.area)];
      // Compares the areas and not the pointer's way, because a refused edge can leave the area
      // unchanged after a long drag; that makes no command.
      if (Differs(working, committed)) AddCommand(MoveCutAreaEdgeCommand(context_ref_, hovered_.area, working));
      else model.SetWorkingArea(hovered_.area, committed);
      break;
    }
    case HoverMode::kPlayLine:
    case HoverMode::kPlayHead:
      if (moved) SetPlayPosition(pressPosition_ + dt);
      break;
    case HoverMode::kNone: break;
  }
  drag_ = HoverMode::kNone;
  hovered_.chapterId.clear();
  host_.Redraw();
}

// Ends the drag without a command. Chapters and thumbnails get their old text, areas their
// committed state; a dragged play line stays where it is.
void TimeLineInteraction::CancelDrag() {
  TimeLineModel& model = Model();
  switch (drag_) {
    case HoverMode::kChapter: SetChapterText(hovered_.chapterTimeText); break;
    case HoverMode::kThumb: SetThumbText(hovered_.thumbTimeText); break;
    case HoverMode::kAreaBody:
    case HoverMode::kAreaEdge:
    case HoverMode::kHandle:
      model.SetWorkingArea(hovered_.area, model.CommittedAreas()[size_t(hovered_.area)]);
      break;
    default: break;
  }
  drag_ = HoverMode::kNone;
  host_.Redraw();
}

void TimeLineInteraction::MouseLeave() {
  host_.ShowTip(L"", L"", 0, 0);
  host_.ShowRulerTip(L"", 0, 0);
}

void TimeLineInteraction::ClearSelection() {
  Model().Selection() = TimeLineSelection();
  host_.Redraw();
}

void TimeLineInteraction::FocusLost() { ClearSelection(); }

void TimeLineInteraction::Deactivated() {
  // The drag goes first, since putting a node back can still update the selection that is cleared
  // below.
  if (drag_ != HoverMode::kNone) CancelDrag();
  MouseLeave();
  ClearSelection();
}

// True when the key was used, also when a taken time only brought a warning. False leaves it to
// the caller: another key, no selection, or an item that cannot move further.
bool TimeLineInteraction::Key(int vk) {
  if (vk != kVkLeft && vk != kVkRight) return false;
  const CScaleShowInfo& scale = context_ref_.scale;
  const double spu = scale.GetSecondsPerUnit();
  const double step = vk == kVkLeft ? -spu - kSlack : spu + kSlack;
  TimeLineModel& model = Model();
  // A copy, because the commands below can change the model's selection.
  const TimeLineSelection s = model.Selection();
  const double duration = model.Duration();
  switch (s.kind) {
    case TimeLineSelection::kChapter: {
      const double t = std::clamp(s.chapterTime + step, 0.0, duration);
      // At 0 the left key is clamped back to 0 and makes no command.
      if (TimesEqual(t, s.chapterTime)) return false;
      if (ChapterAt(t, s.chapterId)) {
        host_.Warn(L"将要移动到的时间点已经有章节信息!");
        return true;
      }
      AddCommand(DragChapterCommand(context_ref_, s.chapterId, L"", t));
      host_.OnChaptersChanged();
      return true;
    }
    case TimeLineSelection::kThumb: {
      const double t = std::clamp(s.thumbTime + step, 0.0, duration);
      if (TimesEqual(t, s.thumbTime)) return false;
      if (ThumbAt(t, s.thumbId)) {
        host_.Warn(L"将要移动到的时间点已经有缩略图信息!");
        return true;
      }
      const std::wstring text = FormatTime(scale, t, true, false);
      MoveThumb(s.thumbId, text);
      return true;
    }
    case TimeLineSelection::kArea: {
      const CutArea moved = TimeLineModel::MovedArea(s.area, step, duration);
      if (TimesEqual(moved.start, s.area.start)) return false;
      AddCommand(MoveCutAreaCommand(context_ref_, s.index, step));
      return true;
    }
    default: return false;
  }
}

void TimeLineInteraction::MoveThumb(const std::wstring& id, const std::wstring& text) {
  // A refused command leaves the selection as it was; the host is told to refresh in both cases.
  if (history_.AddCommand(EditThumbCommand(context_ref_, id, L"", text))) {
    // Sorting renumbered the ids: a selection takes the thumbnail now at the new time.
    TimeLineSelection& s = Model().Selection();
    const std::wstring moved = Course().FindThumbIdAtTime(text);
    const ThumbNode* thumb = ById(Course().Thumbs(), moved);
    // With no thumbnail found at the new time, the selection keeps its old values.
    if (s.kind == TimeLineSelection::kThumb && thumb) {
      s.thumbId = moved;
      s.thumbTimeText = thumb->timeText;
      s.thumbTime = ParseTime(thumb->timeText);
    }
  }
  host_.OnThumbsChanged();
  host_.Redraw();
}

void TimeLineInteraction::AddCommand(CommandPtr command) {
  history_.AddCommand(std::move(command));
  host_.Redraw();
}

void TimeLineInteraction::RightClick(int x, int y) {
  if (loadMode_ != 0) return;
  context_ = TimeLineContext();
  const TimeLineLayout layout = Layout();
  // Here an area's body comes before the chapters and thumbnails on it, the reverse of what a
  // press grabs. The bare track comes last, as the band also lies under the rest.
  const auto fill = [&]() {
    for (size_t i = 0; i < layout.areas.size(); ++i) {
      if (!layout.areas[i].hasBody || !layout.areas[i].body.Contains(x, y)) continue;
      context_.kind = TimeLineContext::kArea;
      context_.index = int(i);
      // The menu cuts the committed area, not one still being dragged.
      context_.area = Model().CommittedAreas()[i];
      return;
    }
    for (const NodeMark& n : layout.chapters) {
      if (!n.rect.Contains(x, y)) continue;
      const ChapterNode& c = Course().Chapters()[size_t(n.entry)];
      context_.kind = TimeLineContext::kChapter;
      context_.chapterId = c.id;
      context_.chapterTimeText = c.timeText;
      context_.chapterTitle = c.title;
      context_.chapterTime = ParseTime(c.timeText);
      return;
    }
    for (const NodeMark& n : layout.thumbs) {
      if (!n.rect.Contains(x, y)) continue;
      context_.kind = TimeLineContext::kThumb;
      context_.thumbTimeText = Course().Thumbs()[size_t(n.entry)].timeText;
      return;
    }
    if (layout.band.Contains(x, y)) {
      context_.kind = TimeLineContext::kTrack;
      context_.trackTime = Metrics().TimeAtX(x);
      context_.trackTimeText = FormatTime(context_ref_.scale, context_.trackTime, true, false);
    }
  };
  fill();
  // Playback pauses even where the click opens no menu.
  if (host_.IsPlaying()) host_.Pause();
  if (context_.kind == TimeLineContext::kNone) return;
  switch (host_.ChooseMenuItem(x, y, EnabledMenuItems(context_.kind))) {
    case kMenuCutSelected: host_.CutArea(context_.area.start, context_.area.end); break;
    case kMenuCutAll: host_.CutAll(); break;
    case kMenuAddChapter: OpenEdit(x, L""); break;
    case kMenuRename: OpenEdit(x, context_.chapterTitle); break;
    case kMenuDelete:
      if (context_.kind == TimeLineContext::kChapter) {
        AddCommand(DeleteChapterCommand(context_ref_, context_.chapterTimeText));
        host_.OnChaptersChanged();
      } else if (context_.kind == TimeLineContext::kThumb) {
        AddCommand(DeleteThumbCommand(context_ref_, context_.thumbTimeText));
        host_.OnThumbsChanged();
      }
      break;
    default: break;
  }
}

TlRect TimeLineInteraction::EditRect() const {
  const TimeLineMetrics m = Metrics();
  // Worked out from the time on each call, so the edit keeps its place when the time line scrolls
  // or zooms. Where it would pass the control's right side it opens to the left of that point.
  int x = m.XOfTime(editTime_);
  if (x + kEditWidth > control_.right) x -= kEditWidth;
  const int bottom = m.CentreLine() - 5;
  return {x, bottom - kEditHeight, x + kEditWidth, bottom};
}

void TimeLineInteraction::OpenEdit(int x, const std::wstring& text) {
  // This time only places the edit; the chapter's own time comes from context_.
  editTime_ = Metrics().TimeAtX(x);
  editVisible_ = true;
  host_.ShowChapterEdit(text);
}

void TimeLineInteraction::CloseEdit() {
  editVisible_ = false;
  host_.HideChapterEdit();
}

void TimeLineInteraction::CommitEdit(const std::wstring& text) {
  // context_ still holds what was right-clicked: a chapter is renamed, a spot on the track gets a
  // new chapter. The edit closes whether or not the history takes the command.
  if (context_.kind == TimeLineContext::kChapter) {
    AddCommand(EditChapterCommand(context_ref_, context_.chapterId, context_.chapterTimeText, text));
  } else if (context_.kind == TimeLineContext::kTrack) {
    AddCommand(AddChapterCommand(context_ref_, context_.trackTimeText, text));
  }
  CloseEdit();
  host_.OnChaptersChanged();
}

void TimeLineInteraction::EditKey(int key, const std::wstring& text) {
  if (!editVisible_) return;
  // Every key but Enter closes the edit and drops the text, so ordinary typing must not be passed
  // on to this method.
  if (key != kKeyEnter) return CloseEdit();
  if (text.empty()) return;  // a chapter needs a title; the edit stays for one
  CommitEdit(text);
}

void TimeLineInteraction::HostMouseDown(bool insideControl, bool insideEdit, const std::wstring& editText) {
  // A click inside the control is left to Press, which resets the selection itself.
  if (!insideControl && Model().Selection().kind != TimeLineSelection::kNone) ClearSelection();
  if (!editVisible_ || insideEdit) return;
  // Clicking away keeps a typed title, just as Enter does, but with no text it closes the edit
  // where Enter would leave it open.
  if (editText.empty()) CloseEdit();
  else CommitEdit(editText);
}

}  // namespace clipeditor
