#include "TelAVRecorder.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <glog/logging.h>

#include "AudioLevel.h"
#include "CaptureDevices.h"
#include "CaptureFailure.h"
#include "media/FfmpegLog.h"
#include "media/RecordError.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "teacherlink/LinkSettings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace recording {

using namespace teacherlink;

namespace {

int RateOr(std::int64_t value, int fallback) {
  const auto low = static_cast<std::int32_t>(value & 0xffffffff);  // stations send 32-bit rates
  return low > 0 ? low : fallback;
}

}  // namespace

CTelAVRecorder::CTelAVRecorder() : streamPort_(PortsFromSettings().stream) { InitFFmpeg(); }

CTelAVRecorder::~CTelAVRecorder() { StopPreview(); }

void CTelAVRecorder::SetOwnerWindow(PostMessageFn post) { post_ = std::move(post); }

void CTelAVRecorder::SetPreviewSink(std::function<void(const AVFrame*)> sink) {
  previewSink_ = std::move(sink);
}

void CTelAVRecorder::SetPreviewSize(int width, int height) {
  previewWidth_ = width;
  previewHeight_ = height;
}

void CTelAVRecorder::SetAudioDevice(const std::string& name) { audioDevice_ = name; }

int CTelAVRecorder::ListenDataLink() {
  if (state_ != kIdle || starter_.joinable()) return kInvalidState;  // StopPreview first
  receiver_ = std::make_unique<CTeacherStreamReceiver>(limits_);
  const int code = receiver_->Listen(streamPort_);
  if (code != 0) {
    SetErrorText(receiver_->LastErrorText());
    receiver_.reset();
  }
  return code;
}

std::uint16_t CTelAVRecorder::StreamPort() const {
  return receiver_ ? receiver_->ListeningPort() : streamPort_;
}

int CTelAVRecorder::StartPreview(const std::string& stationAddress) {
  LOG(INFO) << "CTelAVRecorder::StartPreview";
  if (state_ != kIdle) return kInvalidState;
  SetErrorText("");
  if (!receiver_ || !receiver_->IsListening()) {
    if (const int code = ListenDataLink()) return code;
  }
  // On a failure the receiver stays (closed) until StopPreview or the next ListenDataLink:
  // StopPreview may be aborting it from another thread.
  if (const int code = receiver_->AcceptStation(stationAddress, &codec_)) {
    SetErrorText(receiver_->LastErrorText());
    return code;
  }
  if (InitDecoder(codec_) != 0) {
    const std::string text = "接收codeceContext失败";
    LOG(ERROR) << "CODE:" << kTeacherReceiveFailed << ", " << text;
    SetErrorText(text);
    receiver_->CloseDataLink();
    decoder_.reset();
    return kTeacherReceiveFailed;
  }
  int code = 0;
  if (previewWindow_ != 0) {
    preview_ = std::make_unique<VideoPreview>(previewWindow_, previewWidth_, previewHeight_);
    code = preview_->Start();
  }
  if (code == 0 && !audioDevice_.empty()) code = OpenAudioInput();
  if (code != 0) {
    preview_.reset();
    receiver_->CloseDataLink();
    decoder_.reset();
    return code;
  }
  audioBreak_ = false;
  state_ = kPreviewing;
  receiver_->StartReceiving([this] { LinkError(); });
  videoThread_ = platform::StartThread("tel-video", [this] { VideoThread(); });
  if (audio_.IsOpen()) audioThread_ = platform::StartThread("tel-audio", [this] { AudioThread(); });
  return 0;
}

void CTelAVRecorder::StartPreviewAsync(const std::string& stationAddress,
                                       std::function<void(int)> done) {
  if (state_ != kIdle || starter_.joinable()) {
    done(kInvalidState);
    return;
  }
  if (!receiver_ || !receiver_->IsListening()) {
    if (const int code = ListenDataLink()) {
      done(code);
      return;
    }
  }
  starter_ = platform::StartThread("tel-start", [this, stationAddress, done = std::move(done)] {
    done(StartPreview(stationAddress));
  });
}

