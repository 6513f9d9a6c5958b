// What the time line draws: its pictures, loaded once from the program's "uires/image/", and
// the painting of one laid-out time line with them.
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include "TimeLineLayout.h"

class QPainter;

namespace clipeditor {

// Node pictures are strips of four frames: normal, selected thumbnail, selected chapter.
struct TimeLinePictures {
  QImage head;     // float_btn.png
  QImage chapter;  // Time_Node.png
  QImage mark;     // Mark_Node.png
  QImage history;  // CutHistoryMark.png
  QImage handle;   // mark_point.png
  QImage thumb;    // Thumb_Node.png

  // From a folder ending in "/"; a picture that fails to load stays null and is drawn as nothing.
  static TimeLinePictures Load(const QString& folder);
  // The sizes the layout places them by (0 for a missing picture).
  TimeLineImages Sizes() const;
};

// Draws in the Part's order: ruler, track, thumbnails, chapters, marks, cut areas, cut-history
// markers, play head and line, and the bottom line when the scroll bar shows. Ruler and area
// labels take `font`.
void PaintTimeLine(QPainter& painter, const TimeLineLayout& layout, const TimeLinePictures& pictures,
                   const QFont& font, const QRect& control);

}  // namespace clipeditor
