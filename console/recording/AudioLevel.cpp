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

// A sample's level grows with its distance from silence on either side, so the peak is the
// level of the lowest or the highest sample.
template <typename T>
double PeakOf(const uint8_t* data, int count) {
  if (count <= 0) return 0;
  T low, high;
  std::memcpy(&low, data, sizeof low);
  high = low;
  for (int i = 1; i < count; ++i) {
    T v;
    std::memcpy(&v, data + i * sizeof(T), sizeof v);
    low = std::min(low, v);
    high = std::max(high, v);
  }
  return std::max(Sample<T>(reinterpret_cast<const uint8_t*>(&low)),
                  Sample<T>(reinterpret_cast<const uint8_t*>(&high)));
}

// The format is looked at once for the frame: the level is taken of every frame the microphone
// gives.
double Peak(const uint8_t* data, int count, AVSampleFormat format) {
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return PeakOf<uint8_t>(data, count);
    case AV_SAMPLE_FMT_S16: return PeakOf<int16_t>(data, count);
    case AV_SAMPLE_FMT_S32: return PeakOf<int32_t>(data, count);
    case AV_SAMPLE_FMT_S64: return PeakOf<int64_t>(data, count);
    case AV_SAMPLE_FMT_FLT: return PeakOf<float>(data, count);
    case AV_SAMPLE_FMT_DBL: return PeakOf<double>(data, count);
    default: return 0;
  }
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
