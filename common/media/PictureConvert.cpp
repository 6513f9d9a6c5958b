/*
 * Converts frames with libyuv to planar 4:2:0 or to 32-bit pixels and scales them when the sizes
 * differ. Both conversions refuse formats that LibyuvConverts does not list. ConvertTo420 changes
 * the format before it scales, while ConvertToBgrx chooses the order by whether the picture
 * shrinks or grows. Scratch frames stay with the caller and are reused from call to call, so two
 * conversions running at once need separate ones.
 */
#include "media/PictureConvert.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace recording {
namespace {

// `in`, not 4:2:0, as 4:2:0 at its own size into `out`. libyuv's "ARGB" is the byte order B, G,
// R, A: FFmpeg's bgr0 and bgra; its 4:2:0 from them is BT.601 limited range, as the scaler's.
int To420(const AVFrame* in, AVFrame* out) {
  uint8_t* const* d = out->data;
  const int* ds = out->linesize;
  const int w = in->width, h = in->height;
  switch (in->format) {
    case AV_PIX_FMT_YUV422P:
      return libyuv::I422ToI420(in->data[0], in->linesize[0], in->data[1], in->linesize[1], in->data[2],
                                in->linesize[2], d[0], ds[0], d[1], ds[1], d[2], ds[2], w, h);
    case AV_PIX_FMT_YUYV422:
      return libyuv::YUY2ToI420(in->data[0], in->linesize[0], d[0], ds[0], d[1], ds[1], d[2], ds[2], w, h);
    case AV_PIX_FMT_UYVY422:
      return libyuv::UYVYToI420(in->data[0], in->linesize[0], d[0], ds[0], d[1], ds[1], d[2], ds[2], w, h);
    case AV_PIX_FMT_NV12:
      return libyuv::NV12ToI420(in->data[0], in->linesize[0], in->data[1], in->linesize[1], d[0], ds[0], d[1],
                                ds[1], d[2], ds[2], w, h);
    case AV_PIX_FMT_BGR0:
    case AV_PIX_FMT_BGRA:
      return libyuv::ARGBToI420(in->data[0], in->linesize[0], d[0], ds[0], d[1], ds[1], d[2], ds[2], w, h);
    // 4:2:0 input ends here too; ConvertTo420 copies or scales it without this function.
    default:
      return -1;
  }
}

}  // namespace

// Must stay in step with the switches in To420 and YuvToBgrx: a format listed only here passes the
// first check and then fails with AVERROR(EINVAL).
bool LibyuvConverts(int pixelFormat) {
  switch (pixelFormat) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUYV422:
    case AV_PIX_FMT_UYVY422:
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_BGR0:
    case AV_PIX_FMT_BGRA:
      return true;
    default:
      return false;
  }
}

namespace {

// Returns the slot's frame, ready for writing, or null when memory runs out. The slot keeps
// ownership, and the old picture may still be in the frame.
AVFrame* Reusable(FramePtr* slot, AVPixelFormat format, int width, int height) {
  if (!*slot) *slot = MakeFrame();
  AVFrame* f = slot->get();
  if (!f) return nullptr;
  // Unref also drops the buffer, so the next check allocates a new one; a frame that already fits
  // skips both steps.
  if (f->buf[0] && (f->width != width || f->height != height || f->format != format)) av_frame_unref(f);
  if (!f->buf[0]) {
    // av_frame_get_buffer works out the planes from these three fields, so they are set first.
    f->format = format;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f, 0) < 0) return nullptr;
  }
  // If someone still holds a reference to the buffer, this gives the frame its own copy, and their
  // picture is not overwritten.
  return av_frame_make_writable(f) < 0 ? nullptr : f;
}

// A YUV picture as 32-bit pixels at its own size, BT.601 limited range (as FFmpeg's scaler).
int YuvToBgrx(const AVFrame* in, uint8_t* out, int stride) {
  const uint8_t* const* d = in->data;
  const int* s = in->linesize;
  const int w = in->width, h = in->height;
  switch (in->format) {
    case AV_PIX_FMT_YUV420P:
      return libyuv::I420ToARGB(d[0], s[0], d[1], s[1], d[2], s[2], out, stride, w, h);
    case AV_PIX_FMT_YUV422P:
      return libyuv::I422ToARGB(d[0], s[0], d[1], s[1], d[2], s[2], out, stride, w, h);
    case AV_PIX_FMT_YUYV422:
      return libyuv::YUY2ToARGB(d[0], s[0], out, stride, w, h);
    case AV_PIX_FMT_UYVY422:
      return libyuv::UYVYToARGB(d[0], s[0], out, stride, w, h);
    case AV_PIX_FMT_NV12:
      return libyuv::NV12ToARGB(d[0], s[0], d[1], s[1], out, stride, w, h);
    // The 32-bit formats do not get here, as ConvertToBgrx uses their pixels directly.
    default:
      return -1;
  }
}

}  // namespace

