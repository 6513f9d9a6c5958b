// Pure parts of the recorder: format names, sizes, preview rectangles, levels, the clock, when
// a capture input counts as failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "AudioLevel.h"
#include "CAVRecorder.h"
#include "CaptureDevices.h"
#include "CaptureFailure.h"
#include "MicrophoneMonitor.h"
#include "media/RecordClock.h"
#include "media/RecorderFilter.h"
#include "VideoPreview.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr uint32_t Fcc(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) | (uint32_t(uint8_t(t[1])) << 8) | (uint32_t(uint8_t(t[2])) << 16) |
         (uint32_t(uint8_t(t[3])) << 24);
}

TEST(PixelFormatTest, WindowsCodesAndBitCounts) {
  const struct {
    uint32_t compression;
    int bits;
    const char* name;
  } cases[] = {
      {Fcc("YUY2"), 16, "yuyv422"}, {Fcc("MJPG"), 24, "none"},   {Fcc("H264"), 24, "none"},
      {0, 32, "bgr0"},              {0, 24, "bgr24"},            {0, 12, "none"},
      {3, 12, "rgb565le"},          {3, 16, "rgb555le"},         {Fcc("I420"), 12, "yuv420p"},
      {Fcc("NV12"), 12, "nv12"},    {Fcc("HDYC"), 16, "uyvy422"}, {Fcc("Y8  "), 8, "gray"},
      {Fcc("0BGR"), 48, "bgr48be"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, PixelFormatName(c.compression, c.bits)) << c.name;
  EXPECT_EQ("yuva444p", RawPixelFormatName(uint32_t('Y') | uint32_t('4') << 8 | 8u << 24));
  EXPECT_EQ("none", RawPixelFormatName(0));
}

TEST(PixelFormatTest, V4l2Codes) {
  const struct {
    const char* code;
    const char* name;
  } cases[] = {{"YUYV", "yuyv422"}, {"YU12", "yuv420p"}, {"NV12", "nv12"}, {"RGB3", "rgb24"},
               {"BGR3", "bgr24"},   {"UYVY", "uyvy422"}, {"GREY", "gray"}, {"MJPG", "none"},
               {"H264", "none"}};
  for (const auto& c : cases) {
    char code[5] = {c.code[0], c.code[1], c.code[2], c.code[3], 0};
    EXPECT_EQ(c.name, V4l2PixelFormatName(Fcc(*reinterpret_cast<const char(*)[5]>(code)))) << c.code;
  }
}

TEST(DeviceInfoTest, BestIsTheFirstKnownFormatAndRepeatsAreListedOnce) {
  DeviceInfo onlyCompressed;
  onlyCompressed.AddParam(1280, 720, 333333, "none");
  EXPECT_EQ(0, onlyCompressed.best.width);
  EXPECT_TRUE(onlyCompressed.best.pixelFormat.empty());

  DeviceInfo camera;
  camera.AddParam(1280, 720, 333333, "none");
  camera.AddParam(640, 480, 333333, "yuyv422");
  camera.AddParam(1280, 720, 333333, "yuyv422");
  camera.AddParam(640, 480, 333333, "yuyv422");
  EXPECT_EQ(3u, camera.params.size());
  EXPECT_EQ((DeviceParam{640, 480, 333333, "yuyv422"}), camera.best);
}

TEST(OutputSizeTest, FittedToTheInputAndEven) {
  const struct {
    int w, h, iw, ih, width, height;
  } cases[] = {
      {640, 480, 1280, 720, 640, 360}, {640, 480, 640, 480, 640, 480},
      {640, 480, 720, 1280, 270, 480}, {640, 480, 1366, 768, 640, 358},  // 359 made even
      {640, 480, 0, 0, 640, 480},      {641, 481, 0, 0, 640, 480},
      {640, 480, 1920, 1080, 640, 360},
  };
  for (const auto& c : cases) {
    int width = 0, height = 0;
    FitOutputSize(c.w, c.h, c.iw, c.ih, &width, &height);
    EXPECT_EQ(c.width, width) << c.iw << "x" << c.ih;
    EXPECT_EQ(c.height, height) << c.iw << "x" << c.ih;
  }
}

TEST(PreviewRectTest, LetterAndPillarBoxes) {
  using recording::FitPreview;
  using recording::PreviewRect;
  EXPECT_EQ((PreviewRect{0, 60, 640, 360}), FitPreview(640, 480, 1280, 720));  // bars above and below
  EXPECT_EQ((PreviewRect{80, 0, 480, 480}), FitPreview(640, 480, 500, 500));   // equal side bars
  EXPECT_EQ((PreviewRect{0, 0, 640, 480}), FitPreview(640, 480, 320, 240));
  EXPECT_EQ((PreviewRect{}), FitPreview(640, 480, 0, 0));
  EXPECT_EQ((PreviewRect{}), FitPreview(0, 480, 640, 480));
}

TEST(MonitorTest, AppliesInTheTeacherStationChoicesOnly) {
  using recording::MonitorApplies;
  using recording::StreamMonitorApplies;
  EXPECT_TRUE(MonitorApplies(1, 0, 2));
  EXPECT_TRUE(MonitorApplies(0, 1, 0));
  EXPECT_FALSE(MonitorApplies(0, 1, 2));
  EXPECT_FALSE(MonitorApplies(0, 0, 0));
  // The teacher-stream recorder has the microphone in the screen-only mode only.
  EXPECT_TRUE(StreamMonitorApplies(1, 2));
  EXPECT_FALSE(StreamMonitorApplies(1, 0));
  EXPECT_FALSE(StreamMonitorApplies(0, 2));
}

AVFrame* SoundFrame(AVSampleFormat format, int channels, int samples) {
  AVFrame* f = av_frame_alloc();
  f->format = format;
  f->nb_samples = samples;
  av_channel_layout_default(&f->ch_layout, channels);
  av_frame_get_buffer(f, 0);
  for (int c = 0; c < AV_NUM_DATA_POINTERS && f->data[c]; ++c) {
    std::fill(f->data[c], f->data[c] + f->linesize[c], 0);
  }
  return f;
}

TEST(PeakLevelTest, EverySampleFormatScalesToTheSameRange) {
  // Half of full scale, on the last sample of the last channel (a negative one for the signed).
  {
    AVFrame* f = SoundFrame(AV_SAMPLE_FMT_S16, 2, 100);
    reinterpret_cast<int16_t*>(f->data[0])[199] = -16384;
    EXPECT_EQ(16384, recording::PeakLevel(f));
    av_frame_free(&f);
  }
  {
    AVFrame* f = SoundFrame(AV_SAMPLE_FMT_FLTP, 2, 100);
    reinterpret_cast<float*>(f->data[1])[99] = -0.5f;
    EXPECT_EQ(16384, recording::PeakLevel(f));
    av_frame_free(&f);
  }
  {
    AVFrame* f = SoundFrame(AV_SAMPLE_FMT_S32, 1, 10);
    reinterpret_cast<int32_t*>(f->data[0])[9] = 1 << 30;
    EXPECT_EQ(16384, recording::PeakLevel(f));
    av_frame_free(&f);
  }
  {
    AVFrame* f = SoundFrame(AV_SAMPLE_FMT_FLT, 1, 10);
    reinterpret_cast<float*>(f->data[0])[3] = 4.0f;  // clipped
    EXPECT_EQ(32767, recording::PeakLevel(f));
    av_frame_free(&f);
  }
  {
    // Both sides of silence in one frame: the farther one counts, wherever it lies.
    AVFrame* f = SoundFrame(AV_SAMPLE_FMT_S16, 1, 10);
    reinterpret_cast<int16_t*>(f->data[0])[2] = -8192;
    reinterpret_cast<int16_t*>(f->data[0])[5] = 16384;
    EXPECT_EQ(16384, recording::PeakLevel(f));
    av_frame_free(&f);
  }
  {
    AVFrame* f = SoundFrame(AV_SAMPLE_FMT_U8, 1, 10);
    std::fill(f->data[0], f->data[0] + 10, 128);  // silence
    f->data[0][1] = 64;   // half of full scale below
    f->data[0][7] = 160;  // a quarter above
    EXPECT_EQ(16384, recording::PeakLevel(f));
    std::fill(f->data[0], f->data[0] + 10, 128);
    EXPECT_EQ(0, recording::PeakLevel(f));
    av_frame_free(&f);
  }
  EXPECT_EQ(0, recording::PeakLevel(nullptr));
}

// Pictures at 25 a second into a graph for a 25 fps encoder: every picture fed comes out,
// the last one included once the input is closed at its end.
TEST(RecorderFilterTest, ClosingAtTheLastPicturesEndKeepsIt) {
  AVCodecContext* decoder = avcodec_alloc_context3(nullptr);
  AVCodecContext* encoder = avcodec_alloc_context3(nullptr);
  decoder->codec_type = AVMEDIA_TYPE_VIDEO;
  decoder->width = encoder->width = 64;
  decoder->height = encoder->height = 48;
  decoder->pix_fmt = encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  decoder->time_base = AVRational{1, 1000};
  encoder->time_base = AVRational{1, 25};
  recording::RecorderFilter filter;
  ASSERT_EQ(0, recording::InitFilter(&filter, decoder, encoder));
  AVFrame* picture = av_frame_alloc();
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = 64;
  picture->height = 48;
  ASSERT_EQ(0, av_frame_get_buffer(picture, 0));
  std::vector<int64_t> out;
  const auto take = [&](AVFrame* f) { out.push_back(f->pts); };
  for (int i = 0; i < 10; ++i) {
    picture->pts = i * 40;
    ASSERT_EQ(0, recording::FeedFilter(&filter, picture));
    recording::DrainFilter(&filter, encoder, take);
  }
  ASSERT_EQ(0, recording::CloseFilter(&filter, 9 * 40 + 40));
  recording::DrainFilter(&filter, encoder, take);
  EXPECT_EQ((std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), out);
  av_frame_free(&picture);
  avcodec_free_context(&decoder);
  avcodec_free_context(&encoder);
}

// A 32-bit picture whose red grows to the right, blue downwards and green with `shift`.
AVFrame* ScreenPicture(AVPixelFormat format, int width, int height, int shift) {
  AVFrame* f = av_frame_alloc();
  f->format = format;
  f->width = width;
  f->height = height;
  EXPECT_EQ(0, av_frame_get_buffer(f, 0));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = f->data[0] + y * f->linesize[0];
    for (int x = 0; x < width; ++x) {
      row[4 * x + 0] = uint8_t(y * 255 / height);            // B
      row[4 * x + 1] = uint8_t(std::min(255, (x + y) * 2 + shift));  // G
      row[4 * x + 2] = uint8_t(x * 255 / width);             // R
      row[4 * x + 3] = 255;
    }
  }
  return f;
}

