// What the media tests read from a decoded file.
#include "MediaFixture.h"

#include <gtest/gtest.h>

namespace mediafixture {
namespace {

TEST(ToneOnsets, EachSampleHasItsPiecesTime) {
  // 1000 samples a second; a 40-sample tone half way through each of two pieces, the second
  // starting a second after the first ends (as a cut copied from key frames may leave it).
  Decoded d;
  d.sampleRate = 1000;
  d.sound.assign(2000, 0.0f);
  for (size_t n = 500; n < 540; ++n) d.sound[n] = d.sound[1000 + n] = 0.5f;
  d.soundPieces = {{0, 0.0}, {1000, 2.0}};
  const std::vector<double> onsets = ToneOnsets(d);
  ASSERT_EQ(onsets.size(), 2u);
  EXPECT_DOUBLE_EQ(onsets[0], 0.5);
  EXPECT_DOUBLE_EQ(onsets[1], 2.5);
}

}  // namespace
}  // namespace mediafixture