int CTelAVRecorder::InitDecoder(const CodecRecord& record) {
  const auto id = CodecFromWire(record.codecId);
  const AVCodec* codec = id ? avcodec_find_decoder(*id) : nullptr;
  if (codec == nullptr) {
    LOG(ERROR) << "Codec not found";
    return -1;
  }
  decoder_.reset(avcodec_alloc_context3(codec));
  if (decoder_ == nullptr) {
    LOG(ERROR) << "Could not allocate video codec context";
    return -1;
  }
  decoder_->width = record.width;
  decoder_->height = record.height;
  decoder_->pix_fmt = AV_PIX_FMT_YUV420P;
  if (record.sarNum > 0 && record.sarDen > 0) {
    decoder_->sample_aspect_ratio = AVRational{record.sarNum, record.sarDen};
  }
  decoder_->time_base = AVRational{record.timeBaseNum, record.timeBaseDen};
  decoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int ret = avcodec_open2(decoder_.get(), codec, nullptr);
  if (ret < 0) {
    LogFFmpegError("Could not open codec", ret);
    return -1;
  }
  return 0;
}

int CTelAVRecorder::OpenAudioInput() {
  CaptureInput input;
  const int code = ResolveAudioInput(audioDevice_, &input) ? audio_.OpenAudio(input) : kAudioDeviceError;
  if (code != 0) LOG(ERROR) << "CODE:" << code << ", microphone " << audioDevice_;
  return code;
}

void CTelAVRecorder::SetErrorText(std::string text) {
  std::lock_guard lock(errorMutex_);
  errorText_ = std::move(text);
}

std::string CTelAVRecorder::LastErrorText() const {
  std::lock_guard lock(errorMutex_);
  return errorText_;
}

void CTelAVRecorder::LinkError() {
  LOG(WARNING) << "CTelAVRecorder::LinkError";
  if (post_) post_(kLinkTimeOutMessage, 0, 0);
}

void CTelAVRecorder::VideoThread() {
  const PacketPtr packet = MakePacket();
  const FramePtr frame = MakeFrame();
  if (!packet || !frame) return;
  StreamPacket received;
  while (state_ != kIdle) {
    if (receiver_->ReadPacket(&received) != CTeacherStreamReceiver::ReadResult::Packet) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // The whole message body decodes on its own: the parameter sets come with every frame.
    if (av_new_packet(packet.get(), static_cast<int>(received.data.size())) < 0) continue;
    std::memcpy(packet->data, received.data.data(), received.data.size());
    packet->pts = received.record.pts;
    packet->dts = received.record.dts;
    packet->flags = received.record.flags & kKeyFrameFlag ? AV_PKT_FLAG_KEY : 0;
    const int sent = avcodec_send_packet(decoder_.get(), packet.get());
    av_packet_unref(packet.get());
    if (sent < 0) {
      LOG(WARNING) << "Decode Error.";
      continue;
    }
    while (avcodec_receive_frame(decoder_.get(), frame.get()) == 0) {
      if (preview_) preview_->Offer(frame.get());
      if (previewSink_) previewSink_(frame.get());
      av_frame_unref(frame.get());
    }
    WriteStreamPacket(received);
  }
}