// `in` in `format` at `width` × `height` by the scaler, area-averaged when smaller.
AVFrame* Scaled(const AVFrame* in, AVPixelFormat format, int width, int height) {
  AVFrame* out = av_frame_alloc();
  out->format = format;
  out->width = width;
  out->height = height;
  EXPECT_EQ(0, av_frame_get_buffer(out, 0));
  SwsContext* sws = sws_getContext(in->width, in->height, AVPixelFormat(in->format), width, height, format,
                                   SWS_AREA, nullptr, nullptr, nullptr);
  sws_scale(sws, in->data, in->linesize, 0, in->height, out->data, out->linesize);
  sws_freeContext(sws);
  return out;
}

std::vector<std::vector<uint8_t>> Planes(const AVFrame* f) {
  std::vector<std::vector<uint8_t>> planes(3);
  for (int p = 0; p < 3; ++p) {
    const int w = p ? f->width / 2 : f->width, h = p ? f->height / 2 : f->height;
    for (int y = 0; y < h; ++y) planes[p].insert(planes[p].end(), f->data[p] + y * f->linesize[p], f->data[p] + y * f->linesize[p] + w);
  }
  return planes;
}

int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int largest = a.size() == b.size() ? 0 : 255;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

// Captured pictures into a 4:2:0 encoder, in the formats screens and cameras give, at the
// encoder's size and twice it: each leaves at the encoder's format and size with its own pixels
// (though the converted picture is reused), close to what the graph's scaler would make. Full
// range JPEG pictures take the graph's way.
TEST(RecorderFilterTest, CapturedPicturesReachTheEncodersFormatAndSize) {
  const struct {
    AVPixelFormat format;
    int width, height;  // the capture's; the encoder's is 64 × 48
  } cases[] = {{AV_PIX_FMT_BGR0, 64, 48},    {AV_PIX_FMT_BGRA, 64, 48},    {AV_PIX_FMT_BGR0, 128, 96},
               {AV_PIX_FMT_YUV420P, 128, 96}, {AV_PIX_FMT_YUYV422, 64, 48}, {AV_PIX_FMT_YUYV422, 128, 96},
               {AV_PIX_FMT_UYVY422, 64, 48}, {AV_PIX_FMT_NV12, 128, 96},    {AV_PIX_FMT_YUV422P, 64, 48},
               {AV_PIX_FMT_YUVJ422P, 128, 96}};
  constexpr int kWidth = 64, kHeight = 48;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " at " + std::to_string(c.width));
    AVCodecContext* decoder = avcodec_alloc_context3(nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(nullptr);
    decoder->codec_type = AVMEDIA_TYPE_VIDEO;
    decoder->width = c.width;
    decoder->height = c.height;
    decoder->pix_fmt = c.format;
    encoder->width = kWidth;
    encoder->height = kHeight;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    decoder->time_base = AVRational{1, 1000};
    encoder->time_base = AVRational{1, 5};
    recording::RecorderFilter filter;
    ASSERT_EQ(0, recording::InitFilter(&filter, decoder, encoder));
    std::vector<std::vector<std::vector<uint8_t>>> encoded;
    std::vector<int64_t> pts;
    const auto take = [&](AVFrame* f) {
      EXPECT_EQ(f->format, AV_PIX_FMT_YUV420P);
      EXPECT_EQ(f->width, kWidth);
      EXPECT_EQ(f->height, kHeight);
      encoded.push_back(Planes(f));
      pts.push_back(f->pts);
    };
    std::vector<std::vector<std::vector<uint8_t>>> expected;
    for (int i = 0; i < 3; ++i) {
      AVFrame* screen = ScreenPicture(AV_PIX_FMT_BGR0, c.width, c.height, i * 40);
      AVFrame* picture = c.format == AV_PIX_FMT_BGR0 ? screen : Scaled(screen, c.format, c.width, c.height);
      AVFrame* reference = Scaled(picture, AV_PIX_FMT_YUV420P, kWidth, kHeight);
      expected.push_back(Planes(reference));
      picture->pts = i * 200;
      ASSERT_EQ(0, recording::FeedFilter(&filter, picture));
      EXPECT_EQ(0, recording::DrainFilter(&filter, encoder, take));
      av_frame_free(&reference);
      if (picture != screen) av_frame_free(&picture);
      av_frame_free(&screen);
    }
    ASSERT_EQ(0, recording::CloseFilter(&filter, 3 * 200));
    EXPECT_EQ(0, recording::DrainFilter(&filter, encoder, take));
    EXPECT_EQ((std::vector<int64_t>{0, 1, 2}), pts);
    ASSERT_EQ(encoded.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_LE(LargestDifference(encoded[i][0], expected[i][0]), 2) << "luma of picture " << i;
      EXPECT_LE(LargestDifference(encoded[i][1], expected[i][1]), 4) << "blue difference of picture " << i;
      EXPECT_LE(LargestDifference(encoded[i][2], expected[i][2]), 4) << "red difference of picture " << i;
    }
    avcodec_free_context(&decoder);
    avcodec_free_context(&encoder);
  }
}

