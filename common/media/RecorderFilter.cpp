/*
 * Builds an FFmpeg filter graph between one decoder and one encoder, for pictures or for sound,
 * and moves frames through it. InitFilter comes first; then frames are fed at the source and
 * drained at the sink, and closing the source needs one more drain to get the frames still held
 * inside. The graph owns both end filters, so the source and sink pointers live only as long as it
 * does. Some pictures leave the graph in the decoder's format and are converted during the drain
 * instead of by a scale filter.
 */
#include "media/RecorderFilter.h"

#include <glog/logging.h>

#include <string>
#include <vector>

#include "media/PictureConvert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace recording {
namespace {

// Frees the list on every return path of Build. The pointer may be null after a failed allocation,
// which Build checks, or after the parser has used up the list.
struct InOut {
  AVFilterInOut* p = avfilter_inout_alloc();
  ~InOut() { avfilter_inout_free(&p); }
};

std::string VideoSourceArgs(const AVCodecContext* d) {
  AVRational sar = d->sample_aspect_ratio;
  // FFmpeg gives an unknown aspect as 0/1; square pixels stand in for it.
  if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
  char args[512];
  // A 1280x720 YUV420P decoder with time base 1/30 gives
  // "video_size=1280x720:pix_fmt=0:time_base=1/30:pixel_aspect=1/1".
  snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
           d->width, d->height, d->pix_fmt, d->time_base.num, d->time_base.den, sar.num, sar.den);
  return args;
}

std::string AudioSourceArgs(const AVCodecContext* d) {
  AVChannelLayout layout{};
  // A layout without an order knows only its channel count, so the default layout for that count
  // is named: 2 channels become "stereo", and a count of 0 is taken as mono.
  if (d->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || d->ch_layout.nb_channels == 0) {
    av_channel_layout_default(&layout, d->ch_layout.nb_channels > 0 ? d->ch_layout.nb_channels : 1);
  } else {
    av_channel_layout_copy(&layout, &d->ch_layout);
  }
  char layoutText[128] = {};
  av_channel_layout_describe(&layout, layoutText, sizeof layoutText);
  av_channel_layout_uninit(&layout);
  char args[512];
  snprintf(args, sizeof args, "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
           d->time_base.num, d->time_base.den, d->sample_rate,
           av_get_sample_fmt_name(d->sample_fmt), layoutText);
  return args;
}

// When this holds, Build leaves out the scale step and lets the sink keep the decoder's format;
// DrainFilter then does both the conversion and the resizing. Both sides depend on it, so a change
// here must suit them both.
bool ConvertsAsTheyLeave(const AVCodecContext* decoder, const AVCodecContext* encoder) {
  return encoder->pix_fmt == AV_PIX_FMT_YUV420P && LibyuvConverts(decoder->pix_fmt);
}

bool AtEncoderFormat(const AVFrame* picture, const AVCodecContext* encoder) {
  return picture->format == encoder->pix_fmt && picture->width == encoder->width &&
         picture->height == encoder->height;
}

