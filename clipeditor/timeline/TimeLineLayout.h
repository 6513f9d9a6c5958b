// Where the time line draws everything and where its hit rectangles lie, from the model, the
// course lists, the scale and the control's size. Rebuilt for every paint; the widget draws
// what this lays out and the interaction tests the mouse against it.
#pragma once

#include <string>
#include <vector>

#include "CutMemOpera.h"
#include "OperaXML.h"
#include "ScaleShowInfo.h"
#include "TimeLineModel.h"

namespace clipeditor {

// Left and top inside, right and bottom outside.
struct TlRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const TlRect&) const = default;
};

// Sizes of the pictures the time line draws (node pictures are strips of four frames, so a node
// is one frame wide). Zero for a picture that failed to load: it is drawn as nothing.
struct TimeLineImages {
  int nodeFrame = 16;                       // chapter, thumbnail and mark nodes
  int handleWidth = 11, handleHeight = 11;  // mark_point.png
  int headWidth = 17, headHeight = 25;      // float_btn.png
  int historyWidth = 9;                     // CutHistoryMark.png, drawn 100 px high
};

// The conversions between times and pixels of one zoom level and scroll offset.
class TimeLineMetrics {
 public:
  static constexpr double kSlack = 0.00001;
  static constexpr int kRulerHeight = 40, kScrollBarHeight = 8, kBandHalf = 20;

  TimeLineMetrics(const CScaleShowInfo& scale, TlRect control, int scrollOffset, double duration);

  int ContentWidth() const;
  bool ScrollBarShown() const { return ContentWidth() > control_.right - control_.left; }
  int CentreLine() const;
  int RulerBottom() const { return control_.top + kRulerHeight; }
  const TlRect& Control() const { return control_; }

  int XOfTime(double t) const;
  // The time of the unit under control x (limited to the content).
  double TimeAtX(int x) const;
  // The time a drag from pressX to x moves by: whole units, the mouse first limited to the
  // control and the content.
  double StepOf(int pressX, int x) const;
  // Whole units between the press and x, limited as StepOf's.
  int UnitsMoved(int pressX, int x) const;

 private:
  const CScaleShowInfo& scale_;
  TlRect control_;
  int scrollOffset_;
  double duration_;
};

// A tick up from the ruler's bottom; a labelled one also has an 8 px tick down from its top.
struct RulerTick {
  int x = 0, length = 0;
  bool labelled = false;
  TlRect labelRect;
  std::wstring label;
};

struct NodeMark {
  TlRect rect;
  int frame = 0;  // 0 normal, 1 selected thumbnail, 2 selected chapter
  int entry = 0;  // index in its list: entries after the end are not drawn, so it can differ
};

struct AreaEdgeMark {
  bool shown = false;
  TlRect handle;
  bool labelled = false;
  TlRect labelRect;
  std::wstring label;
};

struct AreaMark {
  AreaEdgeMark start, end;
  bool hasBody = false;  // only a complete area has one: an open area cannot be dragged whole
  TlRect body;
  bool selected = false;  // outlined in #E17272, else #808080
};

enum class AreaEdge { kStart, kEnd };

struct HandleHit {
  TlRect rect;
  int area;
  AreaEdge edge;
};

struct HistoryMark {
  TlRect image, hit;
  int cut;
};

struct TimeLineLayout {
  int centreLine = 0;
  TlRect ruler;
  std::vector<RulerTick> ticks;
  TlRect band;  // the media part of the track: right-click target
  std::vector<NodeMark> thumbs, chapters, marks;
  std::vector<AreaMark> areas;  // one per working area, same index
  std::vector<HandleHit> handles;
  std::vector<HistoryMark> history;
  TlRect head, headHit;
  bool playLineShown = false;
  int playLineX = 0, playLineTop = 0, playLineBottom = 0;
  TlRect playLineHit;
  bool bottomLine = false;  // drawn when the scroll bar is shown
};

struct TimeLineScene {
  const TimeLineModel& model;
  const COperaXML& presentation;
  const COperaXML& marks;
  const std::vector<CutPlace>& cutPlaces;
  const CScaleShowInfo& scale;
  TimeLineImages images;
};

// The scroll offset after a zoom change: kept while the play head stays 10 px inside the view,
// else the view is centred on it (never before 0 or past the end).
int ScrollOffsetAfterZoom(const CScaleShowInfo& scale, double position, double duration, int scrollOffset, int width);

TimeLineLayout LayOutTimeLine(const TimeLineScene& scene, const TimeLineMetrics& metrics);

}  // namespace clipeditor
