/*
 * Frees FFmpeg objects for owning pointers and allocates the frames and packets such pointers
 * hold. Each deleter calls the FFmpeg function for its type, since a plain delete would not
 * release what the object owns.
 */
#include "media/FfmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace recording {

// FFmpeg sets the pointer it is given to null; here that is the deleter's own parameter, not the
// owner's pointer.
void FrameDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void PacketDeleter::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void CodecContextDeleter::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void CodecParametersDeleter::operator()(AVCodecParameters* parameters) const {
  avcodec_parameters_free(&parameters);
}
void InputContextDeleter::operator()(AVFormatContext* context) const { avformat_close_input(&context); }

void OutputContextDeleter::operator()(AVFormatContext* context) const {
  // A format without a file of its own has no AVIO to close; a custom one belongs to its maker.
  if (context->oformat && !(context->oformat->flags & AVFMT_NOFILE) && !(context->flags & AVFMT_FLAG_CUSTOM_IO)) {
    // Must come before the context is freed, because pb is read from it.
    avio_closep(&context->pb);
  }
  avformat_free_context(context);
}

void FilterGraphDeleter::operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
void SwsContextDeleter::operator()(SwsContext* context) const { sws_freeContext(context); }
void SwrContextDeleter::operator()(SwrContext* context) const { swr_free(&context); }

// Empty when the allocation fails.
FramePtr MakeFrame() { return FramePtr(av_frame_alloc()); }
PacketPtr MakePacket() { return PacketPtr(av_packet_alloc()); }

}  // namespace recording
