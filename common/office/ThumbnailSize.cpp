/*
 * Picks a thumbnail size by whole multiples of the reduced ratio first, and by scaling to the
 * limiting side when no multiple fits.
 */
#include "office/ThumbnailSize.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace office {

PictureSize FitThumbnailSize(int width, int height, int boxWidth, int boxHeight) {
  // The gcd of 0 and 0 is 0, hence the guards against dividing by it.
  const int divisor = std::gcd(width, height);
  const int ratioWidth = divisor ? width / divisor : width;
  const int ratioHeight = divisor ? height / divisor : height;
  if (ratioWidth > 0 && ratioHeight > 0) {
    // 720×540 reduces to 4:3, and min(640/4, 480/3) = 160 gives 640×480.
    const int multiple = std::min(boxWidth / ratioWidth, boxHeight / ratioHeight);
    if (multiple > 0) return {multiple * ratioWidth, multiple * ratioHeight};
  }
  if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return {1, 1};
  // Cross-multiplied in 64 bits, so the side that limits is exact and the other truncates.
  const std::int64_t w = width, h = height;
  // For 793×595 in 640×480, 380800 exceeds 380640, so the height limits and the width becomes
  // 380640/595 = 639.
  if (boxWidth * h <= boxHeight * w) {
    return {boxWidth, std::max(1, static_cast<int>(h * boxWidth / w))};
  }
  return {std::max(1, static_cast<int>(w * boxHeight / h)), boxHeight};
}

}  // namespace office
