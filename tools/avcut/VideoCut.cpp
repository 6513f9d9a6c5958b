/*
 * Turns one video stream into the packets of a cut, copying what it can and encoding the rest.
 * Next takes packets from ready_ and, while that is empty, has ReadGroup collect a key-frame group
 * and ProcessGroup choose its path. If the encoder's parameter sets match the source's, a group
 * wholly inside a kept range is copied with shifted times; otherwise pictures pass through the
 * decoder, Keep, Encode and TakeEncoded. Both paths end in Emit, which fills ready_. ClosePiece
 * must drain the encoder before a copied group is emitted, or packets would leave out of order.
 */
#include "VideoCut.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "StreamPackets.h"
#include "media/FfmpegLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace avcut {

namespace {

// The output's ticks hold the source's and the 1/25 s grid of the cut points exactly.
AVRational OutputBase(AVRational source) {
  // 1/90000 stays as it is. 1/1000 is doubled up to 1/16000, and 1/30 first becomes 1/150, to
  // divide by 25, and then 1/19200.
  int64_t den = source.den;
  if (source.num != 1) den = 12800;
  else if (den % 25 != 0) den = std::lcm<int64_t>(den, 25);
  while (den < 10000) den *= 2;
  return AVRational{1, int(den)};
}

// The SPS and PPS units of H.264 extradata, from an MP4's avcC record or from an encoder's
// start-code form.
std::vector<std::string> ParameterSets(const uint8_t* data, int size) {
  std::vector<std::string> units;
  if (!data || size < 4) return units;
  const auto unit = [&](int at, int length) {
    if (at >= 0 && length > 0 && at + length <= size) units.emplace_back(reinterpret_cast<const char*>(data + at), size_t(length));
  };
  if (data[0] == 1) {
    if (size < 7) return units;
    // In an avcC record the low five bits of byte 5 count the SPS units, and a whole byte after
    // them counts the PPS units. Each unit follows a two-byte length, high byte first: 00 17 means
    // 23 bytes.
    int at = 5;
    for (int list = 0; list < 2 && at < size; ++list) {
      int count = list == 0 ? data[at] & 0x1f : data[at];
      ++at;
      for (; count > 0 && at + 2 <= size; --count) {
        const int length = data[at] << 8 | data[at + 1];
        unit(at + 2, length);
        at += 2 + length;
      }
    }
    return units;
  }
  int start = -1;
  for (int i = 0; i + 3 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (start >= 0) {
        // Zeros just before a start code belong to its four-byte form or are padding; left in,
        // equal units would compare as different.
        int end = i;
        while (end > start && data[end - 1] == 0) --end;
        unit(start, end - start);
      }
      start = i + 3;
      i += 2;
    }
  }
  if (start >= 0) unit(start, size - start);
  return units;
}

// An encoder's start-code packet in the length-prefixed form of the copied source's avcC.
bool ToLengthPrefixed(AVPacket* packet, int lengthSize) {
  std::vector<std::pair<int, int>> units;  // offset, length
  const uint8_t* d = packet->data;
  const int size = packet->size;
  int start = -1;
  for (int i = 0; i + 3 <= size; ++i) {
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      if (start >= 0) {
        int end = i;
        while (end > start && d[end - 1] == 0) --end;
        units.emplace_back(start, end - start);
      }
      start = i + 3;
      i += 2;
    }
  }
  if (start < 0) return true;  // already length-prefixed
  units.emplace_back(start, size - start);
  std::string out;
  for (const auto& [at, length] : units) {
    // The length goes high byte first: 300 in four bytes is 00 00 01 2c.
    for (int b = lengthSize - 1; b >= 0; --b) out.push_back(char((length >> (8 * b)) & 0xff));
    out.append(reinterpret_cast<const char*>(d + at), size_t(length));
  }
  recording::PacketPtr converted = recording::MakePacket();
  if (av_new_packet(converted.get(), int(out.size())) < 0) return false;
  std::copy(out.begin(), out.end(), converted->data);
  // The properties, time stamps among them, must be copied before the unref, which clears them.
  av_packet_copy_props(converted.get(), packet);
  av_packet_unref(packet);
  av_packet_move_ref(packet, converted.get());
  return true;
}

}  // namespace

