/*
 * Builds the sound of a cut from one stream of an opened file. Open reads the stream through once,
 * noting each packet's first sample in starts_, and plans which output frames are copied and which
 * windows around junctions are encoded again. Next then gives one frame a call: a copy of the
 * packet Chosen picks, or one that EncodeWindow made from spans decoded by DecodeSpan. Both paths
 * fetch source packets by index through Packet, which holds the newest ones and seeks for those
 * too far away. The first failure stays in error_ and ends the output.
 */
#include "AudioCut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "StreamPackets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace avcut {

namespace {

constexpr int64_t kFadeHalf = 128;  // samples each side of a junction (about 3 ms)
// Packets kept behind the newest read: a junction's decoding steps back a few frames, and
// anything further back is found again by seeking.
constexpr size_t kHeld = 64;

// Opens an encoder whose time base is one sample, so time stamps count samples. avcodec_open2
// takes the options it knows out of the dictionary; one left over is unknown and refuses the
// setting, just as a failed opening does.
recording::CodecContextPtr OpenEncoder(const AVCodecParameters* par, const std::string& options) {
  const AVCodec* codec = avcodec_find_encoder(par->codec_id);
  if (!codec) return {};
  recording::CodecContextPtr e(avcodec_alloc_context3(codec));
  e->sample_rate = par->sample_rate;
  av_channel_layout_copy(&e->ch_layout, &par->ch_layout);
  e->sample_fmt = AV_SAMPLE_FMT_FLTP;
  e->time_base = AVRational{1, par->sample_rate};
  e->bit_rate = par->bit_rate > 0 ? par->bit_rate : 64000;
  e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* dict = nullptr;
  av_dict_parse_string(&dict, options.c_str(), "=", ":", 0);
  const int ret = avcodec_open2(e.get(), codec, &dict);
  const bool unknown = av_dict_count(dict) > 0;
  av_dict_free(&dict);
  if (ret < 0 || unknown) return {};
  return e;
}

}  // namespace

// Call it once per object: starts_ and windows_ are added to, not cleared. `input` must stay open
// while packets are wanted, since Packet reads from it again.
bool AudioCut::Open(AVFormatContext* input, int streamIndex, const std::vector<KeptRange>& ranges,
                    const std::string& encoderOptions, std::string& error) {
  input_ = input;
  stream_ = input->streams[streamIndex];
  ranges_ = ranges;
  encoderOptions_ = encoderOptions;
  const AVCodecParameters* par = stream_->codecpar;
  sampleRate_ = par->sample_rate;
  channels_ = par->ch_layout.nb_channels;
  frameSize_ = par->frame_size;
  if (sampleRate_ <= 0 || channels_ <= 0) {
    error = "the sound has no rate or channels";
    return false;
  }
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    input->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  for (;;) {
    recording::PacketPtr p = recording::MakePacket();
    const int ret = av_read_frame(input, p.get());
    if (ret == AVERROR_EOF) break;
    if (ret < 0 || (p->flags & AV_PKT_FLAG_CORRUPT) || p->pts == AV_NOPTS_VALUE) {
      error = "the sound cannot be read";
      return false;
    }
    if (p->stream_index != streamIndex) continue;
    av_packet_free_side_data(p.get());
    const int64_t start = av_rescale_q(p->pts, stream_->time_base, AVRational{1, sampleRate_});
    // Starts must rise strictly, since the binary searches over starts_ and the check in ReadHeld
    // know a packet by its start alone.
    if (!starts_.empty() && start <= starts_.back()) {
      error = "the sound's frames are out of order";
      return false;
    }
    if (frameSize_ <= 0 && p->duration > 0) {
      frameSize_ = int(av_rescale_q(p->duration, stream_->time_base, AVRational{1, sampleRate_}));
    }
    starts_.push_back(start);
  }
  if (int64_t(starts_.size()) < PacketsExpected(stream_)) {
    error = "the sound ends early (the file is cut short)";
    return false;
  }
  if (starts_.empty() || frameSize_ <= 0) {
    error = "the sound holds no frames";
    return false;
  }
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  decoder_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (decoder_) {
    avcodec_parameters_to_context(decoder_.get(), par);
    decoder_->pkt_timebase = stream_->time_base;
    decoder_->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;  // our own sample positions decide
  }
  if (!decoder_ || avcodec_open2(decoder_.get(), codec, nullptr) < 0) {
    error = "the sound cannot be decoded";
    return false;
  }
  // Re-encoded frames must decode with the source's configuration.
  const recording::CodecContextPtr probe = OpenEncoder(par, encoderOptions_);
  // When frame size or configuration differ, Next copies frames straight through the junctions,
  // without a fade.
  reencode_ = probe && probe->frame_size == frameSize_ && probe->extradata_size == par->extradata_size &&
              std::memcmp(probe->extradata, par->extradata, size_t(par->extradata_size)) == 0;

  // The nearest whole number of frames: 10 s at 44100 Hz in frames of 1024 is 430.66, so 431.
  frames_ = std::llround(KeptLength(ranges_) * sampleRate_ / frameSize_);
  for (size_t k = 1; k < ranges_.size(); ++k) {
    // The window is the frame holding the junction and one on each side. At 44100 Hz and 1024
    // samples a frame, a junction at 5 s is sample 220500, in frame 215, which gives [214, 217).
    const int64_t junction = std::llround(ranges_[k].outStart * sampleRate_) / frameSize_;
    Window w{std::max<int64_t>(0, junction - 1), std::min(frames_, junction + 2)};
    if (w.first >= w.end) continue;
    // Windows that overlap or touch become one, so at least one copied frame lies between any two
    // that remain.
    if (!windows_.empty() && w.first <= windows_.back().end) {
      windows_.back().end = std::max(windows_.back().end, w.end);
    } else {
      windows_.push_back(w);
    }
  }
  return true;
}

