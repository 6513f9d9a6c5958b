/*
 * Computes the window's rectangle from the screen, and the panes from the client area, in whole
 * pixels and with no state kept between calls.
 */
#include "RecordWindowGeometry.h"

#include <algorithm>

namespace recordwindow {

namespace {
constexpr int kPaneMargin = 8;
constexpr int kReservedHeight = 206;  // caption 50, tool row, device row, level bar, margins
}  // namespace

Rect RecordWindowRect(int recordModel, int screenWidth, int screenHeight) {
  Rect r;
  if (recordModel == 0) {
    r.width = static_cast<int>(static_cast<float>(screenWidth) * 7.0f / 8.0f);
    // A screen 1920 wide gives a width of 1680, panes of (1680 − 24) / 2 = 828 by 621, and a
    // height of 621 + 206 = 827.
    r.height = (r.width - 16 - 8) / 2 * 3 / 4 + 190 + 16;
  } else {
    r.width = 904;
    r.height = 705;
  }
  r.x = (screenWidth - r.width) / 2;
  r.y = (screenHeight - r.height) / 2;
  return r;
}

PaneSize FitPreviewSize(int freeWidth, int freeHeight) {
  // Counting in whole 4 × 3 steps keeps the ratio exact: 836 × 621 allows min(209, 207) = 207
  // steps, so 828 × 621. A negative free height gives an empty pane.
  const int k = std::max(0, std::min(freeWidth / 4, freeHeight / 3));
  return {4 * k, 3 * k};
}

PanePlacement PlacePanes(int recordModel, int clientWidth, int clientHeight) {
  PanePlacement p;
  const int freeHeight = clientHeight - kReservedHeight;
  const int freeWidth = recordModel == 0 ? (clientWidth - kPaneMargin) / 2 : clientWidth;
  p.pane = FitPreviewSize(freeWidth, freeHeight);
  const int w = p.pane.width, h = p.pane.height;
  switch (recordModel) {
    case 0:
      p.camera = {kPaneMargin, kPaneMargin, w, h};
      // In a client 1680 wide with panes of 828, the camera covers 8 to 836 and the screen 844 to
      // 1672, which leaves 8 pixels at every side and between them.
      p.screen = {clientWidth / 2 + 4, kPaneMargin, w, h};
      p.cameraVisible = p.screenVisible = true;
      break;
    case 2:
      p.screen = {(clientWidth - w) / 2, kPaneMargin, w, h};
      p.screenVisible = true;
      break;
    default:
      p.camera = {(clientWidth - w) / 2, kPaneMargin, w, h};
      p.cameraVisible = true;
      break;
  }
  return p;
}

}  // namespace recordwindow
