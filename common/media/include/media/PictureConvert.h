// Captured pictures to 4:2:0 at another size by libyuv: several times faster than FFmpeg's
// scaler, for the formats screens and cameras give in the video (limited) range.
#pragma once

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

}  // namespace recording