void CTelAVRecorder::WriteStreamPacket(const StreamPacket& received) {
  const auto total = static_cast<std::int32_t>(received.data.size() + kPacketPrefixSize);
  const std::size_t headerSize = static_cast<std::size_t>(ExtradataSizeFor(codec_, total));
  if (received.data.size() <= headerSize) {
    LOG(WARNING) << "packet of " << received.data.size() << " bytes has no frame after its "
                 << headerSize << "-byte codec header";
    return;
  }
  std::lock_guard lock(recordMutex_);
  parameterSets_.assign(received.data.begin(), received.data.begin() + headerSize);
  if (!output_) return;

  const PacketRecord& r = received.record;
  StreamTimes t;
  t.dts = r.dts == AV_NOPTS_VALUE ? r.pts : r.dts;
  t.pts = r.pts == AV_NOPTS_VALUE ? t.dts : r.pts;
  // A peer's time stamps stay far from overflow; a picture lasts at most ten seconds.
  constexpr std::int64_t kMaxTicks = std::int64_t{1} << 50;
  if (t.pts > kMaxTicks || t.pts < -kMaxTicks || t.dts > kMaxTicks || t.dts < -kMaxTicks) {
    LOG(WARNING) << "stream packet with time stamps out of range dropped";
    return;
  }
  const std::int64_t maxDuration = 10LL * codec_.timeBaseDen / codec_.timeBaseNum + 1;
  t.duration = r.duration > 0 && r.duration <= maxDuration ? r.duration : 1;
  t.key = r.flags & kKeyFrameFlag;
  const std::uint8_t* frame = received.data.data() + headerSize;
  const std::size_t frameSize = received.data.size() - headerSize;

  if (draining_) {
    // After a pause or a stop, the B-frames still due fill the pictures before the last
    // reference picture; the next picture after it closes the segment.
    if (t.pts < maxPtsIn_) {
      WriteRetimed(t, frame, frameSize);
      return;
    }
    draining_ = false;
    drained_.notify_all();
    // What came before a pause is on the disk while the pause lasts.
    if (state_ == kPaused) output_->CutFragment();
  }
  if (state_ != kRecording) return;
  if (waitForKeyFrame_ && !t.key) return;  // a recording, and every resume, starts at a key frame
  const std::int64_t offsetBefore = pauseOffsetTicks_;
  if (!PictureWritten()) {
    // The file starts with its first picture shown: B-frames put decoding ahead of it, and
    // the muxer's edit list takes the negative decoding times.
    shiftTicks_ = t.pts;
    pauseOffsetTicks_ = 0;
  } else if (resumePending_) {
    // Cut as much as all pauses lasted, as camera and sound do (the station's pictures keep
    // the real time): the last picture stands until this key frame. A key frame taken during
    // the pause (still in the station's encoder at the resume) would land before the last
    // picture: the next one, a picture group later, is taken instead. A station whose time
    // falls further behind goes on right after the last picture.
    const std::int64_t dtsOut = std::max(lastDtsOut_ + t.duration,
                                         maxPtsOut_ + t.duration - (t.pts - t.dts));
    const std::int64_t fits = t.dts - shiftTicks_ - aheadCutTicks_ - dtsOut;  // the most that may be cut
    const std::int64_t paused =
        av_rescale_q(pausedUs_, AVRational{1, 1000000}, AVRational{codec_.timeBaseNum, codec_.timeBaseDen});
    const std::int64_t group = codec_.gopSize > 0 ? codec_.gopSize : codec_.timeBaseDen / std::max(1, codec_.timeBaseNum);
    if (paused > fits && paused - fits <= group) return;
    pauseOffsetTicks_ = std::min(paused, fits);
  }
  if (PictureWritten() && !KeepsToTheClock(t)) {
    pauseOffsetTicks_ = offsetBefore;
    waitForKeyFrame_ = true;  // the pictures after a dropped one need it
    return;
  }
  if (WriteRetimed(t, frame, frameSize)) {
    waitForKeyFrame_ = false;
    resumePending_ = false;
  } else {
    pauseOffsetTicks_ = offsetBefore;
  }
}

// A picture more than kAheadOfClockUs ahead of the recording's clock: a key frame is moved back
// to the clock as far as the pictures written allow (the time between is cut, as for a pause);
// any other picture, or a key frame that stays too far ahead, is refused.
bool CTelAVRecorder::KeepsToTheClock(const StreamTimes& t) {
  const AVRational us{1, 1000000};
  const AVRational tb{codec_.timeBaseNum, codec_.timeBaseDen};
  const std::int64_t clock = av_rescale_q(clock_.SinceStartUs() - clock_.PausedUs(), us, tb);
  const std::int64_t limit = clock + av_rescale_q(kAheadOfClockUs, us, tb);
  const std::int64_t offset = shiftTicks_ + pauseOffsetTicks_ + aheadCutTicks_;
  const std::int64_t pts = t.pts - offset;
  if (pts <= limit) return true;
  if (t.key) {
    // As at a resume: it follows the last shown and the last decoded picture.
    const std::int64_t dtsOut = std::max(lastDtsOut_ + t.duration, maxPtsOut_ + t.duration - (t.pts - t.dts));
    const std::int64_t cut = std::min(pts - clock, t.dts - offset - dtsOut);
    if (cut > 0 && pts - cut <= limit) {
      aheadCutTicks_ += cut;
      if (ahead_.Pass()) {
        LOG(WARNING) << "station pictures ahead of the recording's clock: a key frame moved back by "
                     << av_rescale_q(cut, tb, AVRational{1, 1000}) << " ms (" << ahead_.count() << " so far)";
      }
      return true;
    }
  }
  if (ahead_.Pass()) {
    LOG(WARNING) << "station picture " << av_rescale_q(pts - clock, tb, AVRational{1, 1000})
                 << " ms ahead of the recording's clock dropped (" << ahead_.count() << " so far)";
  }
  return false;
}