TEST(RecordClockTest, PausesAreCutOutOfBothStreams) {
  const int64_t t0 = 1'000'000'000;
  int64_t now = t0;
  recording::RecordClock clock([&now] { return now; });
  const AVRational ms{1, 1000};
  // Pictures every 40 ms, sound frames of 1024 samples at 48 kHz.
  EXPECT_EQ(0, clock.VideoPts(5000, ms));
  EXPECT_EQ(0, clock.AudioPts(96000, 1024, 48000));
  EXPECT_EQ(1024, clock.AudioPts(97024, 1024, 48000));
  now = t0 + 40'000;
  EXPECT_EQ(40, clock.VideoPts(5040, ms));
  now = t0 + 50'000;
  clock.Pause();
  now = t0 + 2'050'000;  // 2 s
  clock.Resume();
  EXPECT_EQ(2'000'000, clock.PausedUs());
  // The capture clock ran on meanwhile.
  now = t0 + 2'080'000;
  EXPECT_EQ(80, clock.VideoPts(7080, ms));
  // Sound after the pause follows on directly, whatever the device skipped.
  EXPECT_EQ(2048, clock.AudioPts(97024 + 96000 + 500, 1024, 48000));
  now = t0 + 2'100'000;
  EXPECT_EQ(3072, clock.AudioPts(97024 + 96000 + 1524, 1024, 48000));
  now = t0 + 3'100'000;
  EXPECT_EQ(1, clock.DurationSeconds());
  EXPECT_EQ(3'100'000, clock.SinceStartUs()) << "the span counts the pause";
  clock.Reset();
  EXPECT_EQ(0, clock.DurationSeconds());
  EXPECT_EQ(0, clock.SinceStartUs());
  const int64_t t1 = t0 + 4'000'000;
  now = t1;
  EXPECT_EQ(0, clock.VideoPts(9000, ms));
  // Sound that begins 15 ms after the first picture begins 15 ms into the recording.
  now = t1 + 15'000;
  EXPECT_EQ(720, clock.AudioPts(5000, 1024, 48000));
  now = t1 + 40'000;
  EXPECT_EQ(1744, clock.AudioPts(6024, 1024, 48000));
}

