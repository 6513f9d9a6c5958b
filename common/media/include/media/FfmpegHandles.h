// Owning handles of FFmpeg objects, each with the deleter FFmpeg asks for, so that a function
// with early returns frees nothing by hand and a class member frees itself.
#pragma once

#include <memory>

extern "C" {
struct AVCodecContext;
struct AVCodecParameters;
struct AVFilterGraph;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;
}

namespace recording {

struct FrameDeleter {
  void operator()(AVFrame* frame) const;
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const;
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const;
};
struct CodecParametersDeleter {
  void operator()(AVCodecParameters* parameters) const;
};
// An opened input (avformat_open_input): closed with avformat_close_input.
struct InputContextDeleter {
  void operator()(AVFormatContext* context) const;
};
// An output (avformat_alloc_output_context2): its file, when the format has one and FFmpeg
// opened it (no AVFMT_FLAG_CUSTOM_IO), is closed before the context is freed.
struct OutputContextDeleter {
  void operator()(AVFormatContext* context) const;
};
struct FilterGraphDeleter {
  void operator()(AVFilterGraph* graph) const;
};
struct SwsContextDeleter {
  void operator()(SwsContext* context) const;
};
struct SwrContextDeleter {
  void operator()(SwrContext* context) const;
};

using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersDeleter>;
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;

// A new empty frame or packet; empty handles when memory ran out.
FramePtr MakeFrame();
PacketPtr MakePacket();

}  // namespace recording
