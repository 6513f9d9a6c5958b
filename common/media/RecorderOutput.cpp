#include "media/RecorderOutput.h"

#include <glog/logging.h>

#include <algorithm>
#include <chrono>

#include "media/FfmpegLog.h"
#include "media/RecordError.h"
#include "platform/settings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace recording {

int EncoderThreads(int width, int height, int frameRate) {
  // One core encodes upwards of 60 million pixels a second at ultrafast; a thread is given half
  // that, so that a busy machine keeps up.
  constexpr double kPixelsPerSecondPerThread = 30e6;
  const double pixelsPerSecond = double(width) * height * frameRate;
  return std::clamp(1 + int(pixelsPerSecond / kPixelsPerSecondPerThread), 1, 4);
}

RecorderOutput::RecorderOutput(std::string path) : path_(std::move(path)), file_(path_) {}

RecorderOutput::~RecorderOutput() {
  Close();
  // A file we made that never got its header holds nothing; one that did is kept whatever
  // happened. A file we never opened is not ours to remove.
  if (createdFile_ && !headerWritten_) file_.Discard();
}

int RecorderOutput::Allocate() {
  if (context_) return 0;
  if (path_.empty()) return kInvalidOutputPath;
  InitFFmpeg();
  AVFormatContext* context = nullptr;
  const int ret = avformat_alloc_output_context2(&context, nullptr, "mp4", path_.c_str());
  if (ret < 0 || !context) {
    LogFFmpegError(path_, ret);
    return kOutputOpenFailed;
  }
  context_.reset(context);
  return 0;
}

