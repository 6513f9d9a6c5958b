// The size of a slide's thumbnail in a box: the slide exporter's and the show add-in's rule.
#pragma once

namespace office {

struct PictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const PictureSize&) const = default;
};

// The largest whole multiple of the slide's reduced ratio that fits the box (720×540 in 640×480
// → 640×480). When that ratio does not fit even once (the office's 793×595), the largest size
// of the slide's ratio in the box instead (639×480), never 0×0.
PictureSize FitThumbnailSize(int width, int height, int boxWidth, int boxHeight);

}  // namespace office