// The recording's own time comes from the clock's source alone. During this pause the wall
// clock is set back an hour, and the microphone, whose stamps follow the wall clock, jumps with
// it; the pause that is cut out is still the 2 s that passed, and so are the lengths.
TEST(RecordClockTest, APauseAcrossAWallClockJumpCutsOutThePauseAlone) {
  int64_t steadyUs = 5'000'000;
  recording::RecordClock clock([&steadyUs] { return steadyUs; });
  const AVRational ms{1, 1000};
  const int64_t wallSamples = 1'700'000'000LL * 48000;  // the microphone's stamp at the start
  const int64_t hourSamples = 3600LL * 48000;
  EXPECT_EQ(0, clock.VideoPts(1000, ms));
  EXPECT_EQ(0, clock.AudioPts(wallSamples, 1024, 48000));
  EXPECT_EQ(1024, clock.AudioPts(wallSamples + 1024, 1024, 48000));
  steadyUs += 1'000'000;
  EXPECT_EQ(1000, clock.VideoPts(2000, ms));
  clock.Pause();
  steadyUs += 2'000'000;
  clock.Resume();
  EXPECT_EQ(2'000'000, clock.PausedUs());
  steadyUs += 40'000;
  EXPECT_EQ(1040, clock.VideoPts(4040, ms));  // 3.04 s after the first picture, less the pause
  EXPECT_EQ(2048, clock.AudioPts(wallSamples + 3 * 48000 + 1920 - hourSamples, 1024, 48000));
  EXPECT_EQ(3072, clock.AudioPts(wallSamples + 3 * 48000 + 2944 - hourSamples, 1024, 48000));
  EXPECT_EQ(1, clock.DurationSeconds());
  steadyUs += 1'000'000;
  EXPECT_EQ(2, clock.DurationSeconds());
  clock.Pause();  // a pause still running is not recorded time either
  steadyUs += 5'000'000;
  EXPECT_EQ(2, clock.DurationSeconds());
}