int RecorderOutput::AddVideoStream(const VideoOutputSettings& s) {
  if (const int ret = Allocate()) return ret;
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  video_.stream = codec ? avformat_new_stream(context_.get(), nullptr) : nullptr;
  if (video_.stream) video_.encoder.reset(avcodec_alloc_context3(codec));
  if (!video_.encoder || s.frameRate <= 0 || s.width < 2 || s.height < 2) {
    LOG(INFO) << "CODE:" << kVideoStreamAllocFailed << " Could not allocate video stream.";
    return kVideoStreamAllocFailed;
  }
  video_.index = video_.stream->index;
  AVCodecContext* e = video_.encoder.get();
  e->codec_id = AV_CODEC_ID_H264;
  e->codec_type = AVMEDIA_TYPE_VIDEO;
  e->width = s.width & ~1;  // 4:2:0 needs even sides
  e->height = s.height & ~1;
  e->sample_aspect_ratio = s.sampleAspect;
  e->time_base = AVRational{1, s.frameRate};
  e->framerate = AVRational{s.frameRate, 1};
  video_.stream->time_base = e->time_base;
  e->gop_size = s.frameRate;
  e->keyint_min = s.frameRate;
  e->max_b_frames = 2;
  e->pix_fmt = AV_PIX_FMT_YUV420P;
  e->bit_rate = s.bitRate;
  e->rc_min_rate = s.minBitRate;
  e->rc_max_rate = s.maxBitRate;
  e->rc_buffer_size = s.maxBitRate;  // one second of the maximum rate
  if (context_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(e->priv_data, "preset", "ultrafast", 0);
  av_opt_set(e->priv_data, "tune", "zerolatency", 0);
  // By default libx264 takes one and a half threads per core, whose wake-ups cost more CPU
  // than they save at these sizes and rates.
  e->thread_count = EncoderThreads(e->width, e->height, s.frameRate);
  int ret = avcodec_open2(e, codec, nullptr);
  if (ret < 0) {
    LogFFmpegError("libx264", ret);
    LOG(INFO) << "CODE:" << kVideoEncoderOpenFailed << " Video encoder could not be initialized.";
    return kVideoEncoderOpenFailed;
  }
  ret = avcodec_parameters_from_context(video_.stream->codecpar, e);
  if (ret < 0) return kVideoEncoderOpenFailed;
  video_.stream->avg_frame_rate = e->framerate;
  return 0;
}

int RecorderOutput::AddCopiedVideoStream(const AVCodecParameters* parameters, AVRational timeBase) {
  if (const int ret = Allocate()) return ret;
  video_.stream = avformat_new_stream(context_.get(), nullptr);
  if (!video_.stream || !parameters || timeBase.num <= 0 || timeBase.den <= 0 ||
      avcodec_parameters_copy(video_.stream->codecpar, parameters) < 0) {
    LOG(INFO) << "CODE:" << kVideoStreamAllocFailed << " Could not allocate video stream.";
    return kVideoStreamAllocFailed;
  }
  video_.index = video_.stream->index;
  video_.stream->codecpar->codec_tag = 0;  // the muxer picks its own
  video_.stream->time_base = timeBase;
  video_.stream->avg_frame_rate = av_inv_q(timeBase);
  return 0;
}

int RecorderOutput::AddAudioStream() {
  if (const int ret = Allocate()) return ret;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  audio_.stream = codec ? avformat_new_stream(context_.get(), nullptr) : nullptr;
  if (audio_.stream) audio_.encoder.reset(avcodec_alloc_context3(codec));
  if (!audio_.encoder) {
    LOG(INFO) << "CODE:" << kAudioStreamAllocFailed << ", Could not allocate audio stream.";
    return kAudioStreamAllocFailed;
  }
  audio_.index = audio_.stream->index;
  AVCodecContext* e = audio_.encoder.get();
  e->codec_id = AV_CODEC_ID_AAC;
  e->codec_type = AVMEDIA_TYPE_AUDIO;
  e->bit_rate = 64000;
  e->sample_rate = kAudioSampleRate;
  // FFmpeg's own AAC encoder takes planar float only: use its format, the graph converts.
  e->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&e->ch_layout, kAudioChannels);
  e->time_base = AVRational{1, kAudioSampleRate};
  audio_.stream->time_base = e->time_base;
  if (context_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int ret = avcodec_open2(e, codec, nullptr);
  if (ret < 0) {
    LogFFmpegError("aac", ret);
    LOG(INFO) << "CODE:" << kAudioEncoderOpenFailed << ", Audio encoder could not be initialized.";
    return kAudioEncoderOpenFailed;
  }
  ret = avcodec_parameters_from_context(audio_.stream->codecpar, e);
  if (ret < 0) return kAudioEncoderOpenFailed;
  return 0;
}

uint64_t RecorderOutput::IndexRoom() const {
  // Bytes of index per second: each sample's size (4), a picture's composition offset (8)
  // with B-frames, and per stream the key frames, time changes and chunks (64).
  double perSecond = 0;
  for (const Stream* s : {&video_, &audio_}) {
    if (!s->stream) continue;
    if (s->stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      perSecond += double(kAudioSampleRate) / 1024 * 4 + 64;
    } else {
      const AVRational rate = s->stream->avg_frame_rate;
      const double fps = rate.num > 0 && rate.den > 0 ? std::min(av_q2d(rate), 120.0) : 30;
      const bool reordered = !s->encoder || s->encoder->has_b_frames > 0;
      perSecond += fps * (reordered ? 12 : 4) + 64;
    }
  }
  // The header's own moov already holds the sample descriptions: the room is for the tables.
  const int seconds = platform::Settings::Instance().GetInt(kIndexRoomSetting, kIndexRoomSeconds);
  return uint64_t(perSecond * std::max(seconds, 0)) + 8;
}

int RecorderOutput::Start() {
  if (const int ret = Allocate()) return ret;
  AVIOContext* io = file_.Open();
  if (!io) {
    LogFFmpegError(path_, AVERROR(errno));
    return kOutputOpenFailed;
  }
  createdFile_ = true;
  context_->pb = io;
  context_->flags |= AVFMT_FLAG_CUSTOM_IO;
  for (unsigned i = 0; i < context_->nb_streams; ++i) {
    const AVStream* st = context_->streams[i];
    if (!shadow_.AddStream(st->codecpar, st->time_base, st->avg_frame_rate)) return kOutputOpenFailed;
  }
  // A fragment at every key frame and at least every two seconds; sample data addressed from
  // its own moof, so each fragment reads on its own.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  av_dict_set(&options, "frag_duration", "2000000", 0);
  int ret = avformat_write_header(context_.get(), &options);
  av_dict_free(&options);
  if (ret >= 0) ret = shadow_.Start();
  if (ret < 0) {
    LogFFmpegError(path_, ret);
    LOG(INFO) << "CODE:" << kWriteHeaderFailed << ", Failed to write the header of the output file.";
    return kWriteHeaderFailed;
  }
  if (!file_.KeepRoom(IndexRoom())) {
    LOG(ERROR) << "CODE:" << kWriteHeaderFailed << ", cannot write " << path_;
    return kWriteHeaderFailed;
  }
  headerWritten_ = true;
  return 0;
}

int RecorderOutput::WriteLocked(AVPacket* packet, int streamIndex, AVRational timeBase) {
  // The muxers may have changed the stream's time base at the header: read it now.
  const AVRational fileBase = context_->streams[streamIndex]->time_base;
  av_packet_rescale_ts(packet, timeBase, fileBase);
  packet->stream_index = streamIndex;
  const int indexed = shadow_.Write(packet, streamIndex, fileBase);
  if (indexed < 0) LogFFmpegError("index " + path_, indexed);
  // On a picture, so that the streams' interleaving ends both near the same time.
  const bool firstCut = !firstFragmentCut_ && streamIndex == video_.index && packet->dts != AV_NOPTS_VALUE &&
                        packet->dts * av_q2d(fileBase) >= kFirstFragmentSeconds;
  const int ret = av_interleaved_write_frame(context_.get(), packet);
  // The first fragment would come at the next key frame: a crash before it would keep nothing.
  if (firstCut && ret >= 0) {
    firstFragmentCut_ = true;
    CutFragmentLocked();
  }
  return ret;
}

void RecorderOutput::CutFragment() {
  std::lock_guard lock(writeMutex_);
  if (context_ && headerWritten_ && !finished_) CutFragmentLocked();
}

void RecorderOutput::CutFragmentLocked() {
  const int ret = av_write_frame(context_.get(), nullptr);
  if (ret < 0) LogFFmpegError("fragment " + path_, ret);
  avio_flush(context_->pb);
}

int RecorderOutput::Encode(Stream& s, AVFrame* frame) {
  if (frame) {
    if (frame->pts == AV_NOPTS_VALUE) frame->pts = s.nextPts;
    const int64_t units = s.encoder->codec_type == AVMEDIA_TYPE_AUDIO ? frame->nb_samples : 1;
    s.nextPts = frame->pts + units;
    if (s.encoder->codec_type == AVMEDIA_TYPE_VIDEO) frame->pict_type = AV_PICTURE_TYPE_NONE;
  }
  int ret = avcodec_send_frame(s.encoder.get(), frame);
  if (ret < 0) return ret;
  if (frame) s.unitsIn += s.encoder->codec_type == AVMEDIA_TYPE_AUDIO ? frame->nb_samples : 1;
  const PacketPtr packet = MakePacket();
  if (!packet) return AVERROR(ENOMEM);
  for (;;) {
    ret = avcodec_receive_packet(s.encoder.get(), packet.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return 0;
    if (ret < 0) return ret;
    const int w = WriteLocked(packet.get(), s.index, s.encoder->time_base);
    if (w < 0) LogFFmpegError("write " + path_, w);
    av_packet_unref(packet.get());
  }
}

int RecorderOutput::EncodeVideoFrame(AVFrame* frame) {
  std::lock_guard lock(writeMutex_);
  if (!video_.encoder || finished_ || !frame) return AVERROR(EINVAL);
  return Encode(video_, frame);
}

int RecorderOutput::EncodeAudioFrame(AVFrame* frame) {
  std::lock_guard lock(writeMutex_);
  if (!audio_.encoder || finished_ || !frame) return AVERROR(EINVAL);
  return Encode(audio_, frame);
}

int RecorderOutput::WritePacket(AVPacket* packet, int streamIndex, AVRational timeBase) {
  std::lock_guard lock(writeMutex_);
  if (!context_ || finished_ || streamIndex < 0 || unsigned(streamIndex) >= context_->nb_streams) {
    return AVERROR(EINVAL);
  }
  return WriteLocked(packet, streamIndex, timeBase);
}

int RecorderOutput::Finish() {
  {
    std::lock_guard lock(writeMutex_);
    if (finished_ || !context_) return -1;
    for (Stream* s : {&video_, &audio_}) {
      if (s->encoder && (s->encoder->codec->capabilities & AV_CODEC_CAP_DELAY)) Encode(*s, nullptr);
    }
    const int ret = av_write_trailer(context_.get());
    if (ret < 0) LogFFmpegError("trailer " + path_, ret);
    finished_ = ret >= 0;
  }
  if (file_.WriteError() != 0) return FinishAfterWriteFailure();
  if (!finished_) {
    Close();
    return -1;
  }
  const auto start = std::chrono::steady_clock::now();
  const FinishOutcome outcome = shadow_.Finish() ? file_.Finish(shadow_.Ftyp(), shadow_.Moov())
                                                 : FinishOutcome::Failed;
  Close();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
  const auto seconds = ms / 1000;
  LOG(INFO) << "faststart花费时间:" << seconds / 3600 << ":" << seconds / 60 % 60 << ":" << seconds % 60
            << " (" << ms << " ms, "
            << (outcome == FinishOutcome::InPlace  ? "in place"
                : outcome == FinishOutcome::Copied ? "copied"
                                                   : "failed, left as fragments")
            << ")";
  return 0;
}

int RecorderOutput::FinishAfterWriteFailure() {
  Close();
  {
    std::lock_guard lock(writeMutex_);
    finished_ = true;
  }
  // The index of every packet is not the file's: what reached the disk is finished from its
  // own fragments, as after a crash (left as fragments with the marker when that fails too).
  if (!file_.CutToWholeFragments()) return -1;
  const RecoveredFile finished = FinishInterruptedRecording(path_);
  LOG(INFO) << path_ << " after a failed write: " << int(finished.outcome) << ", " << finished.seconds << " s kept";
  return 0;
}

int64_t RecorderOutput::VideoFramesEncoded() const {
  std::lock_guard lock(writeMutex_);
  return video_.unitsIn;
}

int64_t RecorderOutput::AudioSamplesEncoded() const {
  std::lock_guard lock(writeMutex_);
  return audio_.unitsIn;
}

void RecorderOutput::Close() {
  video_.encoder.reset();
  audio_.encoder.reset();
  context_.reset();  // closes the file first
}

}  // namespace recording
