/*
 * Computes the next rectangle of a glide, a slide or a drag from the present one and keeps no
 * state. The caller applies the result, passes the new geometry in on the next tick, and ends its
 * timer by the step count or by `finished`.
 */
#include "DockMotion.h"

namespace recordwindow {

namespace {
int Right(const Rect& r) { return r.x + r.width; }
int Bottom(const Rect& r) { return r.y + r.height; }
Rect FromEdges(int left, int top, int right, int bottom) {
  return {left, top, right - left, bottom - top};
}
}  // namespace

GlideStart StartGlide(const Rect& window, int screenWidth) {
  return {static_cast<float>(screenWidth - Right(window)), static_cast<float>(window.y),
          static_cast<float>(window.width), static_cast<float>(window.height)};
}

// Moves the right edge first and measures the left one back from it. A 400-wide window at x 760 on
// a 1920 screen has a gap of 760, so step 0 moves it 38 pixels to x 798 at full width, and step 1
// narrows it to 380.
Rect GlideStep(const Rect& window, const GlideStart& s, int step) {
  const int right = static_cast<int>(Right(window) + s.gapRight / 20);
  const int left = static_cast<int>(right - (s.width - step * s.width / 20));
  const int top = static_cast<int>(window.y - s.gapTop / 20);
  const int bottom = static_cast<int>(top + s.height - step * s.height / 20);
  return FromEdges(left, top, right, bottom);
}

// At 20 pixels a step on a 1920 screen, a bar at x 1724 reaches 1904 in nine steps; the tenth
// would pass 1920, so it is set to 1905 and the strip of 15 stays. With no edge, the bar is
// returned unmoved and unfinished.
DockSlide SlideOut(const Rect& bar, int step, DockEdge edge, int screenWidth) {
  DockSlide out{bar, false};
  if (edge == DockEdge::Left) {
    if (Right(bar) - step < 1) {
      out.rect.x = kDockStrip - bar.width;
      out.finished = true;
    } else {
      out.rect.x -= step;
    }
  } else if (edge == DockEdge::Right) {
    if (bar.x + step >= screenWidth) {
      out.rect.x = screenWidth - kDockStrip;
      out.finished = true;
    } else {
      out.rect.x += step;
    }
  }
  return out;
}

DockSlide SlideIn(const Rect& bar, int step, DockEdge edge, int screenWidth) {
  DockSlide in{bar, false};
  if (edge == DockEdge::Left) {
    if (bar.x + step < 0) {
      in.rect.x += step;
    } else {
      in.rect = {0, bar.y, kDockWidth, bar.height};
      in.finished = true;
    }
  } else if (edge == DockEdge::Right) {
    if (Right(bar) - step <= screenWidth) {
      in.rect = {screenWidth - kDockWidth, bar.y, kDockWidth, bar.height};
      in.finished = true;
    } else {
      in.rect.x -= step;
    }
  }
  return in;
}

// A bar dragged to x 1730 on a 1920 screen would end at 1926, so it goes back to 1724 and touches
// the right. Top and bottom are clamped too but never count as an edge.
Rect ClampDockDrag(const Rect& wanted, int screenWidth, int screenHeight, DockEdge* edge) {
  int left = wanted.x, top = wanted.y, right = Right(wanted), bottom = Bottom(wanted);
  const int height = wanted.height;
  DockEdge touched = DockEdge::None;
  if (left < 1) {
    left = 0;
    right = kDockWidth;
    touched = DockEdge::Left;
  }
  if (top < 1) {
    top = 0;
    bottom = height;
  }
  if (right >= screenWidth) {
    right = screenWidth;
    left = screenWidth - kDockWidth;
    touched = DockEdge::Right;
  }
  if (bottom >= screenHeight) {
    bottom = screenHeight;
    top = screenHeight - height;
  }
  if (edge) *edge = touched;
  return FromEdges(left, top, right, bottom);
}

}  // namespace recordwindow
