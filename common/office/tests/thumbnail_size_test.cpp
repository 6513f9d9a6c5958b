#include <gtest/gtest.h>

#include "office/ThumbnailSize.h"

namespace office {
namespace {

TEST(FitThumbnailSize, WholeMultiplesOfTheRatioElseTheLargestOfTheRatioInTheBox) {
  const struct {
    int width, height, boxWidth, boxHeight;
    PictureSize expected;
  } cases[] = {
      {720, 540, 640, 480, {640, 480}},
      {960, 540, 640, 480, {640, 360}},
      {720, 540, 200, 150, {200, 150}},
      {960, 540, 200, 150, {192, 108}},
      // The office's own page sizes reduce to no ratio that fits: the box decides.
      {793, 595, 640, 480, {639, 480}},
      {793, 595, 200, 150, {199, 150}},
      {793, 446, 640, 480, {640, 359}},
      {793, 446, 200, 150, {200, 112}},
      // Never 0×0, whatever comes in.
      {0, 0, 640, 480, {1, 1}},
      {720, 540, 0, 480, {1, 1}},
      {10000, 1, 640, 480, {640, 1}},
  };
  for (const auto& c : cases) {
    const PictureSize size = FitThumbnailSize(c.width, c.height, c.boxWidth, c.boxHeight);
    EXPECT_EQ(size, c.expected) << c.width << "x" << c.height << " in " << c.boxWidth << "x"
                                << c.boxHeight << " gave " << size.width << "x" << size.height;
  }
}

}  // namespace
}  // namespace office
