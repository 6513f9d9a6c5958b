// One filter graph that brings captured pictures or sound to an encoder's format and rate:
// pictures through "scale=W:H,fps=R/1", sound through "anull" with the encoder's sample format,
// layout, rate and frame size set on the sink (the graph inserts the resampler). Pictures in a
// format libyuv reads (the screen's 32 bits, the cameras' 4:2:0, 4:2:2 and NV12) only get
// "fps=R/1" and are converted and box-scaled to the encoder's 4:2:0 and size as they leave, by
// libyuv: several times faster than the graph's scaler. Pictures may
// also keep the capture's own times (no "fps"): the frame-rate filter holds each picture until
// the next one comes, and fills a gap with a burst of copies.
#pragma once

extern "C" {
struct AVCodecContext;
struct AVFilterContext;
struct AVFrame;
}

#include <cstdint>
#include <functional>

#include "media/FfmpegHandles.h"

namespace recording {

struct RecorderFilter {
  AVFilterContext* sink = nullptr;    // of graph
  AVFilterContext* source = nullptr;  // of graph
  FilterGraphPtr graph;
  FramePtr converted;  // the last picture converted as it left, reused
  FramePtr unscaled;   // its 4:2:0 at the capture's size, when that differs, reused
};

enum class PictureTimes {
  kEncoderRate,  // one picture for each slot of the encoder's rate
  kAsCaptured,   // each picture as it comes, at once
};

// Builds `filter` from the decoder's output to the encoder's input. The decoder's time base
// must be set (video: the stream's, audio: 1/sample rate): frames fed in carry it. Returns 0 or
// a negative FFmpeg error code; on failure the filter stays empty.
int InitFilter(RecorderFilter* filter, const AVCodecContext* decoder, const AVCodecContext* encoder,
               PictureTimes times = PictureTimes::kEncoderRate);

// Adds one frame (nullptr: end of input) to the graph's source, keeping the caller's reference.
int FeedFilter(RecorderFilter* filter, AVFrame* frame);

// Ends the graph's input at `endPts` (in the source's time base), the end of the last frame
// fed: a frame-rate graph then gives the last picture its slot instead of dropping it.
int CloseFilter(RecorderFilter* filter, int64_t endPts);

// Takes every frame the graph has ready and hands it to `encode`, its time stamp converted to
// `encoder`'s time base. Returns 0 when the graph has nothing more for now (or is at its end),
// else the negative FFmpeg error code.
int DrainFilter(RecorderFilter* filter, const AVCodecContext* encoder,
                const std::function<void(AVFrame*)>& encode);

}  // namespace recording
