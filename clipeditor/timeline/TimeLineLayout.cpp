/*
 * Converts between times and pixels at one zoom level and scroll offset, and builds the rectangles
 * that get drawn and hit-tested. Distances go through whole scale units: a time becomes a unit
 * number, and the unit number times the unit width gives pixels, so positions snap to units.
 * LayOutTimeLine takes its track positions from TimeLineMetrics and works down from the ruler
 * through nodes, areas and cut places to the play head. Nothing is kept between calls, so a change
 * of zoom, scroll or model shows only after a new layout.
 */
#include "TimeLineLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "TimeText.h"

namespace clipeditor {

namespace {

// Area labels are wider in frame mode, where the text has frames.
int AreaLabelWidth(const CScaleShowInfo& scale) { return scale.GetSecondsPerUnit() > 0.99 ? 65 : 90; }

// The right edge is counted from the left one, so an odd side keeps its full size: side 15 at x
// 100 gives 93 to 108.
TlRect Square(int x, int top, int side) { return {x - side / 2, top, x - side / 2 + side, top + side}; }

std::wstring Labelled(const wchar_t* format, const std::wstring& time) {
  wchar_t text[64];
  std::swprintf(text, 64, format, time.c_str());
  return text;
}

// A negative `top` centres the nodes on the centre line; otherwise it is the top edge of their
// squares.
template <typename Node>
std::vector<NodeMark> LayOutNodes(const std::vector<Node>& nodes, const TimeLineMetrics& m, double duration,
                                  int top, int side, const std::wstring& selected, int selectedFrame) {
  std::vector<NodeMark> marks;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const double t = ParseTime(nodes[i].timeText);
    // Skips just this entry, so the list needs no time order.
    if (t > duration) continue;
    // Selection is matched by time text, so entries sharing a text light up together. The empty
    // check keeps an entry without text from matching when nothing is selected.
    const int frame = !selected.empty() && nodes[i].timeText == selected ? selectedFrame : 0;
    marks.push_back({Square(m.XOfTime(t), top < 0 ? m.CentreLine() - side / 2 : top, side), frame, int(i)});
  }
  return marks;
}

}  // namespace

// Only a reference to the scale is kept, so the scale must outlive the metrics.
TimeLineMetrics::TimeLineMetrics(const CScaleShowInfo& scale, TlRect control, int scrollOffset, double duration)
    : scale_(scale), control_(control), scrollOffset_(scrollOffset), duration_(duration) {}

int TimeLineMetrics::ContentWidth() const { return int(scale_.TimeToUnits(duration_)) * scale_.GetUnitWidth(); }

// Half way between the ruler and the scroll bar, if shown: a control from 0 to 148 gives 90 with
// the bar and 94 without.
int TimeLineMetrics::CentreLine() const {
  const int bar = ScrollBarShown() ? kScrollBarHeight : 0;
  return control_.top + kRulerHeight + (control_.bottom - control_.top - kRulerHeight - bar) / 2;
}

// The slack keeps a time on a unit's edge from falling into the unit before: 0.3 / 0.1 comes out
// just under 3 in doubles, and floor would make it 2.
int TimeLineMetrics::XOfTime(double t) const {
  if (t < 0) return control_.left;
  const double spu = scale_.GetSecondsPerUnit();
  return int(std::floor((t + kSlack) / spu)) * scale_.GetUnitWidth() + control_.left - scrollOffset_;
}

// The result lies just past the unit's start, so XOfTime finds the same unit again. With 1 s units
// of 10 px, scroll 20 and the control at 0, x 37 gives content 57, unit 5 and 5.00001 s.
double TimeLineMetrics::TimeAtX(int x) const {
  const int content = std::clamp(x + scrollOffset_ - control_.left, 0, ContentWidth());
  return scale_.GetSecondsPerUnit() * (content / scale_.GetUnitWidth()) + kSlack;
}

