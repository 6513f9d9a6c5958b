// Where the recording window and its preview panes go, from the record mode and the sizes
// the window is given. Pure functions, so tests check them without a screen.
#pragma once

namespace recordwindow {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// Mode 0 gets 7/8 of the screen's width and the height that fits two 4:3 panes side by side;
// the other modes the layout's 904 × 705. Centred on the screen.
Rect RecordWindowRect(int recordModel, int screenWidth, int screenHeight);

// The largest 4:3 pane within the free area.
struct PaneSize {
  int width = 0, height = 0;
  bool operator==(const PaneSize&) const = default;
};
PaneSize FitPreviewSize(int freeWidth, int freeHeight);

// The panes inside the root's client area (width × height). A pane that is not shown in the
// mode has visible false. The free area leaves 206 pixels for the caption, tool and device rows.
struct PanePlacement {
  Rect camera;
  bool cameraVisible = false;
  Rect screen;
  bool screenVisible = false;
  PaneSize pane;
};
PanePlacement PlacePanes(int recordModel, int clientWidth, int clientHeight);

}  // namespace recordwindow
