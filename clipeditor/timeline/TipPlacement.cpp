/*
 * Works out a tip's rectangle from plain numbers: both placements share one horizontal rule and
 * set the vertical edges themselves. The comparisons are strict, so a tip that just reaches the
 * parent's edge still fits.
 */
#include "TipPlacement.h"

namespace clipeditor {

namespace {

// With the anchor at 550, a width of 100 and the parent's right at 600, 650 passes the edge and
// the tip spans 450 to 550.
TipPlacement Horizontal(int anchorX, int width, int parentRight) {
  TipPlacement p;
  p.rightAligned = anchorX + width > parentRight;
  p.rect.left = p.rightAligned ? anchorX - width : anchorX;
  p.rect.right = p.rect.left + width;
  return p;
}

}  // namespace

TipPlacement PlaceTextTip(int anchorX, int anchorY, int width, int height, int parentRight, int parentBottom) {
  TipPlacement p = Horizontal(anchorX, width, parentRight);
  p.rect.top = anchorY + height > parentBottom ? anchorY - height : anchorY;
  p.rect.bottom = p.rect.top + height;
  return p;
}

TipPlacement PlacePictureTip(int anchorX, int anchorY, int width, int height, int parentRight) {
  TipPlacement p = Horizontal(anchorX, width, parentRight);
  p.rect.top = anchorY - height;
  p.rect.bottom = anchorY;
  return p;
}

int RulerTipBackground(const std::wstring& text) {
  switch (text.size()) {
    case 8: return 1;
    case 11: return 2;
    default: return 0;
  }
}

}  // namespace clipeditor