// Division truncates toward zero, so less than a full unit either way counts as 0. With 10 px
// units, 25 px right is 2 and 25 px left is -2.
int TimeLineMetrics::UnitsMoved(int pressX, int x) const {
  const int contentEnd = control_.left - scrollOffset_ + ContentWidth();
  x = std::min(std::clamp(x, control_.left, control_.right), contentEnd);
  return (x - pressX) / scale_.GetUnitWidth();
}

// Exactly 0 only when the limited mouse is on the press point; a move within one unit already
// returns the slack.
double TimeLineMetrics::StepOf(int pressX, int x) const {
  const int contentEnd = control_.left - scrollOffset_ + ContentWidth();
  if (std::min(std::clamp(x, control_.left, control_.right), contentEnd) == pressX) return 0;
  return scale_.GetSecondsPerUnit() * UnitsMoved(pressX, x) + kSlack;
}

int ScrollOffsetAfterZoom(const CScaleShowInfo& scale, double position, double duration, int scrollOffset, int width) {
  const int uw = scale.GetUnitWidth();
  const double spu = scale.GetSecondsPerUnit();
  const int x = int(scale.TimeToUnits(position + TimeLineMetrics::kSlack)) * uw;
  if (x >= scrollOffset + 10 && x <= scrollOffset + width - 10) return scrollOffset;
  const double visible = (width / uw) * spu + TimeLineMetrics::kSlack;
  double left = position - ((width / 2 / uw) * spu + TimeLineMetrics::kSlack);
  // The outer max must come last: when the view is longer than the media, duration - visible is
  // negative and the offset has to end at 0.
  left = std::max(std::min(left, duration - visible), 0.0);
  return int(scale.TimeToUnits(left + TimeLineMetrics::kSlack)) * uw;
}