// `profile` is kept by address and read at each opening of the encoder, so it must outlive this
// object. ranges_ is added to, not cleared, so call Open once.
bool VideoCut::Open(AVFormatContext* input, int streamIndex, const std::vector<KeptRange>& ranges,
                    const Profile& profile, std::string& error) {
  input_ = input;
  stream_ = input->streams[streamIndex];
  profile_ = &profile;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    input->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  outBase_ = OutputBase(stream_->time_base);
  const AVRational rate = stream_->avg_frame_rate.num > 0 ? stream_->avg_frame_rate : stream_->r_frame_rate;
  // 30000/1001 rounds to 30; an unknown rate counts as 25.
  fps_ = rate.num > 0 && rate.den > 0 ? std::max(1, int(std::lround(av_q2d(rate)))) : 25;
  const AVRational seconds{1, 1000000};
  for (const KeptRange& r : ranges) {
    const int64_t start = av_rescale_q(std::llround(r.start * 1e6), seconds, stream_->time_base);
    const int64_t end = av_rescale_q(std::llround(r.end * 1e6), seconds, stream_->time_base);
    ranges_.push_back({start, end, av_rescale_q(std::llround(r.outStart * 1e6), seconds, outBase_)});
  }

  const AVCodecParameters* par = stream_->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  decoder_.reset(decoder ? avcodec_alloc_context3(decoder) : nullptr);
  if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), par) < 0 ||
      (decoder_->pkt_timebase = stream_->time_base, avcodec_open2(decoder_.get(), decoder, nullptr) < 0)) {
    error = "the video cannot be decoded";
    return false;
  }
  if (par->format != AV_PIX_FMT_YUV420P && par->format != AV_PIX_FMT_YUVJ420P) {
    error = "the video is not planar YUV 4:2:0";
    return false;
  }
  // Copying needs an encoder whose parameter sets are the source's, byte for byte: otherwise
  // a player would decode the re-encoded pieces with the wrong ones.
  for (const std::string& options : profile.videoOptions) {
    // options_ keeps the setting that matched, and the encoder of each later piece is opened with
    // it.
    options_ = options;
    if (!OpenEncoder()) continue;
    const std::vector<std::string> ours = ParameterSets(encoder_->extradata, encoder_->extradata_size);
    if (par->codec_id == AV_CODEC_ID_H264 && !ours.empty() && ours == ParameterSets(par->extradata, par->extradata_size)) {
      // The low two bits of avcC byte 4 hold the size of a length field less one: ff gives 3 + 1 =
      // 4.
      lengthSize_ = par->extradata[0] == 1 ? (par->extradata[4] & 3) + 1 : 4;
      copy_ = true;
      break;
    }
  }
  if (!copy_) {
    options_ = profile.videoOptions.front();
    if (!OpenEncoder()) {
      error = "no setting of the profile opens the video encoder";
      return false;
    }
  }
  parameters_.reset(avcodec_parameters_alloc());
  if (copy_) avcodec_parameters_copy(parameters_.get(), par);
  else avcodec_parameters_from_context(parameters_.get(), encoder_.get());
  // With no tag set, the muxer picks the one that suits its container.
  parameters_->codec_tag = 0;
  encoder_.reset();
  return true;
}

bool VideoCut::OpenEncoder() {
  encoder_.reset();
  const AVCodec* codec = avcodec_find_encoder_by_name(profile_->videoEncoder.c_str());
  if (!codec) return false;
  recording::CodecContextPtr e(avcodec_alloc_context3(codec));
  const AVCodecParameters* par = stream_->codecpar;
  e->width = par->width;
  e->height = par->height;
  e->sample_aspect_ratio = par->sample_aspect_ratio;
  e->pix_fmt = AV_PIX_FMT_YUV420P;
  e->time_base = AVRational{1, fps_};
  e->framerate = AVRational{fps_, 1};
  e->gop_size = fps_;
  e->keyint_min = fps_;
  e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  av_dict_parse_string(&options, options_.c_str(), "=", ":", 0);
  const int ret = avcodec_open2(e.get(), codec, &options);
  const bool unknown = av_dict_count(options) > 0;
  av_dict_free(&options);
  if (ret < 0 || unknown) return false;
  encoder_ = std::move(e);
  return true;
}

recording::PacketPtr VideoCut::Next() {
  while (ready_.empty() && !Failed()) {
    // The encoder may still hold pictures of the last piece, so draining it can refill ready_.
    // Later calls find no encoder and return empty.
    if (inputDone_ && group_.empty()) {
      ClosePiece();
      if (ready_.empty()) return {};
      break;
    }
    if (!ReadGroup()) return {};
  }
  if (ready_.empty()) return {};
  recording::PacketPtr p = std::move(ready_.front());
  ready_.pop_front();
  return p;
}

