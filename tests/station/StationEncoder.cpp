/*
 * Pulls generated pictures from a filter graph, encodes them as H.264 and wraps each packet as a
 * link message. The constructor sets encoder_ only once the encoder has opened, so ok() tells
 * whether the setup worked, and Record needs that to hold. NextMessages takes one picture per
 * call, burns the clock into it if asked, and collects the packets that are ready. ReadTimeCode
 * undoes the burning on a decoded picture, so both must use the same bar sizes.
 */
#include "StationEncoder.h"

#include <chrono>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavutil/opt.h>
}

namespace station {
namespace {

// 24 bars of 12 x 16 pixels, most significant bit first: they survive the encoder's losses.
constexpr int kBits = 24, kBarWidth = 12, kBarHeight = 16;

// Writes the low 24 bits of ms into the luma plane, bit 23 leftmost: the value 5 makes bars 21 and
// 23 white and the others black. The picture must be writable and at least 288 x 16 pixels.
void BurnTimeCode(AVFrame* picture, std::int64_t ms) {
  for (int bit = 0; bit < kBits; ++bit) {
    const bool one = (ms >> (kBits - 1 - bit)) & 1;
    for (int y = 0; y < kBarHeight; ++y)
      for (int x = 0; x < kBarWidth; ++x)
        picture->data[0][y * picture->linesize[0] + bit * kBarWidth + x] = one ? 235 : 16;
  }
}

}  // namespace

std::int64_t ReadTimeCode(const AVFrame* picture) {
  if (picture->width < kBits * kBarWidth || picture->height < kBarHeight) return -1;
  std::int64_t ms = 0;
  for (int bit = 0; bit < kBits; ++bit) {
    int sum = 0;  // the bar's middle, away from its edges
    for (int y = 4; y < kBarHeight - 4; ++y)
      for (int x = 3; x < kBarWidth - 3; ++x) sum += picture->data[0][y * picture->linesize[0] + bit * kBarWidth + x];
    // The average is over 8 rows of 6 pixels, 48 samples, so single pixels changed by the encoder
    // hardly move it.
    const int mean = sum / ((kBarHeight - 8) * (kBarWidth - 6));
    // Means up to 60 read as 0 and from 190 as 1; one bar in between rejects the whole code.
    if (mean > 60 && mean < 190) return -1;  // no bar there
    ms = ms << 1 | (mean >= 190 ? 1 : 0);
  }
  return ms;
}

StationEncoder::StationEncoder(EncoderOptions options) : options_(options) {
  graph_ = avfilter_graph_alloc();
  const std::string source = "testsrc2=size=" + std::to_string(options_.width) + "x" +
                             std::to_string(options_.height) + ":rate=" +
                             std::to_string(options_.fps) + ",format=yuv420p";
  AVFilterInOut* inputs = nullptr;
  AVFilterInOut* outputs = nullptr;
  // The sink is created first, then the parsed chain's open output is linked to it by hand. On
  // failure encoder_ stays null, and the destructor frees the graph.
  if (avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                   nullptr, graph_) < 0 ||
      avfilter_graph_parse2(graph_, source.c_str(), &inputs, &outputs) < 0 || outputs == nullptr ||
      avfilter_link(outputs->filter_ctx, outputs->pad_idx, sink_, 0) < 0 ||
      avfilter_graph_config(graph_, nullptr) < 0) {
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    return;
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);

  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) return;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = options_.width;
  c->height = options_.height;
  c->time_base = AVRational{1, options_.fps};
  c->framerate = AVRational{options_.fps, 1};
  c->gop_size = options_.gop > 0 ? options_.gop : options_.fps;
  c->keyint_min = c->gop_size;
  c->max_b_frames = options_.bFrames;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->sample_aspect_ratio = AVRational{1, 1};
  c->rc_min_rate = 200000;
  c->rc_max_rate = 2000000;
  c->rc_buffer_size = 2000000;
  c->bit_rate = 600000;
  // Puts the parameter sets into extradata, which is copied below and goes out with each packet
  // message.
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "preset", "ultrafast", 0);
  av_dict_set(&opts, "tune", "zerolatency", 0);
  const int opened = avcodec_open2(c, codec, &opts);
  // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
  // not the encoder opened.
  av_dict_free(&opts);
  if (opened < 0) {
    avcodec_free_context(&c);
    return;
  }
  encoder_ = c;
  extradata_.assign(c->extradata, c->extradata + c->extradata_size);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
}

// These free functions accept null pointers, so a half-built encoder can be destroyed too. The
// sink belongs to the graph and goes with it.
StationEncoder::~StationEncoder() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&encoder_);
  avfilter_graph_free(&graph_);
}

teacherlink::CodecRecord StationEncoder::Record() const {
  teacherlink::CodecRecord r;
  r.codecType = 0;
  r.codecId = teacherlink::kWireCodecH264;
  r.bitRate = encoder_->bit_rate;
  r.flags = teacherlink::kGlobalHeaderFlag;
  r.extradataSize = encoder_->extradata_size;
  r.timeBaseNum = 1;
  r.timeBaseDen = options_.fps;
  r.width = encoder_->width;
  r.height = encoder_->height;
  r.gopSize = encoder_->gop_size;
  r.pixelFormat = 0;
  r.sarNum = 1;
  r.sarDen = 1;
  r.maxRate = encoder_->rc_max_rate;
  r.minRate = encoder_->rc_min_rate;
  return r;
}

bool StationEncoder::NextMessages(std::vector<std::vector<std::uint8_t>>* messages) {
  if (!ok() || av_buffersink_get_frame(sink_, frame_) < 0) return false;
  if (options_.timeCode) {
    // The frame may share its buffer with the filter graph, so it needs one of its own before the
    // bars are drawn.
    if (av_frame_make_writable(frame_) < 0) return false;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The mask keeps 24 bits, so the code starts again from 0 after 16,777,216 ms, about 4 hours
    // 40 minutes; time differences have to be taken modulo 2^24.
    BurnTimeCode(frame_, std::chrono::duration_cast<std::chrono::milliseconds>(now).count() & 0xFFFFFF);
  }
  // Time stamps count pictures in units of 1/fps: at 5 a second, stamp 10 is 2 seconds.
  frame_->pts = frameCounter_++;
  // Clears the type set by the filter graph, which the encoder would otherwise take as a request
  // for that type.
  frame_->pict_type = AV_PICTURE_TYPE_NONE;
  const int sent = avcodec_send_frame(encoder_, frame_);
  av_frame_unref(frame_);
  if (sent < 0) return false;
  // Ends when the encoder wants more input, so a call can succeed without appending a message.
  while (avcodec_receive_packet(encoder_, packet_) == 0) {
    teacherlink::PacketRecord r;
    // The counter has already moved on, so one less is the picture just sent.
    r.pts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : frameCounter_ - 1;
    r.dts = packet_->dts;
    r.flags = packet_->flags & AV_PKT_FLAG_KEY ? teacherlink::kKeyFrameFlag : 0;
    r.duration = packet_->duration > 0 ? packet_->duration : 1;
    r.pos = -1;
    messages->push_back(teacherlink::EncodePacketMessage(r, extradata_.data(), extradata_.size(),
                                                         packet_->data, packet_->size));
    av_packet_unref(packet_);
  }
  return true;
}

}  // namespace station