int Build(RecorderFilter* f, const AVCodecContext* decoder, const AVCodecContext* encoder, PictureTimes times) {
  // The names are seen from the parsed description: outputs holds the source's open end, which
  // feeds the label "in", and inputs holds the sink's, which takes from "out".
  InOut outputs, inputs;
  f->graph.reset(avfilter_graph_alloc());
  if (!outputs.p || !inputs.p || !f->graph) return AVERROR(ENOMEM);
  // One picture or piece of sound at a time is little work: by default the scaler would cut each
  // picture into a slice for every core and wake a thread for each.
  f->graph->nb_threads = 1;
  int ret = 0;
  std::string description;
  if (decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
    const AVFilter* src = avfilter_get_by_name("buffer");
    const AVFilter* sink = avfilter_get_by_name("buffersink");
    if (!src || !sink) return AVERROR_UNKNOWN;
    ret = avfilter_graph_create_filter(&f->source, src, "in", VideoSourceArgs(decoder).c_str(),
                                       nullptr, f->graph.get());
    if (ret < 0) return ret;
    ret = avfilter_graph_create_filter(&f->sink, sink, "out", nullptr, nullptr, f->graph.get());
    if (ret < 0) return ret;
    const bool convertsAsTheyLeave = ConvertsAsTheyLeave(decoder, encoder);
    // The sink accepts just this one format, and the list must be set before the graph is
    // configured, since that is when formats are negotiated.
    const AVPixelFormat formats[] = {convertsAsTheyLeave ? decoder->pix_fmt : encoder->pix_fmt, AV_PIX_FMT_NONE};
    ret = av_opt_set_int_list(f->sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) return ret;
    // A time base of 1/25 gives 25 pictures a second. A zero or negative rate is refused even when
    // no fps step will use it.
    const int rate = encoder->time_base.num > 0 ? encoder->time_base.den / encoder->time_base.num : 0;
    if (rate <= 0) return AVERROR(EINVAL);
    std::vector<std::string> steps;
    // Scaling from 1920x1080 to 1280x720 at 25 pictures a second gives "scale=1280:720,fps=25/1".
    // With no steps at all the pass-through filter "null" is used, as the parser needs a filter to
    // link the two ends.
    if (!convertsAsTheyLeave)
      steps.push_back("scale=" + std::to_string(encoder->width) + ":" + std::to_string(encoder->height));
    if (times == PictureTimes::kEncoderRate) steps.push_back("fps=" + std::to_string(rate) + "/1");
    for (const std::string& step : steps) description += (description.empty() ? "" : ",") + step;
    if (description.empty()) description = "null";
  } else if (decoder->codec_type == AVMEDIA_TYPE_AUDIO) {
    const AVFilter* src = avfilter_get_by_name("abuffer");
    const AVFilter* sink = avfilter_get_by_name("abuffersink");
    if (!src || !sink) return AVERROR_UNKNOWN;
    ret = avfilter_graph_create_filter(&f->source, src, "in", AudioSourceArgs(decoder).c_str(),
                                       nullptr, f->graph.get());
    if (ret < 0) return ret;
    ret = avfilter_graph_create_filter(&f->sink, sink, "out", nullptr, nullptr, f->graph.get());
    if (ret < 0) return ret;
    // The description for sound is only "anull": the format, layout and rate demanded of the sink
    // make FFmpeg insert the resampling by itself.
    const AVSampleFormat formats[] = {encoder->sample_fmt, AV_SAMPLE_FMT_NONE};
    ret = av_opt_set_int_list(f->sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE,
                              AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) return ret;
    char layoutText[128] = {};
    av_channel_layout_describe(&encoder->ch_layout, layoutText, sizeof layoutText);
    ret = av_opt_set(f->sink, "ch_layouts", layoutText, AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) return ret;
    const int rates[] = {encoder->sample_rate, -1};
    ret = av_opt_set_int_list(f->sink, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) return ret;
    description = "anull";
  } else {
    return AVERROR_UNKNOWN;
  }

  // The names must be heap copies from av_strdup, because avfilter_inout_free frees them along
  // with the list.
  outputs.p->name = av_strdup("in");
  outputs.p->filter_ctx = f->source;
  inputs.p->name = av_strdup("out");
  inputs.p->filter_ctx = f->sink;
  if (!outputs.p->name || !inputs.p->name) return AVERROR(ENOMEM);
  ret = avfilter_graph_parse_ptr(f->graph.get(), description.c_str(), &inputs.p, &outputs.p, nullptr);
  if (ret < 0) return ret;
  ret = avfilter_graph_config(f->graph.get(), nullptr);
  if (ret < 0) return ret;
  // An encoder with a fixed frame size, such as AAC with 1024 samples, takes pieces of exactly
  // that size. The sink gathers samples until it has them; only the last piece may be shorter.
  if (decoder->codec_type == AVMEDIA_TYPE_AUDIO &&
      !(encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && encoder->frame_size > 0) {
    av_buffersink_set_frame_size(f->sink, unsigned(encoder->frame_size));
  }
  return 0;
}

}  // namespace

int InitFilter(RecorderFilter* filter, const AVCodecContext* decoder, const AVCodecContext* encoder,
               PictureTimes times) {
  const int ret = Build(filter, decoder, encoder, times);
  // Dropping the graph frees the source and sink with it, so both pointers are cleared too. The
  // other functions then answer EINVAL instead of using freed filters.
  if (ret < 0) {
    filter->graph.reset();
    filter->sink = filter->source = nullptr;
  }
  return ret;
}

int FeedFilter(RecorderFilter* filter, AVFrame* frame) {
  if (!filter->source) return AVERROR(EINVAL);
  // With KEEP_REF the graph takes its own reference, and the caller's frame stays usable.
  return av_buffersrc_add_frame_flags(filter->source, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
}

// endPts is in the source's time base and tells an fps step how long the last picture lasts.
// Nothing comes out here; DrainFilter has to run once more.
int CloseFilter(RecorderFilter* filter, int64_t endPts) {
  if (!filter->source) return AVERROR(EINVAL);
  return av_buffersrc_close(filter->source, endPts, 0);
}

int DrainFilter(RecorderFilter* filter, const AVCodecContext* encoder,
                const std::function<void(AVFrame*)>& encode) {
  if (!filter->sink) return AVERROR(EINVAL);
  const AVRational sinkTb = av_buffersink_get_time_base(filter->sink);
  const bool video = av_buffersink_get_type(filter->sink) == AVMEDIA_TYPE_VIDEO;
  const FramePtr frame = MakeFrame();
  if (!frame) return AVERROR(ENOMEM);
  for (;;) {
    const int ret = av_buffersink_get_frame(filter->sink, frame.get());
    // EAGAIN means the graph wants more input and EOF that it has ended; both are a normal end of
    // the drain and return 0.
    if (ret < 0) return (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) ? 0 : ret;
    // Timestamps leave in the sink's time base: 40 at 1/1000 becomes 1 at 1/25.
    if (frame->pts != AV_NOPTS_VALUE) frame->pts = av_rescale_q(frame->pts, sinkTb, encoder->time_base);
    // Sound is already in the encoder's format here. Pictures are checked one by one, so those
    // that need no change skip the conversion.
    if (!video || AtEncoderFormat(frame.get(), encoder)) {
      encode(frame.get());
    } else {
      AVFrame* converted = Reusable420(&filter->converted, encoder->width, encoder->height);
      if (!converted) return AVERROR(ENOMEM);
      if (const int ret = ConvertTo420(frame.get(), converted, &filter->unscaled); ret < 0) return ret;
      encode(converted);
    }
    // The frame is only lent to encode for the length of the call. Its reference must go before
    // the next one is fetched into the same frame, or the old buffers would leak.
    av_frame_unref(frame.get());
  }
}

}  // namespace recording
