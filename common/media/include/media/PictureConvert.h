// Captured pictures to 4:2:0 at another size, or to a preview pane's 32-bit pixels, by libyuv:
// several times faster than FFmpeg's scaler, for the formats screens and cameras give in the
// video (limited) range.
#pragma once

#include <cstdint>

extern "C" {
struct AVFrame;
}

#include "media/FfmpegHandles.h"

namespace recording {

// bgr0, bgra, yuv420p, yuv422p, yuyv422, uyvy422 and nv12; full-range JPEG pictures are not.
bool LibyuvConverts(int pixelFormat);

// The 4:2:0 picture of `width` × `height` in `slot`, made or remade as needed and writable (an
// encoder may still hold the last); nullptr when out of memory.
AVFrame* Reusable420(FramePtr* slot, int width, int height);

// `in` (a format LibyuvConverts) as 4:2:0 at `out`'s size, box-scaled, into `out`, with `in`'s
// times and properties; `scratch` holds its 4:2:0 at its own size when it must be converted
// before the scaling. 0, or a negative FFmpeg error code.
int ConvertTo420(const AVFrame* in, AVFrame* out, FramePtr* scratch);

// What ConvertToBgrx keeps between pictures: 4:2:0 at the target's size and at the picture's,
// and the picture in 32 bits.
struct BgrxScratch {
  FramePtr scaled, unscaled, bgrx;
};

// `in` (a format LibyuvConverts) as 32-bit B, G, R, X pixels of `width` × `height` at `out`,
// `stride` bytes a row. A YUV picture is converted to 32 bits once, at the smaller of its own
// and the target's size: a smaller target is scaled in 4:2:0 first, a larger one afterwards
// (bilinear); a 32-bit picture is scaled as it is. 0, or a negative FFmpeg error code.
int ConvertToBgrx(const AVFrame* in, uint8_t* out, int stride, int width, int height, BgrxScratch* scratch);

}  // namespace recording
