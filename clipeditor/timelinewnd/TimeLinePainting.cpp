/*
 * Paints a finished layout and decides no positions of its own: every rectangle and tick comes
 * ready from TimeLineLayout. Later calls cover earlier ones, so the order in PaintTimeLine is the
 * stacking order, with the play head above the areas and nodes. The drawing steps share the
 * painter's pen and font, and each sets what it needs before using them. The pictures also feed
 * back into the layout, which gets their pixel sizes from Sizes.
 */
#include "TimeLinePainting.h"

#include <QPainter>

namespace clipeditor {

namespace {

QRect ToQRect(const TlRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

void DrawFrame(QPainter& painter, const QImage& strip, int frame, const TlRect& at) {
  if (strip.isNull()) return;
  // A strip holds four frames of equal width, so frame must be 0 to 3: in a strip 64 wide, frame 2
  // is taken from x 32 to 47.
  const int width = strip.width() / 4;
  painter.drawImage(ToQRect(at), strip, QRect(frame * width, 0, width, strip.height()));
}

void DrawImage(QPainter& painter, const QImage& image, const TlRect& at) {
  if (!image.isNull()) painter.drawImage(ToQRect(at), image);
}

void DrawNodes(QPainter& painter, const std::vector<NodeMark>& nodes, const QImage& strip) {
  for (const NodeMark& n : nodes) DrawFrame(painter, strip, n.frame, n.rect);
}

void DrawRuler(QPainter& painter, const TimeLineLayout& layout, const QFont& font) {
  const TlRect& r = layout.ruler;
  painter.fillRect(ToQRect(r), QColor(0x99, 0x99, 0x99));
  painter.setPen(QPen(Qt::white, 1));
  painter.setFont(font);
  // The last pixel row inside the ruler. drawLine includes both end points, hence the + 1 below:
  // with r.bottom 40 a tick of length 5 covers rows 39 to 35.
  const int bottom = r.bottom - 1;
  for (const RulerTick& tick : layout.ticks) {
    painter.drawLine(tick.x, bottom, tick.x, bottom - tick.length + 1);
    if (!tick.labelled) continue;
    painter.drawLine(tick.x, r.top, tick.x, r.top + 7);
    painter.drawText(ToQRect(tick.labelRect), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QString::fromStdWString(tick.label));
  }
}

void DrawTrack(QPainter& painter, const TimeLineLayout& layout, const QRect& control) {
  painter.fillRect(QRect(control.left(), layout.centreLine - 2, control.width(), 4), QColor(0xC4, 0xC5, 0xC9));
  // Partly transparent, so the line painted just before shows through.
  painter.fillRect(ToQRect(layout.band), QColor(0x5C, 0xDA, 0xF1, 0x66));
}

void DrawAreaLabel(QPainter& painter, const AreaEdgeMark& edge) {
  if (!edge.labelled) return;
  painter.drawText(ToQRect(edge.labelRect), Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdWString(edge.label));
}

void DrawAreas(QPainter& painter, const TimeLineLayout& layout, const QImage& handle, const QFont& font) {
  painter.setFont(font);
  for (const AreaMark& a : layout.areas) {
    // An area without a body can still have edges to draw.
    if (a.hasBody) {
      const QRect body = ToQRect(a.body);
      painter.fillRect(body, QColor(0, 0, 0, 0x4C));
      painter.setPen(QPen(a.selected ? QColor(0xE1, 0x72, 0x72) : QColor(0x80, 0x80, 0x80), 1));
      // A one pixel outline reaches one pixel past the given width and height, so the rectangle is
      // shrunk to stay within the body.
      painter.drawRect(body.adjusted(0, 0, -1, -1));
    }
    // DrawAreaLabel uses the current pen, which the frame above may have changed.
    painter.setPen(QColor(0x27, 0x27, 0x27));
    for (const AreaEdgeMark* edge : {&a.start, &a.end}) {
      if (!edge->shown) continue;
      // Handles lie over their own area's body, but the body of a later area can cover them.
      DrawImage(painter, handle, edge->handle);
      DrawAreaLabel(painter, *edge);
    }
  }
}

void DrawPlayHead(QPainter& painter, const TimeLineLayout& layout, const QImage& head) {
  DrawImage(painter, head, layout.head);
  // The head is drawn even when its line is not.
  if (!layout.playLineShown) return;
  painter.setPen(QPen(QColor(0xFD, 0, 0), 1));
  painter.drawLine(layout.playLineX, layout.playLineTop, layout.playLineX, layout.playLineBottom);
}

}  // namespace

TimeLinePictures TimeLinePictures::Load(const QString& folder) {
  TimeLinePictures p;
  p.head.load(folder + "float_btn.png");
  p.chapter.load(folder + "Time_Node.png");
  p.mark.load(folder + "Mark_Node.png");
  p.history.load(folder + "CutHistoryMark.png");
  p.handle.load(folder + "mark_point.png");
  p.thumb.load(folder + "Thumb_Node.png");
  return p;
}

TimeLineImages TimeLinePictures::Sizes() const {
  TimeLineImages sizes;
  // The one node size the layout gets is a frame of the chapter strip; marks and thumbnails are
  // scaled into the rectangles they are given.
  sizes.nodeFrame = chapter.width() / 4;
  sizes.handleWidth = handle.width();
  sizes.handleHeight = handle.height();
  sizes.headWidth = head.width();
  sizes.headHeight = head.height();
  sizes.historyWidth = history.width();
  return sizes;
}

void PaintTimeLine(QPainter& painter, const TimeLineLayout& layout, const TimeLinePictures& pictures,
                   const QFont& font, const QRect& control) {
  DrawRuler(painter, layout, font);
  DrawTrack(painter, layout, control);
  DrawNodes(painter, layout.thumbs, pictures.thumb);
  DrawNodes(painter, layout.chapters, pictures.chapter);
  DrawNodes(painter, layout.marks, pictures.mark);
  DrawAreas(painter, layout, pictures.handle, font);
  for (const HistoryMark& h : layout.history) DrawImage(painter, pictures.history, h.image);
  DrawPlayHead(painter, layout, pictures.head);
  if (layout.bottomLine) {
    painter.setPen(QPen(QColor(0xDF, 0xDF, 0xDF), 1));
    painter.drawLine(control.left(), control.bottom() - 1, control.right(), control.bottom() - 1);
  }
}

}  // namespace clipeditor