// Reads one key-frame group (a key packet and what follows it up to the next one) and
// processes it.
bool VideoCut::ReadGroup() {
  if (lookahead_) group_.push_back(std::move(lookahead_));
  while (!inputDone_) {
    recording::PacketPtr p = recording::MakePacket();
    const int ret = av_read_frame(input_, p.get());
    if (ret == AVERROR_EOF) {
      inputDone_ = true;
      break;
    }
    if (ret < 0) {
      Fail("the video cannot be read: " + recording::FfmpegErrorText(ret));
      return false;
    }
    if (p->stream_index != stream_->index) continue;
    if ((p->flags & AV_PKT_FLAG_CORRUPT) || p->pts == AV_NOPTS_VALUE) {
      Fail("the video holds a damaged packet");
      return false;
    }
    ++packetsRead_;
    if ((p->flags & AV_PKT_FLAG_KEY) && !group_.empty()) {
      lookahead_ = std::move(p);
      break;
    }
    group_.push_back(std::move(p));
  }
  if (inputDone_ && packetsRead_ < PacketsExpected(stream_)) {
    Fail("the video ends early (the file is cut short)");
    return false;
  }
  if (group_.empty()) return true;
  // A group ends where the next key picture shows. The last group takes the latest end among its
  // pictures, since in decoding order the final packet need not be the last one shown.
  int64_t groupEnd = INT64_MIN;
  if (lookahead_) {
    groupEnd = lookahead_->pts;
  } else {
    for (const auto& p : group_) groupEnd = std::max(groupEnd, p->pts + std::max<int64_t>(p->duration, 0));
  }
  ProcessGroup(groupEnd);
  group_.clear();
  return !Failed();
}

// With source ticks of 1/1000, output ticks of 1/16000 and a range from 5000 that goes to 32000,
// tick 5040 becomes 32000 + 40 × 16 = 32640.
int64_t VideoCut::ToOut(int64_t sourceTicks, const Range& r) const {
  return r.outStart + av_rescale_q(sourceTicks - r.start, stream_->time_base, outBase_);
}

void VideoCut::ProcessGroup(int64_t groupEnd) {
  int64_t groupStart = INT64_MAX;
  // Packets stand in decoding order, so the key packet need not have the smallest time.
  for (const auto& p : group_) groupStart = std::min(groupStart, p->pts);
  const bool keyed = group_.front()->flags & AV_PKT_FLAG_KEY;
  if (copy_ && keyed) {
    for (const Range& r : ranges_) {
      if (r.start <= groupStart && groupEnd <= r.end) {
        ClosePiece();
        // One shift for the whole group keeps its decoding and display times the same distance
        // apart. For a range from 5000 (1/1000) that goes to 32000 (1/16000) it is 32000 - 80000 =
        // -48000.
        const int64_t shift = ToOut(0, r) - av_rescale_q(0, stream_->time_base, outBase_);
        for (auto& p : group_) {
          av_packet_rescale_ts(p.get(), stream_->time_base, outBase_);
          p->pts += shift;
          p->dts += shift;
          p->stream_index = 0;
          Emit(std::move(p));
        }
        return;
      }
    }
  }
  if (!copy_) {
    DecodeOn(groupEnd, inputDone_ && !lookahead_);
    return;
  }
  const bool touched = std::any_of(ranges_.begin(), ranges_.end(), [&](const Range& r) {
    return r.start < groupEnd && groupStart < r.end;
  });
  if (touched) DecodeGroup(groupEnd);
  // Each re-encoded piece of a copied stream is closed: the next group may be a copy.
  ClosePiece();
}

void VideoCut::ReceiveFrames(std::vector<recording::FramePtr>& frames) {
  for (;;) {
    recording::FramePtr f = recording::MakeFrame();
    if (avcodec_receive_frame(decoder_.get(), f.get()) < 0) break;
    frames.push_back(std::move(f));
  }
}

// Pictures the range edges pass through, or all when nothing is copied, are encoded from the
// ranges they meet, each from where it shows inside the range.
void VideoCut::Keep(AVFrame* frame, int64_t from, int64_t to) {
  // A picture that lasts across a dropped part meets two ranges and is encoded once for each. One
  // shown from 40 to 80, with a range starting at 60, gets the output time of 60 to 80.
  for (const Range& r : ranges_) {
    if (from < r.end && r.start < to) {
      Encode(frame, ToOut(std::max(from, r.start), r), ToOut(std::min(to, r.end), r));
    }
  }
}

