// The shaper on real libx264 headers at the sizes stations stream: 34 bytes every time, and
// every frame decodes both ways a console takes the stream — with the 34 bytes in front of it,
// and with them cut off under the header of a libx264 the console opens itself (the way a
// Windows console records).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "teacherlink/ParameterSets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace teacherlink {
namespace {

using Bytes = std::vector<std::uint8_t>;

// FFmpeg's free functions take the address of the pointer and null it; here that is the deleter's
// own copy, which unique_ptr no longer needs.
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

constexpr int kFps = 5;

struct Size {
  int width;
  int height;
  AVRational sar;
};

// libx264 with the stream's settings; `consoleSide` adds the has-B-frames hint a console sets.
Codec OpenX264(const Size& s, bool consoleSide) {
  // Null when this FFmpeg has no libx264; Encode then returns no frames and the test's count check
  // stops the case.
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return nullptr;
  Codec c(avcodec_alloc_context3(codec));
  c->width = s.width;
  c->height = s.height;
  c->sample_aspect_ratio = s.sar;
  c->time_base = AVRational{1, kFps};
  c->framerate = AVRational{kFps, 1};
  c->gop_size = kFps;
  c->keyint_min = kFps;
  c->max_b_frames = 2;
  if (consoleSide) c->has_b_frames = 1;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->rc_min_rate = 200000;
  c->rc_max_rate = 2000000;
  c->rc_buffer_size = 2000000;
  c->bit_rate = 600000;
  // Puts SPS and PPS into extradata instead of before the key frames, so the encoded frames depend
  // on the sets the test supplies.
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "preset", "ultrafast", 0);
  av_dict_set(&opts, "tune", "zerolatency", 0);
  // avcodec_open2 leaves the options it did not consume in the dictionary, so it is freed whether
  // or not the open succeeded.
  const int opened = avcodec_open2(c.get(), codec, &opts);
  av_dict_free(&opts);
  // The explicit move is needed because the conditional builds a new Codec, and unique_ptr cannot
  // be copied.
  return opened < 0 ? nullptr : std::move(c);
}

// A moving gradient, so frames differ and B-frames are really used.
void Paint(AVFrame* f, int index) {
  // Rows are reached through linesize, which may be larger than the width because of alignment.
  // Values wrap at 256: x 200, y 60, index 1 gives 267, stored as 11.
  for (int y = 0; y < f->height; ++y) {
    std::uint8_t* row = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
    for (int x = 0; x < f->width; ++x) row[x] = static_cast<std::uint8_t>(x + y + 7 * index);
  }
  // The two chroma planes have half the width and height in 4:2:0, so a 16x16 picture has 8x8
  // samples in each.
  for (int plane = 1; plane < 3; ++plane) {
    for (int y = 0; y < f->height / 2; ++y) {
      std::uint8_t* row = f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane];
      for (int x = 0; x < f->width / 2; ++x) row[x] = static_cast<std::uint8_t>(128 + (x ^ index));
    }
  }
}

struct Encoded {
  Bytes extradata;
  std::vector<Bytes> frames;
};

// On failure this returns whatever was gathered so far, without an error code; the caller must
// compare the number of frames with `count`.
Encoded Encode(const Size& s, int count) {
  Encoded out;
  Codec c = OpenX264(s, false);
  if (!c) return out;
  out.extradata.assign(c->extradata, c->extradata + c->extradata_size);
  Frame f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = s.width;
  f->height = s.height;
  if (av_frame_get_buffer(f.get(), 0) < 0) return out;
  Packet p(av_packet_alloc());
  auto drain = [&] {
    // A nonzero result ends the loop both when the encoder wants more input and when it is fully
    // flushed.
    while (avcodec_receive_packet(c.get(), p.get()) == 0) {
      out.frames.emplace_back(p->data, p->data + p->size);
      av_packet_unref(p.get());
    }
  };
  for (int i = 0; i < count; ++i) {
    // The encoder may still hold a reference to the last picture; this gives the frame a buffer of
    // its own before Paint overwrites it.
    if (av_frame_make_writable(f.get()) < 0) return out;
    Paint(f.get(), i);
    f->pts = i;
    if (avcodec_send_frame(c.get(), f.get()) < 0) return out;
    drain();
  }
  // A null frame starts the flush. Without it, pictures held back for B-frame reordering would be
  // missing from the result.
  avcodec_send_frame(c.get(), nullptr);
  drain();
  return out;
}

// sizeRight stays true when nothing decodes, so it means something only together with the picture
// count.
struct Decoded {
  int pictures = 0;
  int errors = 0;
  bool sizeRight = true;
};

