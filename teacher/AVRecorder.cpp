#include "AVRecorder.h"

#include <glog/logging.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "media/FfmpegLog.h"
#include "media/RecordError.h"
#include "media/RecorderOutput.h"
#include "platform/thread.h"
#include "teacherlink/LinkWire.h"
#include "teacherlink/ParameterSets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace tutorstation {
namespace {

constexpr int kFilterFailed = 20006;
constexpr std::size_t kSendPieceBytes = 16 * 1024;

int Even(int v) { return v < 2 ? 2 : v & ~1; }

}  // namespace

void FitOutputSize(int screenW, int screenH, int cw, int ch, int* width, int* height) {
  int w = screenW, h = screenH;
  if (cw > 0 && ch > 0) {
    h = static_cast<int>(static_cast<long long>(ch) * screenW / cw);
    if (h > screenH) {
      h = screenH;
      w = static_cast<int>(static_cast<long long>(screenH) * cw / ch);
    }
  }
  *width = Even(w);
  *height = Even(h);
}

CAVRecorder::CAVRecorder() { recording::InitFFmpeg(); }

CAVRecorder::~CAVRecorder() { Close(); }

int CAVRecorder::StartStream(const recording::CaptureInput& input, int screenW, int screenH,
                             const std::string& console, std::uint16_t port,
                             const StreamSettings& settings, std::function<void(End)> onEnd) {
  if (state_ == kStreaming) {
    LOG(WARNING) << "CAVRecorder::StartStream while streaming: ignored";
    return recording::kInvalidState;
  }
  if (!input_.IsOpen()) {
    const int opened = input_.OpenVideo(input);
    if (opened != 0) {
      LOG(WARNING) << "CODE:" << opened << " screen input " << input.format << " " << input.url;
      return opened;
    }
  }
  // The real capture size decides the shape; the screen only bounds it.
  const AVCodecContext* decoder = input_.Decoder();
  FitOutputSize(screenW, screenH, decoder->width, decoder->height, &width_, &height_);
  fps_ = settings.fps;
  const int prepared = OpenEncoder(settings);
  if (prepared != 0) {
    encoder_.reset();
    filter_ = {};
    return prepared;
  }
  lastPts_.reset();
  framesSent_ = 0;
  stopRequested_ = false;
  socket_.ClearAbort();
  state_ = kStreaming;
  thread_ = platform::StartThread("station-grab", [this, console, port, settings, onEnd] {
    CaptureThread(console, port, settings, onEnd);
  });
  return 0;
}

int CAVRecorder::OpenEncoder(const StreamSettings& s) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) {
    LOG(WARNING) << "CODE:" << recording::kVideoStreamAllocFailed << " Could not allocate video stream.";
    return recording::kVideoStreamAllocFailed;
  }
  recording::CodecContextPtr c(avcodec_alloc_context3(codec));
  const AVCodecContext* decoder = input_.Decoder();
  c->width = width_;
  c->height = height_;
  c->sample_aspect_ratio = decoder->sample_aspect_ratio;
  c->time_base = AVRational{1, s.fps};
  c->framerate = AVRational{s.fps, 1};
  c->gop_size = s.fps;
  c->keyint_min = s.fps;
  c->max_b_frames = 2;
  c->has_b_frames = 1;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->rc_min_rate = s.minRate;
  c->rc_max_rate = s.maxRate;
  c->rc_buffer_size = s.maxRate;
  c->bit_rate = s.bitRate;
  c->thread_count = recording::EncoderThreads(width_, height_, s.fps);
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // mp4 asks for it; the sets go in front of frames
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", "ultrafast", 0);
  av_dict_set(&options, "tune", "zerolatency", 0);
  const int opened = avcodec_open2(c.get(), codec, &options);
  av_dict_free(&options);
  if (opened < 0) {
    LOG(WARNING) << "CODE:" << recording::kVideoEncoderOpenFailed << " Video encoder could not be initialized.";
    return recording::kVideoEncoderOpenFailed;
  }
  std::string why;
  auto shaped = teacherlink::ShapeParameterSets(c->extradata, static_cast<std::size_t>(c->extradata_size), &why);
  if (!shaped) {
    LOG(WARNING) << "CODE:" << recording::kVideoEncoderOpenFailed << " " << width_ << "x" << height_
                 << ": " << why;
    return recording::kVideoEncoderOpenFailed;
  }
  parameterSets_ = std::move(*shaped);
  encoder_ = std::move(c);
  // Each picture goes to the encoder as it is captured: the console sees the screen a picture
  // sooner, and a capture that fell behind sends no burst of copies to catch up.
  if (recording::InitFilter(&filter_, decoder, encoder_.get(), recording::PictureTimes::kAsCaptured) < 0) {
    LOG(WARNING) << "CODE:" << kFilterFailed << " init video buffer filter failed";
    return kFilterFailed;
  }
  return 0;
}

bool CAVRecorder::SendMessage(const std::vector<std::uint8_t>& message) {
  using namespace std::chrono;
  const auto deadline = SendProgressWatch::Clock::now() + progress_->limit();
  // In pieces, so that a console that takes nothing is noticed at the limit even while a
  // send waits, and one that takes each piece is given the message's whole limit.
  for (std::size_t at = 0; at < message.size(); at += kSendPieceBytes) {
    const auto now = SendProgressWatch::Clock::now();
    const milliseconds left =
        std::min(progress_->Left(socket_.Progress(), now), duration_cast<milliseconds>(deadline - now));
    if (left <= milliseconds(0)) {
      LOG(WARNING) << "the console has taken nothing of the stream for " << progress_->limit().count() << " ms";
      linkError_ = ETIMEDOUT;
      return false;
    }
    socket_.SetTimeOut(static_cast<int>(left.count()));
    const std::size_t piece = std::min(kSendPieceBytes, message.size() - at);
    if (socket_.Send(message.data() + at, piece) != static_cast<int>(piece)) {
      LOG(WARNING) << "size <0，lasterror = " << socket_.LastError();
      linkError_ = socket_.LastError();
      return false;
    }
  }
  return true;
}