AVFrame* Reusable420(FramePtr* slot, int width, int height) {
  return Reusable(slot, AV_PIX_FMT_YUV420P, width, height);
}

// `out` must come with its buffer and size set: its width and height are the target. The scratch
// is used only when both the format and the size have to change.
int ConvertTo420(const AVFrame* in, AVFrame* out, FramePtr* scratch) {
  if (!LibyuvConverts(in->format)) return AVERROR(EINVAL);
  if (in->width == out->width && in->height == out->height) {
    if (in->format == AV_PIX_FMT_YUV420P) {
      av_frame_copy(out, in);
    } else if (To420(in, out) != 0) {
      return AVERROR(EINVAL);
    }
  } else {
    const AVFrame* source = in;
    if (in->format != AV_PIX_FMT_YUV420P) {
      // I420Scale takes only 4:2:0. A 1280x720 yuyv422 picture bound for 640x360 first becomes
      // 4:2:0 at 1280x720 in the scratch, then is scaled into `out`.
      AVFrame* unscaled = Reusable420(scratch, in->width, in->height);
      if (!unscaled) return AVERROR(ENOMEM);
      if (To420(in, unscaled) != 0) return AVERROR(EINVAL);
      source = unscaled;
    }
    if (libyuv::I420Scale(source->data[0], source->linesize[0], source->data[1], source->linesize[1],
                          source->data[2], source->linesize[2], in->width, in->height, out->data[0],
                          out->linesize[0], out->data[1], out->linesize[1], out->data[2], out->linesize[2],
                          out->width, out->height, libyuv::kFilterBox) != 0)
      return AVERROR(EINVAL);
  }
  // Copies the timestamps and colour tags of the input, so the corrections below have to come
  // after it.
  if (const int ret = av_frame_copy_props(out, in); ret < 0) return ret;
  out->color_range = AVCOL_RANGE_MPEG;
  // The tag copied from a 32-bit picture describes its RGB pixels, not the YUV ones made from
  // them.
  if (in->format == AV_PIX_FMT_BGR0 || in->format == AV_PIX_FMT_BGRA) out->colorspace = AVCOL_SPC_UNSPECIFIED;
  return 0;
}

int ConvertToBgrx(const AVFrame* in, uint8_t* out, int stride, int width, int height, BgrxScratch* scratch) {
  if (!LibyuvConverts(in->format) || width <= 0 || height <= 0) return AVERROR(EINVAL);
  const bool sameSize = in->width == width && in->height == height;
  const AVFrame* bgrx = in;  // the picture in 32 bits at its own size
  if (in->format != AV_PIX_FMT_BGR0 && in->format != AV_PIX_FMT_BGRA) {
    // At the same size one pass writes straight into the target and needs no scratch.
    if (sameSize) return YuvToBgrx(in, out, stride) == 0 ? 0 : AVERROR(EINVAL);
    // Compares areas, in 64 bits so that the products cannot overflow. From 1920x1080 to 1000x2000
    // counts as smaller, 2,000,000 against 2,073,600 pixels, although the picture gets taller.
    if (int64_t(width) * height < int64_t(in->width) * in->height) {
      // Smaller: scaled in 4:2:0, a third of the bytes, then converted at the target's size.
      AVFrame* scaled = Reusable420(&scratch->scaled, width, height);
      if (!scaled) return AVERROR(ENOMEM);
      // `unscaled` has to be a different frame from `scaled`, since one is read while the other is
      // written.
      if (const int ret = ConvertTo420(in, scaled, &scratch->unscaled); ret < 0) return ret;
      return YuvToBgrx(scaled, out, stride) == 0 ? 0 : AVERROR(EINVAL);
    }
    // Larger: converted at its own size, then scaled in 32 bits (libyuv enlarges 4:2:0 slowly).
    AVFrame* converted = Reusable(&scratch->bgrx, AV_PIX_FMT_BGR0, in->width, in->height);
    if (!converted) return AVERROR(ENOMEM);
    if (YuvToBgrx(in, converted->data[0], converted->linesize[0]) != 0) return AVERROR(EINVAL);
    bgrx = converted;
  }
  // At the same size only 32-bit input gets this far, so a copy is enough. When scaling, the
  // input's size also holds for the converted picture, which was made at that size.
  const int r = sameSize ? libyuv::ARGBCopy(bgrx->data[0], bgrx->linesize[0], out, stride, width, height)
                         : libyuv::ARGBScale(bgrx->data[0], bgrx->linesize[0], in->width, in->height, out, stride,
                                             width, height, libyuv::kFilterBilinear);
  return r == 0 ? 0 : AVERROR(EINVAL);
}

}  // namespace recording