Decoded Decode(const Size& s, const Bytes& header, const std::vector<Bytes>& packets) {
  Decoded d;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  Codec c(avcodec_alloc_context3(codec));
  if (!header.empty()) {
    // The codec context frees extradata itself, so it must come from FFmpeg's allocator; the
    // zeroed padding is there because the bit readers may read past the end.
    c->extradata = static_cast<std::uint8_t*>(av_mallocz(header.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(header.begin(), header.end(), c->extradata);
    c->extradata_size = static_cast<int>(header.size());
  }
  if (avcodec_open2(c.get(), codec, nullptr) < 0) {
    d.errors = 1;
    return d;
  }
  Frame f(av_frame_alloc());
  Packet p(av_packet_alloc());
  auto drain = [&] {
    while (avcodec_receive_frame(c.get(), f.get()) == 0) {
      ++d.pictures;
      // A damaged picture can still be delivered after concealment, so the picture count alone
      // would not show it.
      if (f->decode_error_flags != 0) ++d.errors;
      if (f->width != s.width || f->height != s.height) d.sizeRight = false;
      av_frame_unref(f.get());
    }
  };
  for (const Bytes& data : packets) {
    if (av_new_packet(p.get(), static_cast<int>(data.size())) < 0) return d;
    std::copy(data.begin(), data.end(), p->data);
    if (avcodec_send_packet(c.get(), p.get()) < 0) ++d.errors;
    av_packet_unref(p.get());
    drain();
  }
  avcodec_send_packet(c.get(), nullptr);
  drain();
  return d;
}

TEST(ParameterSetsX264, EveryStreamSizeGetsThirtyFourBytesThatDecode) {
  // Widths and heights that are not multiples of 16 need cropping in the SPS: 1366 is coded as 86
  // macroblocks, 1376 pixels, and 1080 as 1088 lines. The size check after decoding shows that the
  // cropping survives the shaping.
  const Size sizes[] = {
      {16, 16, {0, 1}},      {320, 240, {1, 1}},    {1366, 768, {0, 1}},
      {1920, 1080, {1, 1}},  {3840, 2160, {0, 1}},  {8192, 4320, {1, 1}},
  };
  constexpr int kFrames = 8;  // two key frames at 5 a second, B-frames between
  for (const Size& s : sizes) {
    const std::string name = std::to_string(s.width) + "x" + std::to_string(s.height);
    const Encoded encoded = Encode(s, kFrames);
    ASSERT_EQ(encoded.frames.size(), static_cast<std::size_t>(kFrames)) << name;
    std::string why;
    const auto shaped = ShapeParameterSets(encoded.extradata.data(), encoded.extradata.size(), &why);
    ASSERT_TRUE(shaped) << name << ": " << why;
    ASSERT_EQ(shaped->size(), kParameterSetsSize) << name;

    // The packet bodies as they go on the wire: the 34 bytes, then the frame.
    std::vector<Bytes> bodies;
    for (const Bytes& frame : encoded.frames) {
      Bytes body = *shaped;
      body.insert(body.end(), frame.begin(), frame.end());
      bodies.push_back(std::move(body));
    }
    // With an empty header the decoder can learn the size and coding settings only from the 34
    // bytes in each body.
    const Decoded inBand = Decode(s, {}, bodies);
    EXPECT_EQ(inBand.pictures, kFrames) << name << " with the 34 bytes in front";
    EXPECT_EQ(inBand.errors, 0) << name;
    EXPECT_TRUE(inBand.sizeRight) << name;

    // A Windows console: 34 bytes cut off, the rest under its own encoder's header.
    Codec console = OpenX264(s, true);
    ASSERT_TRUE(console) << name;
    const Bytes consoleHeader(console->extradata, console->extradata + console->extradata_size);
    std::vector<Bytes> cut;
    for (const Bytes& body : bodies) cut.emplace_back(body.begin() + kParameterSetsSize, body.end());
    EXPECT_EQ(cut.front(), encoded.frames.front()) << name << ": a frame byte among the 34";
    // The frames come from the other encoder, so this passes only if the console's own SPS and PPS
    // describe them well enough to decode.
    const Decoded windows = Decode(s, consoleHeader, cut);
    EXPECT_EQ(windows.pictures, kFrames) << name << " under the console's header";
    EXPECT_EQ(windows.errors, 0) << name;
    EXPECT_TRUE(windows.sizeRight) << name;
  }
}

}  // namespace
}  // namespace teacherlink