// The metrics must be built from this scene's scale, scroll offset and duration: ticks are placed
// from the scene itself and everything else through `m`, and they would drift apart otherwise.
TimeLineLayout LayOutTimeLine(const TimeLineScene& scene, const TimeLineMetrics& m) {
  TimeLineLayout out;
  const TimeLineModel& model = scene.model;
  const CScaleShowInfo& scale = scene.scale;
  const TlRect& c = m.Control();
  const double duration = model.Duration();
  const double spu = scale.GetSecondsPerUnit();
  const int uw = scale.GetUnitWidth();
  const int centre = out.centreLine = m.CentreLine();
  const int rulerBottom = m.RulerBottom();
  const TimeLineSelection& selection = model.Selection();

  out.ruler = {c.left, c.top, c.right, rulerBottom};
  const int scroll = model.ScrollOffset();
  // Only units near the view are visited, with three spare at each side; the x test in the loop
  // drops those outside.
  const long long first = std::max<long long>(scroll / uw - 3, 0);
  const long long last = std::min<long long>((scroll + c.right - c.left) / uw + 3, scale.TimeToUnits(duration));
  const ScaleLevel& level = scale.Level();
  for (long long i = first; i <= last; ++i) {
    const int x = int(i) * uw + c.left - scroll;
    if (x < c.left || x >= c.right) continue;
    RulerTick tick;
    tick.x = x;
    tick.length = i % level.midEvery == 0 ? CScaleShowInfo::kMidTick : CScaleShowInfo::kSmallTick;
    if (i % level.labelEvery == 0) {
      tick.length = CScaleShowInfo::kLabelTick;
      tick.labelled = true;
      // Right of the play-head when it stands on the tick; at the start the head keeps
      // inside the control, so it reaches further.
      const int head = scene.images.headWidth;
      // With a 17 px head and the control at 0, a tick at 100 puts its label at 110, where the
      // head's rectangle ends; the tick at 0 puts it at 18.
      const int left = std::max(x + head / 2 + 2, c.left + head + 1);
      tick.labelRect = {left, c.top + 8, left + (level.SecondsMode() ? 50 : 65), c.top + 25};
      tick.label = LabelForUnit(scale, unsigned(i));
    }
    out.ticks.push_back(std::move(tick));
  }

  const int half = TimeLineMetrics::kBandHalf;
  out.band = {c.left, centre - half, std::min(m.XOfTime(duration), c.right), centre + half};

  const int node = scene.images.nodeFrame;
  const std::wstring thumbSelected = selection.kind == TimeLineSelection::kThumb ? selection.thumbTimeText : L"";
  const std::wstring chapterSelected =
      selection.kind == TimeLineSelection::kChapter ? selection.chapterTimeText : L"";
  out.thumbs = LayOutNodes(scene.presentation.Thumbs(), m, duration, -1, node, thumbSelected, 1);
  out.chapters = LayOutNodes(scene.presentation.Chapters(), m, duration, -1, node, chapterSelected, 2);
  // Marks hang from the band's top instead of its centre, and one with the selected chapter's time
  // text lights up with it.
  out.marks = LayOutNodes(scene.marks.Marks(), m, duration, centre - half, node, chapterSelected, 2);

  const TimeLineImages& img = scene.images;
  const int labelWidth = AreaLabelWidth(scale);
  const std::vector<CutArea>& working = model.WorkingAreas();
  for (size_t i = 0; i < working.size(); ++i) {
    const CutArea& a = working[i];
    AreaMark mark;
    // Edges are labelled only when the area is wider than one label, or still has no end. At 1 s
    // units of 10 px the label is 65 px, so 6 s gets none and 7 s does.
    const bool wide = a.end < 0 || std::lround((a.end - a.start) / spu) * uw > labelWidth;
    const auto edge = [&](double t, const wchar_t* format, AreaEdge which) {
      AreaEdgeMark e;
      e.shown = true;
      const int x = m.XOfTime(t);
      e.handle = {x - img.handleWidth / 2, centre + half, x - img.handleWidth / 2 + img.handleWidth,
                  centre + half + img.handleHeight};
      e.labelled = wide;
      if (wide) {
        e.labelRect = {x - labelWidth / 2, centre + half + img.handleHeight, x + labelWidth / 2,
                       centre + 2 * half + img.handleHeight};
        e.label = Labelled(format, FormatTimeByScale(scale, t));
      }
      // Registered only for edges that exist, so a missing edge cannot be grabbed.
      out.handles.push_back({e.handle, int(i), which});
      return e;
    };
    if (a.start != -1) mark.start = edge(a.start, L"起点:%ls", AreaEdge::kStart);
    if (a.end > -1) mark.end = edge(a.end, L"终点:%ls", AreaEdge::kEnd);
    if (a.Complete()) {
      mark.hasBody = true;
      mark.body = {m.XOfTime(a.start), centre - half, m.XOfTime(a.end), centre + half};
      // Compared by times, not index, as the selection holds a copy of the area.
      mark.selected = selection.kind == TimeLineSelection::kArea && TimesEqual(selection.area.start, a.start) &&
                      TimesEqual(selection.area.end, a.end);
    }
    out.areas.push_back(std::move(mark));
  }

  for (size_t i = 0; i < scene.cutPlaces.size(); ++i) {
    const CutPlace& place = scene.cutPlaces[i];
    if (place.position == -1) continue;
    const int x = m.XOfTime(place.position) - img.historyWidth / 2;
    // Only the lowest 15 px of the 100 px picture react to the mouse.
    out.history.push_back({{x, rulerBottom, x + img.historyWidth, rulerBottom + 100},
                           {x, rulerBottom + 85, x + img.historyWidth, rulerBottom + 100},
                           int(i)});
  }

  const int x = m.XOfTime(model.Position());
  // Held at the control's left edge so the head is not cut off at the start.
  const int headX = std::max(x - img.headWidth / 2 + 1, c.left);
  out.head = {headX, rulerBottom - 5 - img.headHeight, headX + img.headWidth, rulerBottom - 5};
  out.headHit = {headX, c.top, headX + img.headWidth, rulerBottom};
  out.playLineX = x;
  out.playLineTop = rulerBottom - 5;
  out.playLineBottom = c.bottom - 2;
  out.playLineShown = x >= c.left && x < c.right;
  // Seven pixels wide, three on each side of the line, to make it easier to catch.
  out.playLineHit = {x - 3, out.playLineTop, x + 4, out.playLineBottom};
  out.bottomLine = m.ScrollBarShown();
  return out;
}

}  // namespace clipeditor
