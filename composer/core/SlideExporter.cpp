/*
 * Computes a thumbnail size that keeps the slide's exact aspect ratio in whole pixels.
 */
#include "SlideExporter.h"

#include <algorithm>
#include <numeric>

namespace composer {

void FitThumbnailSize(int width, int height, int boxWidth, int boxHeight, int* outWidth,
                      int* outHeight) {
  const int g = std::gcd(width, height);
  const int w = g ? width / g : width;
  const int h = g ? height / g : height;
  // 1280 x 720 reduces to 16 x 9; in a box of 200 x 150, k is min(12, 16) = 12, giving 192 x 108.
  const int k = w > 0 && h > 0 ? std::min(boxWidth / w, boxHeight / h) : 0;
  *outWidth = k * w;
  *outHeight = k * h;
}

}  // namespace composer