bool CTelAVRecorder::WriteRetimed(const StreamTimes& t, const std::uint8_t* frame, std::size_t size) {
  const std::int64_t dts = t.dts - shiftTicks_ - pauseOffsetTicks_ - aheadCutTicks_;
  const std::int64_t pts = t.pts - shiftTicks_ - pauseOffsetTicks_ - aheadCutTicks_;
  if ((PictureWritten() && dts <= lastDtsOut_) || pts < dts) {
    LOG(WARNING) << "stream packet out of order dropped: pts " << t.pts << ", dts " << t.dts;
    return false;
  }
  lastDtsOut_ = dts;
  maxPtsOut_ = std::max(maxPtsOut_, pts);
  endOut_ = std::max(endOut_, pts + t.duration);
  maxPtsIn_ = std::max(maxPtsIn_, t.pts);
  clock_.NoteStart();

  const PacketPtr packet = MakePacket();
  if (packet == nullptr || av_new_packet(packet.get(), static_cast<int>(size)) < 0) return false;
  std::memcpy(packet->data, frame, size);
  packet->pts = pts;
  packet->dts = dts;
  packet->duration = t.duration;
  packet->pos = -1;
  packet->flags = t.key ? AV_PKT_FLAG_KEY : 0;
  const int ret = output_->WritePacket(packet.get(), output_->VideoStream()->index,
                                       AVRational{codec_.timeBaseNum, codec_.timeBaseDen});
  if (ret < 0) {
    LogFFmpegError("write stream packet", ret);
  } else {
    ++packetsWritten_;
  }
  return true;
}

