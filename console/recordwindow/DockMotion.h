// How the count-down glides into the top right corner and how the dock bar slides to and from
// a screen edge and stays on the screen while dragged. Pure functions on rectangles.
#pragma once

#include "RecordWindowGeometry.h"

namespace recordwindow {

// The count-down's glide: every step moves a twentieth of the way to the screen's top right
// corner and shrinks by a twentieth of the start size; step 20 is the last.
struct GlideStart {
  float gapRight = 0, gapTop = 0, width = 0, height = 0;
};
GlideStart StartGlide(const Rect& window, int screenWidth);
Rect GlideStep(const Rect& window, const GlideStart& start, int step);
inline constexpr int kGlideLastStep = 20;

// The dock bar: 196 × 40, hidden but for a 15-pixel strip at the edge it touches.
enum class DockEdge { None = 0, Left = 1, Right = 2 };
inline constexpr int kDockWidth = 196;
inline constexpr int kDockHeight = 40;
inline constexpr int kDockStrip = 15;

struct DockSlide {
  Rect rect;
  bool finished = false;  // the slide has reached its end: hidden (out) or shown (in)
};
DockSlide SlideOut(const Rect& bar, int step, DockEdge edge, int screenWidth);
DockSlide SlideIn(const Rect& bar, int step, DockEdge edge, int screenWidth);

// Where a dragged bar may go: it stays on the screen; `edge` tells which side it touches.
Rect ClampDockDrag(const Rect& wanted, int screenWidth, int screenHeight, DockEdge* edge);

}  // namespace recordwindow
