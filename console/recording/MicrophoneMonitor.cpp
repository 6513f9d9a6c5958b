/*
 * Resamples decoded microphone frames and hands them to the speakers. Open keeps the new output in
 * a local and stores it last, so a set waveOut_ tells Write that the resampler and the input rate
 * are valid as well.
 */
#include "MicrophoneMonitor.h"

#include <glog/logging.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace recording {
namespace {

constexpr int kMonitorRate = 44100;
constexpr int kMonitorBlockSize = 384000;
constexpr int kMonitorBlocks = 4;

}  // namespace

bool MonitorApplies(int remoteMode, int remoteRecord, int recordModel) {
  return remoteMode == 1 || (remoteRecord == 1 && recordModel == 0);
}

bool StreamMonitorApplies(int remoteRecord, int recordModel) {
  return remoteRecord == 1 && recordModel == 2;
}

MicrophoneMonitor::~MicrophoneMonitor() { Close(); }

bool MicrophoneMonitor::Open(const AVCodecContext* decoder) {
  Close();
  auto waveOut = std::make_unique<CWaveOut>(kMonitorBlockSize, kMonitorBlocks);
  if (waveOut->Open(kMonitorRate, 16, 2) != 0) {
    LOG(INFO) << "打开回声错误";
    return false;
  }
  AVChannelLayout in{}, out{};
  // A decoder may know only its channel count; the resampler needs a real layout, so the default
  // one for that count is taken, such as mono for 1.
  if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&in, decoder->ch_layout.nb_channels);
  } else {
    av_channel_layout_copy(&in, &decoder->ch_layout);
  }
  av_channel_layout_default(&out, 2);
  SwrContext* resampler = nullptr;
  const int ret = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, kMonitorRate, &in,
                                      decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  // Owned before the result is checked, so a context that was allocated is freed on the failure
  // path too. The local output closes with its own scope there.
  resampler_.reset(resampler);
  if (ret < 0 || decoder->sample_rate <= 0 || swr_init(resampler_.get()) < 0) {
    LOG(INFO) << "Could not open resample context";
    resampler_.reset();
    return false;
  }
  inputRate_ = decoder->sample_rate;
  waveOut_ = std::move(waveOut);
  return true;
}

void MicrophoneMonitor::Write(const AVFrame* frame) {
  if (!waveOut_) return;
  // Upper bound of the output, counting input samples the resampler still holds and rounding up:
  // 1024 samples at 48000 Hz with none held give 940.8, so room for 941.
  const int count = int(av_rescale_rnd(swr_get_delay(resampler_.get(), inputRate_) + frame->nb_samples,
                                       kMonitorRate, inputRate_, AV_ROUND_UP));
  uint8_t* buffer = nullptr;
  if (av_samples_alloc(&buffer, nullptr, 2, count, AV_SAMPLE_FMT_S16, 1) < 0) return;
  const int converted = swr_convert(resampler_.get(), &buffer, count,
                                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  // Only what was really converted is played: 941 stereo 16-bit samples make 3764 bytes. A result
  // of zero or an error gives -1 and nothing is written.
  const int size = converted > 0 ? av_samples_get_buffer_size(nullptr, 2, converted, AV_SAMPLE_FMT_S16, 1) : -1;
  if (size > 0) waveOut_->Write(buffer, size);
  av_freep(&buffer);
}

void MicrophoneMonitor::Close() {
  if (waveOut_) {
    // Has to come before the output's Close so the queued blocks play out; the calling thread
    // blocks meanwhile.
    waveOut_->WaitDone();
    waveOut_->Close();
    waveOut_.reset();
  }
  resampler_.reset();
}

}  // namespace recording