const AVCodecParameters* AudioCut::Parameters() const { return stream_->codecpar; }

// With starts 0, 1024 and 2048, sample 1500 is 476 past the second and 548 before the third, so
// the result is 1. A tie goes to the earlier packet.
int64_t AudioCut::Nearest(double sourceSample) const {
  const auto it = std::lower_bound(starts_.begin(), starts_.end(), sourceSample,
                                   [](int64_t s, double x) { return double(s) < x; });
  if (it == starts_.begin()) return 0;
  if (it == starts_.end()) return int64_t(starts_.size()) - 1;
  return sourceSample - double(*(it - 1)) <= double(*it) - sourceSample ? it - starts_.begin() - 1
                                                                        : it - starts_.begin();
}

int64_t AudioCut::Chosen(int64_t outFrame) const {
  if (outFrame < 0) return Chosen(0) - 1;  // the frame before the first primes the decoder
  // Take ranges 0 to 2 s and 5 to 8 s at 44100 Hz, frames of 1024. Output frame 100 is sample
  // 102400, in the second range, and maps to 220500 + 102400 - 88200 = 234700. If packets start at
  // multiples of 1024, the nearest is 229, at 234496.
  const double outSample = double(outFrame * frameSize_);
  const KeptRange& r = RangeAtOutput(ranges_, outSample / sampleRate_);
  return Nearest(r.start * sampleRate_ + outSample - r.outStart * sampleRate_);
}

recording::PacketPtr AudioCut::Next() {
  while (next_ < frames_ && !Failed()) {
    const int64_t j = next_++;
    if (window_ < windows_.size() && reencode_ && j >= windows_[window_].first) {
      const Window& w = windows_[window_];
      // A window is encoded whole when its first frame is due. Emptying encoded_ after its last
      // frame is what makes the next window get encoded.
      if (encoded_.empty()) EncodeWindow(w);
      if (Failed()) return {};
      recording::PacketPtr p = std::move(encoded_[size_t(j - w.first)]);
      if (j + 1 == w.end) {
        encoded_.clear();
        ++window_;
      }
      return p;
    }
    const int64_t source = Chosen(j);
    // This happens for the priming frame alone: when output frame 0 is packet 0, nothing precedes
    // it.
    if (source < 0) continue;
    const AVPacket* held = Packet(source);
    if (!held) return {};
    recording::PacketPtr p = recording::MakePacket();
    av_packet_ref(p.get(), held);
    p->pts = p->dts = j * frameSize_;
    p->duration = frameSize_;
    p->pos = -1;
    return p;
  }
  return {};
}