// Decoding without a break between groups (a stream encoded again whole may have open ones):
// a picture is kept once the next one tells where it ends.
void VideoCut::DecodeOn(int64_t groupEnd, bool last) {
  for (const auto& p : group_) {
    if (avcodec_send_packet(decoder_.get(), p.get()) < 0) {
      Fail("a picture of the video does not decode");
      return;
    }
    ReceiveFrames(held_);
  }
  if (last) {
    avcodec_send_packet(decoder_.get(), nullptr);
    ReceiveFrames(held_);
  }
  std::sort(held_.begin(), held_.end(), [](const auto& a, const auto& b) { return a->pts < b->pts; });
  // The last picture stays held, because its end is the start of one not yet decoded; at the end
  // of the input groupEnd closes it.
  const size_t ready = last ? held_.size() : (held_.empty() ? 0 : held_.size() - 1);
  for (size_t i = 0; i < ready && !Failed(); ++i) {
    Keep(held_[i].get(), held_[i]->pts, i + 1 < held_.size() ? held_[i + 1]->pts : groupEnd);
  }
  decodedFrames_ += int64_t(ready);
  held_.erase(held_.begin(), held_.begin() + int64_t(ready));
  if (last && decodedFrames_ != packetsRead_) Fail("a picture of the video does not decode");
}

void VideoCut::DecodeGroup(int64_t groupEnd) {
  std::vector<recording::FramePtr> frames;
  for (const auto& p : group_) {
    if (avcodec_send_packet(decoder_.get(), p.get()) < 0) {
      Fail("a picture of the video does not decode");
      return;
    }
    ReceiveFrames(frames);
  }
  // A null packet drains the pictures held back for reordering. The decoder then takes no more
  // packets until it is flushed, so the flush has to come before the next group.
  avcodec_send_packet(decoder_.get(), nullptr);
  ReceiveFrames(frames);
  avcodec_flush_buffers(decoder_.get());
  // ReceiveFrames stops quietly on an error, so a lost picture shows in this count of one picture
  // a packet.
  if (frames.size() != group_.size()) {
    Fail("a picture of the video does not decode");
    return;
  }
  std::sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a->pts < b->pts; });
  for (size_t i = 0; i < frames.size() && !Failed(); ++i) {
    Keep(frames[i].get(), frames[i]->pts, i + 1 < frames.size() ? frames[i + 1]->pts : groupEnd);
  }
}

void VideoCut::Encode(AVFrame* frame, int64_t outPts, int64_t outEnd) {
  if (!encoder_ && !OpenEncoder()) {
    Fail("the video encoder does not open");
    return;
  }
  // A type left over from decoding would force the encoder to repeat the source's choice of
  // picture types.
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  // The encoder gets the picture's number within the piece as its time; fed_ keeps the real output
  // times under that number for TakeEncoded. This overwrites the source time, so callers must have
  // read it by now.
  frame->pts = int64_t(fed_.size());
  fed_.push_back({outPts, outEnd});
  if (avcodec_send_frame(encoder_.get(), frame) < 0) {
    Fail("a picture does not encode");
    return;
  }
  TakeEncoded();
}

void VideoCut::TakeEncoded() {
  for (;;) {
    recording::PacketPtr p = recording::MakePacket();
    if (avcodec_receive_packet(encoder_.get(), p.get()) < 0) return;
    const int64_t n = p->pts, d = p->dts;
    if (n < 0 || n >= int64_t(fed_.size())) {
      Fail("the video encoder gave an unknown picture");
      return;
    }
    const int64_t frame = av_rescale_q(1, AVRational{1, fps_}, outBase_);
    p->pts = fed_[size_t(n)].outPts;
    p->duration = fed_[size_t(n)].outEnd - fed_[size_t(n)].outPts;
    // Decoding times are picture numbers too, and go below zero when pictures are reordered. At 25
    // pictures a second and ticks of 1/16000, -2 in a piece starting at 32000 gives 32000 - 2 ×
    // 640 = 30720.
    p->dts = d >= 0 && d < int64_t(fed_.size()) ? fed_[size_t(d)].outPts : fed_.front().outPts + d * frame;
    p->stream_index = 0;
    if (copy_ && !ToLengthPrefixed(p.get(), lengthSize_)) {
      Fail("out of memory");
      return;
    }
    Emit(std::move(p));
  }
}

void VideoCut::ClosePiece() {
  if (!encoder_) return;
  // Draining comes before fed_ is cleared, as the late packets still look up their times there.
  // The next piece starts at number 0 with a new encoder, and so with a key picture.
  avcodec_send_frame(encoder_.get(), nullptr);
  TakeEncoded();
  encoder_.reset();
  fed_.clear();
}

// lastDts_ carries on from piece to piece and through copied groups, so each packet is compared
// with the one emitted before it, whichever path made it.
void VideoCut::Emit(recording::PacketPtr packet) {
  // Decoding times only grow, also where a piece meets a copied group.
  if (packet->dts <= lastDts_) packet->dts = lastDts_ + 1;
  if (packet->dts > packet->pts) packet->dts = packet->pts;
  lastDts_ = packet->dts;
  ready_.push_back(std::move(packet));
}

void VideoCut::Fail(const std::string& text) {
  if (error_.empty()) error_ = text;
}

}  // namespace avcut
