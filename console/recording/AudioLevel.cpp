#include "AudioLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace recording {
namespace {

// One sample as a fraction of full scale, 0 … 1.
template <typename T>
double Sample(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::is_same_v<T, uint8_t>) return std::abs((int(v) - 128) / 128.0);
  else if constexpr (std::is_floating_point_v<T>) return std::abs(double(v));
  else return std::abs(double(v)) / -double(std::numeric_limits<T>::min());
}

double Peak(const uint8_t* data, int count, AVSampleFormat format) {
  double peak = 0;
  const int size = av_get_bytes_per_sample(format);
  for (int i = 0; i < count; ++i) {
    const uint8_t* p = data + i * size;
    double v = 0;
    switch (av_get_packed_sample_fmt(format)) {
      case AV_SAMPLE_FMT_U8: v = Sample<uint8_t>(p); break;
      case AV_SAMPLE_FMT_S16: v = Sample<int16_t>(p); break;
      case AV_SAMPLE_FMT_S32: v = Sample<int32_t>(p); break;
      case AV_SAMPLE_FMT_S64: v = Sample<int64_t>(p); break;
      case AV_SAMPLE_FMT_FLT: v = Sample<float>(p); break;
      case AV_SAMPLE_FMT_DBL: v = Sample<double>(p); break;
      default: return 0;
    }
    peak = std::max(peak, v);
  }
  return peak;
}

}  // namespace

int PeakLevel(const AVFrame* frame) {
  if (!frame || frame->nb_samples <= 0) return 0;
  const AVSampleFormat format = AVSampleFormat(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  if (channels <= 0 || av_get_bytes_per_sample(format) <= 0) return 0;
  double peak = 0;
  if (av_sample_fmt_is_planar(format)) {
    for (int c = 0; c < channels && frame->extended_data[c]; ++c) {
      peak = std::max(peak, Peak(frame->extended_data[c], frame->nb_samples, format));
    }
  } else {
    peak = Peak(frame->data[0], frame->nb_samples * channels, format);
  }
  return int(std::lround(std::min(peak, 1.0) * 32767));
}

}  // namespace recording