TEST(RecordClockTest, TheDefaultSourceIsTheSteadyClock) {
  const auto steadyUs = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  const int64_t before = steadyUs();
  const int64_t read = recording::RecordClock().NowUs();
  const int64_t after = steadyUs();
  EXPECT_LE(before, read);
  EXPECT_LE(read, after);
}

TEST(RecordClockTest, SoundJitterIsAbsorbedAndOnlyRealHolesStay) {
  recording::RecordClock clock([] { return int64_t{1'000'000'000}; });
  const struct {
    int64_t capture, expected;
  } frames[] = {
      {0, 0},
      {1024 + 300, 1024},              // late by 6 ms: continues
      {2048 - 900, 2048},              // early: never overlaps
      {3072 + 4800 + 1000, 3072 + 5800},  // 120 ms missing from the device: a hole
      {3072 + 5800 + 1024, 3072 + 5800 + 1024},
      {1000, 3072 + 5800 + 2048},      // the device clock jumped back: continues
      {2024, 3072 + 5800 + 3072},
  };
  for (const auto& f : frames) EXPECT_EQ(f.expected, clock.AudioPts(f.capture, 1024, 48000)) << f.capture;
}

// A capture thread gives its input up at its end at once, after reads that all failed for the
// bound, and not while the device merely has nothing yet.
TEST(CaptureFailureTest, EndsAndRunsOfFailuresPastTheBound) {
  using Clock = std::chrono::steady_clock;
  constexpr int kOk = 0, kAgain = AVERROR(EAGAIN), kIo = AVERROR(EIO);
  struct Read {
    int result;
    int atMs;
    bool failed;
  };
  const struct {
    const char* name;
    std::vector<Read> reads;
  } cases[] = {
      {"end of the input", {{kOk, 0, false}, {AVERROR_EOF, 10, true}}},
      {"device gone", {{AVERROR(ENODEV), 0, true}}},
      {"failures up to the bound", {{kIo, 0, false}, {kIo, 1000, false}, {kIo, 1999, false}, {kIo, 2000, true}}},
      {"a packet ends the run",
       {{kIo, 0, false}, {kIo, 1900, false}, {kOk, 1950, false}, {kIo, 2000, false}, {kIo, 3999, false},
        {kIo, 4000, true}}},
      {"nothing yet is no failure", {{kAgain, 0, false}, {kAgain, 60000, false}}},
      {"nothing yet keeps a run going", {{kIo, 0, false}, {kAgain, 1000, false}, {kIo, 2100, true}}},
  };
  for (const auto& c : cases) {
    recording::CaptureFailureWatch watch(std::chrono::milliseconds(2000));
    const Clock::time_point start{};
    for (const Read& r : c.reads) {
      EXPECT_EQ(r.failed, watch.Failed(r.result, start + std::chrono::milliseconds(r.atMs)))
          << c.name << " at " << r.atMs << " ms";
    }
  }
}

}  // namespace
