// The audio monitor on SDL's "disk" driver, which plays into a file at the real rate.
#include "CWaveOut.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

class WaveOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    played_ = dir + "/waveout-played.raw";
    std::filesystem::remove(played_);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", played_.c_str(), 1);
  }
  std::string played_;
};

// One converted microphone frame: about 21 ms at 44100 Hz stereo 16-bit.
const std::vector<uint8_t> kFrame(940 * 4, 0x11);

TEST_F(WaveOutTest, WritesNeverWaitAndKeepAtMostFourFramesQueued) {
  CWaveOut out(384000, 4);
  ASSERT_EQ(0, out.Open(44100, 16, 2));
  const auto start = steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    out.Write(kFrame.data(), int(kFrame.size()));
    EXPECT_LE(out.QueuedBytes(), 4 * kFrame.size());
  }
  // Fifty frames are a second of sound; writing them took no playing time.
  EXPECT_LT(steady_clock::now() - start, milliseconds(200));
  EXPECT_GT(out.DroppedBlocks(), 40);
  out.WaitDone();
  EXPECT_EQ(0u, out.QueuedBytes());
  out.Close();
  EXPECT_GT(std::filesystem::file_size(played_), 0u);
}

TEST_F(WaveOutTest, AWriteLargerThanABlockIsSplit) {
  CWaveOut out(1000, 4);
  ASSERT_EQ(0, out.Open(44100, 16, 2));
  const std::vector<uint8_t> big(3500, 0x22);  // four blocks: 1000, 1000, 1000, 500
  out.Write(big.data(), int(big.size()));
  EXPECT_LE(out.QueuedBytes(), big.size());
  EXPECT_EQ(0, out.DroppedBlocks());
  out.WaitDone();
  out.Close();
}

TEST_F(WaveOutTest, OpenFailsWithoutAnOutputDevice) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  CWaveOut out(384000, 4);
  EXPECT_EQ(-1, out.Open(44100, 16, 2));
  out.Write(kFrame.data(), int(kFrame.size()));  // harmless on a closed monitor
  out.WaitDone();
  EXPECT_EQ(-1, CWaveOut(10, 1).Open(0, 16, 2));
}

}  // namespace