// Output samples [(first - 1) × frame, (end + 1) × frame): one frame more each side, so the
// encoder starts and ends on what the copied neighbours hold. Each range's side is taken where
// its copied neighbour puts it; the sides are cross-faded at each junction.
void AudioCut::EncodeWindow(const Window& w) {
  const int64_t fs = frameSize_, from = (w.first - 1) * fs, to = (w.end + 1) * fs, length = to - from;
  const auto rangeIndex = [&](int64_t outSample) {
    return size_t(&RangeAtOutput(ranges_, double(outSample) / sampleRate_) - ranges_.data());
  };
  const size_t left = rangeIndex(from), right = rangeIndex(to - 1);
  std::vector<std::vector<float>> mix(size_t(channels_), std::vector<float>(size_t(length), 0.f));
  std::vector<std::vector<float>> side;
  for (size_t k = left; k <= right; ++k) {
    const KeptRange& r = ranges_[k];
    // Adding `base` to an output sample gives the source sample. The outer ranges take it from the
    // packet copied next to the window, which may start a little off the exact time; using the
    // exact time there would leave a step between copied and encoded sound.
    int64_t base = std::llround(r.start * sampleRate_ - r.outStart * sampleRate_);
    if (k == left && Chosen(w.first - 1) >= 0) base = starts_[size_t(Chosen(w.first - 1))] - from;
    else if (k == right && w.end < frames_) base = starts_[size_t(Chosen(w.end))] - w.end * fs;
    // The halved limits mean no junction on that side and leave room to add or subtract kFadeHalf
    // without overflow.
    const int64_t junctionIn = k == left ? INT64_MIN / 2 : std::llround(r.outStart * sampleRate_);
    const int64_t junctionOut = k == right ? INT64_MAX / 2 : std::llround(ranges_[k + 1].outStart * sampleRate_);
    const int64_t n0 = std::max(from, junctionIn - kFadeHalf), n1 = std::min(to, junctionOut + kFadeHalf);
    if (n1 <= n0) continue;
    if (!DecodeSpan(n0 + base, n1 - n0, side)) return;
    for (int64_t n = n0; n < n1; ++n) {
      const auto rising = [&](int64_t junction) {
        return std::clamp(double(n - (junction - kFadeHalf)) / double(2 * kFadeHalf), 0.0, 1.0);
      };
      // The weights of the ranges add up to 1 at each sample, since one's fall is the next one's
      // rise. At 64 samples past a junction, rising gives (64 + 128) / 256 = 0.75, so the sides
      // count 0.25 and 0.75.
      const double weight = (k == left ? 1.0 : rising(junctionIn)) - (k == right ? 0.0 : rising(junctionOut));
      for (int c = 0; c < channels_; ++c) {
        mix[size_t(c)][size_t(n - from)] += float(weight) * side[size_t(c)][size_t(n - n0)];
      }
    }
  }

  const recording::CodecContextPtr encoder = OpenEncoder(stream_->codecpar, encoderOptions_);
  if (!encoder) {
    Fail("the sound encoder does not open");
    return;
  }
  encoded_.clear();
  encoded_.resize(size_t(w.end - w.first));
  const auto take = [&] {
    for (;;) {
      recording::PacketPtr p = recording::MakePacket();
      if (avcodec_receive_packet(encoder.get(), p.get()) < 0) return;
      // Frames go in stamped with output samples, so a packet's stamp names its output frame.
      // Packets of the extra frames at the edges fall outside the window and are dropped here.
      const int64_t index = p->pts / fs - w.first;
      if (p->pts % fs != 0 || index < 0 || index >= int64_t(encoded_.size())) continue;
      p->dts = p->pts;
      p->duration = fs;
      encoded_[size_t(index)] = std::move(p);
    }
  };
  for (int64_t at = from; at < to; at += fs) {
    recording::FramePtr f = recording::MakeFrame();
    f->nb_samples = int(fs);
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = sampleRate_;
    av_channel_layout_copy(&f->ch_layout, &encoder->ch_layout);
    f->pts = at;
    if (av_frame_get_buffer(f.get(), 0) < 0) {
      Fail("out of memory");
      return;
    }
    for (int c = 0; c < channels_; ++c) {
      std::memcpy(f->extended_data[c], mix[size_t(c)].data() + (at - from), size_t(fs) * sizeof(float));
    }
    if (avcodec_send_frame(encoder.get(), f.get()) < 0) {
      Fail("the sound does not encode");
      return;
    }
    take();
  }
  avcodec_send_frame(encoder.get(), nullptr);
  take();
  // `take` stops quietly on an error, so a lost packet shows up here; given out by Next, an empty
  // one would look like the end.
  for (const auto& p : encoded_) {
    if (!p) {
      Fail("the sound encoder left out a frame");
      return;
    }
  }
}