bool CAVRecorder::EncodeAndSend(AVFrame* frame) {
  // The picture's slot of the frame rate keeps the screen's time; a second picture in a slot
  // already sent (a capture catching up) is left out.
  if (frame->pts == AV_NOPTS_VALUE || (lastPts_ && frame->pts <= *lastPts_)) return true;
  lastPts_ = frame->pts;
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  if (avcodec_send_frame(encoder_.get(), frame) < 0) return true;  // logged by FFmpeg
  recording::PacketPtr packet = recording::MakePacket();
  while (avcodec_receive_packet(encoder_.get(), packet.get()) == 0) {
    teacherlink::PacketRecord r;
    r.pts = packet->pts;
    r.dts = packet->dts;
    r.flags = packet->flags & AV_PKT_FLAG_KEY ? teacherlink::kKeyFrameFlag : 0;
    r.duration = packet->duration > 0 ? packet->duration : 1;
    r.pos = -1;
    const auto message = teacherlink::EncodePacketMessage(
        r, parameterSets_.data(), parameterSets_.size(), packet->data,
        static_cast<std::size_t>(packet->size));
    av_packet_unref(packet.get());
    if (!SendMessage(message)) return false;
    ++framesSent_;
  }
  return true;
}

void CAVRecorder::CaptureThread(std::string console, std::uint16_t port, StreamSettings settings,
                                std::function<void(End)> onEnd) {
  auto end = [&](End why) {
    if (why == End::kConnectFailed) linkError_ = socket_.LastError();
    socket_.Close();
    if (!stopRequested_ && onEnd) onEnd(why);
  };
  socket_.SetOperationTimeout(settings.sendTimeoutMs);
  // The console asks for a buffer of kStreamWindowBytes, and its kernel keeps twice that.
  progress_.emplace(std::chrono::milliseconds(settings.sendTimeoutMs), 2 * teacherlink::kStreamWindowBytes);
  // The buffer is set before the connection so the kernel never grows it.
  if (!socket_.Socket() || !socket_.SetSendBuffer(teacherlink::kStreamSendBufferBytes) ||
      !socket_.Connect(console, port, settings.connectTimeoutMs)) {
    LOG(WARNING) << "Socket连接失败: " << socket_.LastError();
    end(End::kConnectFailed);
    return;
  }
  teacherlink::CodecRecord record;
  record.codecId = teacherlink::kWireCodecH264;
  record.bitRate = encoder_->bit_rate;
  record.flags = teacherlink::kGlobalHeaderFlag;
  record.extradataSize = static_cast<std::int32_t>(parameterSets_.size());
  record.timeBaseNum = 1;
  record.timeBaseDen = fps_;
  record.width = width_;
  record.height = height_;
  record.gopSize = encoder_->gop_size;
  record.sarNum = encoder_->sample_aspect_ratio.num;
  record.sarDen = encoder_->sample_aspect_ratio.den;
  record.maxRate = encoder_->rc_max_rate;
  record.minRate = encoder_->rc_min_rate;
  if (!SendMessage(teacherlink::EncodeCodecMessage(record))) {
    end(End::kLinkError);
    return;
  }

  recording::PacketPtr packet = recording::MakePacket();
  recording::FramePtr frame = recording::MakeFrame();
  std::int64_t firstPts = AV_NOPTS_VALUE;
  AVCodecContext* decoder = input_.Decoder();
  const AVRational streamBase = input_.Stream()->time_base;
  bool linkOk = true;
  while (!stopRequested_ && linkOk) {
    const int read = input_.Read(packet.get());
    if (read == AVERROR(EAGAIN)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (read < 0) {
      LOG(WARNING) << "read_frame_error";
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    av_packet_rescale_ts(packet.get(), streamBase, decoder->time_base);
    const int sent = avcodec_send_packet(decoder, packet.get());
    av_packet_unref(packet.get());
    if (sent < 0) {
      LOG(WARNING) << "Decode Error.（解码错误）";
      continue;
    }
    while (linkOk && avcodec_receive_frame(decoder, frame.get()) == 0) {
      if (firstPts == AV_NOPTS_VALUE) firstPts = frame->best_effort_timestamp;
      frame->pts = frame->best_effort_timestamp - firstPts;
      if (recording::FeedFilter(&filter_, frame.get()) < 0) {
        LOG(WARNING) << "Error while feeding the video filtergraph";
      } else {
        recording::DrainFilter(&filter_, encoder_.get(), [&](AVFrame* out) {
          if (linkOk && !stopRequested_) linkOk = EncodeAndSend(out);
        });
      }
      av_frame_unref(frame.get());
    }
  }
  if (!linkOk) {
    LOG(INFO) << "CAVRecorder::LinkError";
    end(End::kLinkError);
    return;
  }
  socket_.Close();
}

int CAVRecorder::Stop() {
  if (state_ != kStreaming) return 0;
  stopRequested_ = true;
  socket_.Abort();  // a send waiting on a console that stopped reading ends now
  if (thread_.joinable()) thread_.join();
  encoder_.reset();
  filter_ = {};
  parameterSets_.clear();
  state_ = kStopped;
  return 0;
}

int CAVRecorder::Close() {
  Stop();
  if (thread_.joinable()) thread_.join();
  input_.Close();
  width_ = height_ = 0;
  state_ = kIdle;
  return 0;
}

}  // namespace tutorstation