void CTelAVRecorder::AudioThread() {
  const PacketPtr packet = MakePacket();
  const FramePtr frame = MakeFrame();
  if (!packet || !frame) return;
  CaptureFailureWatch watch;
  MicrophoneMonitor monitor;  // closed (after playing what it holds) when the thread ends
  if (monitor_) monitor.Open(audio_.Decoder());
  while (state_ != kIdle) {
    if (audioBreak_) {
      LOG(INFO) << "audiothreadbreak";
      break;
    }
    const int ret = audio_.Read(packet.get());
    if (watch.Failed(ret, std::chrono::steady_clock::now())) {
      volume_ = 0;
      SetErrorText(platform::ToUtf8(GetRecordErrorText(kAudioDeviceError)));
      PostCaptureFailure(post_, kAudioDeviceError, audio_.Name(), ret);
      break;
    }
    if (ret == AVERROR(EAGAIN)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (ret < 0) {
      LogFFmpegError("microphone read", ret);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (avcodec_send_packet(audio_.Decoder(), packet.get()) >= 0) {
      while (avcodec_receive_frame(audio_.Decoder(), frame.get()) == 0) {
        volume_ = PeakLevel(frame.get());
        WriteAudioFrame(frame.get());
        monitor.Write(frame.get());
        av_frame_unref(frame.get());
      }
    }
    av_packet_unref(packet.get());
  }
}

void CTelAVRecorder::WriteAudioFrame(AVFrame* frame) {
  std::lock_guard lock(recordMutex_);
  // Sound joins the file with its first picture; paused sound is left out, so the sample count
  // is the file's sound clock.
  if (state_ != kRecording || !output_ || !audioFilter_ || !PictureWritten()) return;
  frame->pts = audioSamplesOut_;
  audioSamplesOut_ += frame->nb_samples;
  if (FeedFilter(audioFilter_.get(), frame) < 0) {
    LOG(WARNING) << "Error while feeding the audio filtergraph";
    return;
  }
  DrainFilter(audioFilter_.get(), output_->AudioEncoder(),
              [this](AVFrame* filtered) { output_->EncodeAudioFrame(filtered); });
}

int CTelAVRecorder::AddStationVideoStream(RecorderOutput* output,
                                          const std::vector<std::uint8_t>& parameterSets) const {
  // The stream carries the station's pictures as they are: its header is the station's
  // parameter sets (Annex B; the MP4 writer turns them into its own form).
  const CodecParametersPtr par(avcodec_parameters_alloc());
  if (par == nullptr) return kVideoStreamAllocFailed;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_H264;
  par->format = AV_PIX_FMT_YUV420P;
  par->width = codec_.width;
  par->height = codec_.height;
  if (codec_.sarNum > 0 && codec_.sarDen > 0) par->sample_aspect_ratio = AVRational{codec_.sarNum, codec_.sarDen};
  par->bit_rate = RateOr(codec_.bitRate, 400000);
  par->extradata = static_cast<std::uint8_t*>(av_mallocz(parameterSets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  int code = kVideoStreamAllocFailed;
  if (par->extradata != nullptr) {
    std::memcpy(par->extradata, parameterSets.data(), parameterSets.size());
    par->extradata_size = static_cast<int>(parameterSets.size());
    code = output->AddCopiedVideoStream(par.get(), AVRational{codec_.timeBaseNum, codec_.timeBaseDen});
  }
  return code;
}

int CTelAVRecorder::StartRecord() {
  LOG(INFO) << "CTelAVRecorder::StartRecord";
  if (state_ != kPreviewing) return kNothingToRecord;
  // The file's codec header is the station's own: wait for the first packet that brings it.
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.receiveTimeoutMs);
  std::vector<std::uint8_t> parameterSets;
  while (true) {
    {
      std::lock_guard lock(recordMutex_);
      parameterSets = parameterSets_;
    }
    if (!parameterSets.empty() || std::chrono::steady_clock::now() >= due) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (parameterSets.empty()) {
    LOG(ERROR) << "CODE:" << kNothingToRecord << ", no picture from the station yet";
    return kNothingToRecord;
  }
  if (outputFile_.empty()) {
    LOG(INFO) << "CODE:" << kInvalidOutputPath << ", No video Stream found.";
    return kInvalidOutputPath;
  }

  auto output = std::make_unique<RecorderOutput>(outputFile_);
  output->OnWriteFailed([this, path = outputFile_](int error) {
    SetErrorText(platform::ToUtf8(GetRecordErrorText(WriteFailureCode(error))));
    PostWriteFailure(post_, path, error);
  });
  if (const int code = AddStationVideoStream(output.get(), parameterSets)) return code;

  auto filter = std::make_unique<RecorderFilter>();
  if (audio_.IsOpen()) {
    if (const int code = output->AddAudioStream()) return code;
    if (InitFilter(filter.get(), audio_.Decoder(), output->AudioEncoder()) < 0) {
      LOG(ERROR) << "CODE:" << kOutputOpenFailed << ", init audio buffer filter failed";
      return kOutputOpenFailed;
    }
  }
  if (const int code = output->Start()) return code;

  std::lock_guard lock(recordMutex_);
  ResetRecordingValues();
  packetsWritten_ = 0;
  output_ = std::move(output);
  if (audio_.IsOpen()) audioFilter_ = std::move(filter);
  state_ = kRecording;
  return 0;
}

int CTelAVRecorder::Pause() {
  LOG(INFO) << "CTelAVRecorder::Pause";
  std::lock_guard lock(recordMutex_);
  if (state_ != kRecording) return 0;
  state_ = kPaused;
  clock_.Pause();
  if (PictureWritten()) {
    pauseStartUs_ = clock_.NowUs();
    resumePending_ = true;
    draining_ = true;
  }
  waitForKeyFrame_ = true;
  return 0;
}

int CTelAVRecorder::Resume() {
  LOG(INFO) << "CTelAVRecorder::Resume";
  std::lock_guard lock(recordMutex_);
  if (state_ != kPaused) return 0;
  clock_.Resume();
  if (resumePending_) {
    pausedUs_ += clock_.NowUs() - pauseStartUs_;
  }
  state_ = kRecording;
  return 0;
}

int CTelAVRecorder::StopRecord() {
  if (state_ != kRecording && state_ != kPaused) return 0;
  LOG(INFO) << "CTelAVRecorder::StopRecord";
  std::unique_ptr<RecorderOutput> output;
  std::int64_t seconds = 0, fileSeconds = 0;
  {
    std::unique_lock lock(recordMutex_);
    if (state_ == kRecording && PictureWritten()) draining_ = true;
    state_ = kPreviewing;
    // The pictures still due before the last one written (at most a second's worth).
    drained_.wait_for(lock, std::chrono::milliseconds(1000), [this] { return !draining_; });
    draining_ = false;
    output = std::move(output_);
    audioFilter_.reset();
    seconds = clock_.DurationSeconds();
    // What the file holds: its pictures, and the sound that came with them.
    std::int64_t fileUs = av_rescale_q(endOut_, AVRational{codec_.timeBaseNum, codec_.timeBaseDen}, AVRational{1, 1000000});
    if (audio_.IsOpen() && audio_.Decoder()->sample_rate > 0) {
      fileUs = std::max(fileUs, audioSamplesOut_ * 1000000 / audio_.Decoder()->sample_rate);
    }
    fileSeconds = fileUs / 1000000;
  }
  if (output && output->Finish() != 0) LOG(ERROR) << "could not finish " << outputFile_;
  LOG(INFO) << outputFile_ << " 视频时长 " << fileSeconds / 3600 << ":" << fileSeconds / 60 % 60 << ":"
            << fileSeconds % 60 << ", " << packetsWritten_ << " pictures, recorded for " << seconds << " s";
  std::lock_guard lock(recordMutex_);
  ResetRecordingValues();
  return 0;
}

void CTelAVRecorder::ResetRecordingValues() {
  waitForKeyFrame_ = true;
  resumePending_ = false;
  shiftTicks_ = 0;
  pauseOffsetTicks_ = 0;
  aheadCutTicks_ = 0;
  lastDtsOut_ = kNoDts;
  maxPtsOut_ = INT64_MIN;
  endOut_ = 0;
  maxPtsIn_ = INT64_MIN;
  pauseStartUs_ = pausedUs_ = 0;
  draining_ = false;
  audioSamplesOut_ = 0;
  clock_.Reset();
}

int CTelAVRecorder::StopPreview() {
  LOG(INFO) << "CTelAVRecorder::StopPreview";
  if (starter_.joinable()) {
    if (receiver_) receiver_->Abort();  // ends a wait for the station at once
    starter_.join();
  }
  if (state_ == kRecording || state_ == kPaused) StopRecord();
  state_ = kIdle;
  if (receiver_) receiver_->CloseDataLink();  // ends the receive thread at once
  if (videoThread_.joinable()) videoThread_.join();
  if (audioThread_.joinable()) audioThread_.join();  // reads never block
  if (preview_) preview_->Stop();
  preview_.reset();
  receiver_.reset();
  decoder_.reset();
  audio_.Close();
  volume_ = 0;
  {
    std::lock_guard lock(recordMutex_);
    parameterSets_.clear();
    packetsWritten_ = 0;
    ResetRecordingValues();
  }
  return 0;
}

int CTelAVRecorder::StopAudioPreview() {
  if (state_ != kPreviewing) return 0;
  audioBreak_ = true;
  if (audioThread_.joinable()) audioThread_.join();
  audio_.Close();
  volume_ = 0;
  audioDevice_.clear();
  return 0;
}

int CTelAVRecorder::StartAudioPreview() {
  if (state_ != kPreviewing || !audioBreak_) return 0;
  audioBreak_ = false;
  if (audioDevice_.empty()) return 0;
  if (const int code = OpenAudioInput()) return code;
  volume_ = 0;
  audioThread_ = platform::StartThread("tel-audio", [this] { AudioThread(); });
  return 0;
}

}  // namespace recording
