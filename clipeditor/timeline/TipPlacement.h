// Where the main window's tip goes beside its anchor, and which background the ruler's time tip
// takes: pure, so the placement is tested without a screen.
#pragma once

#include <string>

#include "TimeLineLayout.h"

namespace clipeditor {

struct TipPlacement {
  TlRect rect;
  bool rightAligned = false;  // placed left of the anchor, the text against it
};

// A text tip of `width` x `height` at the anchor: right of it and below, or left of it when it
// would pass the parent's right edge, above when it would pass the bottom.
TipPlacement PlaceTextTip(int anchorX, int anchorY, int width, int height, int parentRight, int parentBottom);
// A picture always stands above the anchor; horizontally as a text.
TipPlacement PlacePictureTip(int anchorX, int anchorY, int width, int height, int parentRight);

// The ruler tip's background: 1 for "HH:MM:SS" (52 px), 2 for "HH:MM:SS:FF" (66 px), 0 for
// another text, which changes neither text nor background.
int RulerTipBackground(const std::wstring& text);

}  // namespace clipeditor