// Decoded samples [from, from + count) of the source, zero where it has none. Decoding starts
// one frame early: a frame's first half needs the one before it.
bool AudioCut::DecodeSpan(int64_t from, int64_t count, std::vector<std::vector<float>>& out) {
  out.assign(size_t(channels_), std::vector<float>(size_t(count), 0.f));
  const int64_t n = int64_t(starts_.size());
  // The last packet starting at or before `from`: with starts 0, 1024 and 2048, 1500 gives 1. A
  // time before the first start gives -1, raised to 0.
  int64_t first = int64_t(std::upper_bound(starts_.begin(), starts_.end(), from) - starts_.begin()) - 1;
  first = std::max<int64_t>(first, 0);
  avcodec_flush_buffers(decoder_.get());
  recording::FramePtr frame = recording::MakeFrame();
  for (int64_t i = std::max<int64_t>(first - 1, 0); i < n && starts_[size_t(i)] < from + count; ++i) {
    const AVPacket* packet = Packet(i);
    if (!packet) return false;
    if (avcodec_send_packet(decoder_.get(), packet) < 0) {
      Fail("a frame of the sound does not decode");
      return false;
    }
    while (avcodec_receive_frame(decoder_.get(), frame.get()) == 0) {
      if (frame->format != AV_SAMPLE_FMT_FLTP || frame->ch_layout.nb_channels != channels_) {
        Fail("the sound does not decode to planar float");
        return false;
      }
      // The packet before `first` only prepares the decoder; its own samples are thrown away.
      if (i >= first) {
        const int64_t start = starts_[size_t(i)];
        const int64_t a = std::max(from, start), b = std::min(from + count, start + frame->nb_samples);
        for (int c = 0; c < channels_; ++c) {
          const float* src = reinterpret_cast<const float*>(frame->extended_data[c]);
          for (int64_t s = a; s < b; ++s) out[size_t(c)][size_t(s - from)] = src[s - start];
        }
      }
      av_frame_unref(frame.get());
    }
  }
  return true;
}

// Packet `index` (counted as in starts_), read on from the last one held or found by seeking.
// Null (failed) when the file reads otherwise than when it was checked.
const AVPacket* AudioCut::Packet(int64_t index) {
  const int64_t heldEnd = heldFirst_ + int64_t(held_.size());
  // A packet a little ahead is reached by reading on, without a seek. Open leaves the input at its
  // end, so the first call, with nothing held, has to seek back.
  if (held_.empty() || index < heldFirst_ || index > heldEnd + int64_t(kHeld)) {
    held_.clear();
    const int64_t ts = av_rescale_q_rnd(starts_[size_t(index)], AVRational{1, sampleRate_}, stream_->time_base,
                                        AV_ROUND_DOWN);
    if (av_seek_frame(input_, stream_->index, ts, AVSEEK_FLAG_BACKWARD) < 0) {
      Fail("the sound cannot be read");
      return nullptr;
    }
  }
  while (held_.empty() || heldFirst_ + int64_t(held_.size()) <= index) {
    if (!ReadHeld()) return nullptr;
  }
  if (index < heldFirst_) {
    Fail("the sound cannot be read");
    return nullptr;
  }
  // The packet still belongs to held_ and a later call may drop it, so callers must use it or take
  // a reference at once.
  return held_[size_t(index - heldFirst_)].get();
}

// Reads the next packet of the sound onto the end of held_.
bool AudioCut::ReadHeld() {
  for (;;) {
    recording::PacketPtr p = recording::MakePacket();
    if (av_read_frame(input_, p.get()) < 0 || p->pts == AV_NOPTS_VALUE) {
      Fail("the sound cannot be read");
      return false;
    }
    if (p->stream_index != stream_->index) continue;
    av_packet_free_side_data(p.get());
    const int64_t start = av_rescale_q(p->pts, stream_->time_base, AVRational{1, sampleRate_});
    // A packet read again must have a start that Open noted and must follow the last one held.
    // Otherwise indices into held_ would no longer agree with starts_.
    const auto at = std::lower_bound(starts_.begin(), starts_.end(), start);
    const int64_t index = at - starts_.begin();
    if (at == starts_.end() || *at != start || (!held_.empty() && index != heldFirst_ + int64_t(held_.size()))) {
      Fail("the sound cannot be read");
      return false;
    }
    if (held_.empty()) heldFirst_ = index;
    held_.push_back(std::move(p));
    if (held_.size() > kHeld) {
      held_.pop_front();
      ++heldFirst_;
    }
    return true;
  }
}

void AudioCut::Fail(const std::string& text) {
  if (error_.empty()) error_ = text;
}

}  // namespace avcut
