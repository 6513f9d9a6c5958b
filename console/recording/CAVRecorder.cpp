/*
 * Runs a capture session as a state machine (idle, previewing, recording, paused) around two
 * threads that read and decode until the state is idle or their input fails for good. StartPreview
 * opens the inputs before either thread exists; StartRecord then builds the output and its filter
 * graphs beside the running threads and swaps them in under the feed locks. While recording, a
 * decoded frame gets its pts from the shared clock, passes through its graph and reaches the
 * encoder on the thread that decoded it. The capture threads never take controlMutex_, so stopping
 * can hold it while it joins them.
 */
#include "CAVRecorder.h"

#include <glog/logging.h>

#include <algorithm>
#include <chrono>

#include "AudioLevel.h"
#include "CaptureDevices.h"
#include "CaptureFailure.h"
#include "media/FfmpegHandles.h"
#include "media/FfmpegLog.h"
#include "media/RecordError.h"
#include "platform/text.h"
#include "platform/thread.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

using namespace recording;

namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Logs a repeated failure once in a while only.
bool Throttled(int64_t& count) { return count++ % 100 == 0; }

}  // namespace

// The wanted width is tried first and the height derived from it; if that height is too large, the
// wanted height is kept and the width derived instead. For a wanted 640 x 480, a 1920 x 1080 input
// gives 640 * 1080 / 1920 = 360 lines, which fits. A 480 x 640 input gives 853 lines, too many, so
// the result is 480 * 480 / 640 = 360 by 480. Clearing the lowest bit rounds down, so a side does
// not grow past the wanted size.
void FitOutputSize(int w, int h, int iw, int ih, int* width, int* height) {
  *width = w;
  *height = h;
  // With no input size known yet (0 outside a preview) the wanted size stands and is only made
  // even; this also keeps the divisions away from zero.
  if (ih >= 1 && iw > 0) {
    *height = int(int64_t(w) * ih / iw);
    if (*height > h) {
      *width = int(int64_t(h) * iw / ih);
      *height = h;
    }
  }
  *width &= ~1;
  *height &= ~1;
}

CAVRecorder::CAVRecorder() { InitFFmpeg(); }

// The threads use this object, and destroying a std::thread that is still joinable terminates the
// process, so they are joined before any member goes.
CAVRecorder::~CAVRecorder() { StopPreview(); }

void CAVRecorder::SetOwnerWindow(PostMessageFn post) { post_ = std::move(post); }

// For the screen the given name is ignored. The fixed text keeps videoDevice_ non-empty, which
// StartPreviewLocked requires.
void CAVRecorder::SetVideoDevice(const std::string& name, int kind) {
  videoKind_ = kind;
  videoDevice_ = kind == 1 ? "desktop" : name;
}

void CAVRecorder::SetAudioDevice(const std::string& name) { audioDevice_ = name; }
void CAVRecorder::SetPreviewWindow(unsigned long window) { previewWindow_ = window; }
void CAVRecorder::SetPreviewSize(int width, int height) {
  previewWidth_ = width;
  previewHeight_ = height;
}
void CAVRecorder::SetMonitor(bool on) { monitor_ = on; }

// ---- preview -------------------------------------------------------------------------------

int CAVRecorder::StartPreview() {
  std::lock_guard lock(controlMutex_);
  return StartPreviewLocked();
}

// An earlier start worker is joined first, since assigning over a joinable std::thread terminates
// the process. `done` runs after StartPreview has released controlMutex_, so it may make control
// calls such as StartRecord; StopPreview is barred because it would join the very thread it runs
// on.
void CAVRecorder::StartPreviewAsync(std::function<void(int)> done) {
  std::thread previous;
  {
    std::lock_guard lock(controlMutex_);
    previous = std::move(startThread_);
  }
  if (previous.joinable()) previous.join();  // it takes controlMutex_ itself
  std::lock_guard lock(controlMutex_);
  startThread_ = platform::StartThread("rec-start", [this, done = std::move(done)] {
    const int result = StartPreview();
    if (done) done(result);
  });
}

// The caller holds controlMutex_. Inputs and preview are opened one after another, and a later
// failure closes what was opened before it; the state stays idle, so the start can be tried again.
int CAVRecorder::StartPreviewLocked() {
  LOG(INFO) << "CAVRecorder::StartPreview";
  if (state_ != kIdle) return kInvalidState;
  if (videoDevice_.empty()) return kDeviceNotSet;
  {
    std::lock_guard lock(errorMutex_);
    errorText_.clear();
  }
  CaptureInput input;
  if (!ResolveVideoInput(videoDevice_, videoKind_, &input)) {
    LOG(INFO) << "CODE:" << kVideoDeviceError << ", no device named " << videoDevice_;
    return kVideoDeviceError;
  }
  if (const int ret = video_.OpenVideo(input)) return ret;
  inputWidth_ = video_.Decoder()->width;
  inputHeight_ = video_.Decoder()->height;
  if (previewWindow_ != 0) {
    preview_ = std::make_unique<VideoPreview>(previewWindow_, previewWidth_, previewHeight_);
    if (const int ret = preview_->Start()) {
      preview_.reset();
      video_.Close();
      return ret;
    }
  }
  // Without a microphone name audio_ stays closed, and its IsOpen later decides whether there is
  // an audio thread and an audio stream. A microphone that is named but cannot be opened fails the
  // whole start instead of leaving a silent preview.
  if (!audioDevice_.empty()) {
    CaptureInput mic;
    int ret = ResolveAudioInput(audioDevice_, &mic) ? audio_.OpenAudio(mic) : kAudioDeviceError;
    if (ret != 0) {
      LOG(INFO) << "CODE:" << ret << ", microphone " << audioDevice_;
      preview_.reset();
      video_.Close();
      return ret;
    }
  }
  // The state has to change before the threads start: their loops run only while it is not idle,
  // so a thread that began earlier could end at once.
  state_ = kPreviewing;
  videoThread_ = platform::StartThread("rec-video", [this] { VideoThread(); });
  if (audio_.IsOpen()) audioThread_ = platform::StartThread("rec-audio", [this] { AudioThread(); });
  return 0;
}

int CAVRecorder::StopPreview() {
  // A start still running on its worker finishes first.
  std::thread start;
  {
    // Only the handle is taken under the lock. Joining with it held would deadlock, because the
    // worker needs controlMutex_ to finish its start.
    std::lock_guard lock(controlMutex_);
    start = std::move(startThread_);
  }
  if (start.joinable()) start.join();
  std::lock_guard lock(controlMutex_);
  StopPreviewLocked();
  return 0;
}

// The order matters: the recording is finished while the decoders it reads time bases from are
// open, then the threads end, and only then are the preview and inputs they use closed. Device
// names and output settings are cleared, so they must be set again before the next start; the
// owner, preview window, preview size and monitor choice stay.
void CAVRecorder::StopPreviewLocked() {
  LOG(INFO) << "CAVRecorder::StopPreview";
  if (state_ == kRecording || state_ == kPaused) StopRecordLocked();
  // A loop sees this only between reads, so the joins below can last as long as the read or sleep
  // in progress. A thread that already ended on a capture failure is still joinable and is
  // collected here too.
  state_ = kIdle;
  if (videoThread_.joinable()) videoThread_.join();
  if (audioThread_.joinable()) audioThread_.join();
  if (preview_) preview_->Stop();
  preview_.reset();
  video_.Close();
  audio_.Close();
  videoDevice_.clear();
  audioDevice_.clear();
  videoKind_ = 0;
  inputWidth_ = inputHeight_ = 0;
  volume_ = 0;
  ResetOutputSettings();
  outputFile_.clear();
  useOutputSize_ = false;
}

// ---- output settings -------------------------------------------------------------------------

void CAVRecorder::SetUseOutputSize(bool on) { useOutputSize_ = on; }

// The aspect comes from the input size StartPreview stored, so an earlier call cannot keep it.
// InitOutput uses the result only when useOutputSize_ is set.
void CAVRecorder::SetOutputSize(int width, int height) {
  FitOutputSize(width, height, inputWidth_, inputHeight_, &outputWidth_, &outputHeight_);
}

void CAVRecorder::SetOutputFile(const std::string& path) { outputFile_ = path; }

void CAVRecorder::SetBitRate(int bitRate, int minimumRate, int maximumRate) {
  bitRate_ = bitRate;
  minBitRate_ = minimumRate;
  maxBitRate_ = maximumRate;
}

void CAVRecorder::SetFrameRate(int framesPerSecond) { frameRate_ = framesPerSecond; }

// Runs after a recording as well as after a preview. The file path and useOutputSize_ are not
// touched here: after StopRecord both still hold, and the next StartRecord uses the same path
// unless another is set.
void CAVRecorder::ResetOutputSettings() {
  frameRate_ = 15;
  outputWidth_ = 640;
  outputHeight_ = 480;
  bitRate_ = 400000;
  minBitRate_ = 200000;
  maxBitRate_ = 600000;
}

// ---- recording -------------------------------------------------------------------------------

int CAVRecorder::InitOutput() {
  if (outputFile_.empty()) return kInvalidOutputPath;
  // Everything is built in locals, so an early return discards it and leaves the recorder
  // previewing as before. A stream is added before its graph, because InitFilter needs that
  // stream's encoder.
  auto output = std::make_unique<RecorderOutput>(outputFile_);
  // The path is copied into the callback because outputFile_ may already name another file when a
  // write fails.
  output->OnWriteFailed([this, path = outputFile_](int error) {
    {
      std::lock_guard lock(errorMutex_);
      errorText_ = platform::ToUtf8(GetRecordErrorText(WriteFailureCode(error)));
    }
    PostWriteFailure(post_, path, error);
  });
  const AVCodecContext* vdec = video_.Decoder();
  VideoOutputSettings settings;
  settings.width = useOutputSize_ ? outputWidth_ : vdec->width;
  settings.height = useOutputSize_ ? outputHeight_ : vdec->height;
  settings.sampleAspect = vdec->sample_aspect_ratio;
  settings.frameRate = frameRate_;
  settings.bitRate = bitRate_;
  settings.minBitRate = minBitRate_;
  settings.maxBitRate = maxBitRate_;
  if (const int ret = output->AddVideoStream(settings)) return ret;
  auto videoFilter = std::make_unique<RecorderFilter>();
  int ret = InitFilter(videoFilter.get(), vdec, output->VideoEncoder());
  if (ret < 0) {
    LogFFmpegError("init video buffer filter failed", ret);
    return kOutputOpenFailed;
  }
  std::unique_ptr<RecorderFilter> audioFilter;
  if (audio_.IsOpen()) {
    if (const int code = output->AddAudioStream()) return code;
    audioFilter = std::make_unique<RecorderFilter>();
    ret = InitFilter(audioFilter.get(), audio_.Decoder(), output->AudioEncoder());
    if (ret < 0) {
      LogFFmpegError("init audio buffer filter failed", ret);
      return kOutputOpenFailed;
    }
  }
  if (const int code = output->Start()) return code;  // `output` removes its file

  // The parts are swapped in together, so a set filter implies a set output_, which the feeding
  // methods rely on when they check only the filter. The clock and the running values start afresh
  // here because they belong to one recording.
  std::scoped_lock feed(videoFeedMutex_, audioFeedMutex_);
  output_ = std::move(output);
  videoFilter_ = std::move(videoFilter);
  audioFilter_ = std::move(audioFilter);
  clock_.Reset();
  audioRescaleLast_ = 0;
  lastVideoPts_.reset();
  return 0;
}

int CAVRecorder::StartRecord() {
  std::lock_guard lock(controlMutex_);
  if (state_ != kPreviewing) {
    LOG(INFO) << "CODE:" << kNothingToRecord << ", Start previewing before recoding.";
    return kNothingToRecord;
  }
  if (const int ret = InitOutput()) return ret;
  // Set last: until now the feeding methods return early, so no frame reaches a recording that is
  // only half in place.
  state_ = kRecording;
  return 0;
}

// The capture threads go on reading and previewing; FeedVideo and FeedAudio drop their frames
// while the state is not recording. In any other state the call changes nothing and still returns
// 0.
int CAVRecorder::Pause() {
  LOG(INFO) << "CAVRecorder::Pause";
  std::lock_guard lock(controlMutex_);
  if (state_ == kRecording) {
    clock_.Pause();
    state_ = kPaused;
    // What came before the pause is on the disk while it lasts (output_ changes only under
    // controlMutex_).
    if (output_) output_->CutFragment();
  }
  return 0;
}

int CAVRecorder::Resume() {
  LOG(INFO) << "CAVRecorder::Resume";
  std::lock_guard lock(controlMutex_);
  if (state_ == kPaused) {
    // The clock runs again before the state lets frames through, so the first frame after the
    // pause is not timed by a paused clock.
    clock_.Resume();
    state_ = kRecording;
  }
  return 0;
}

int CAVRecorder::StopRecord() {
  std::lock_guard lock(controlMutex_);
  return StopRecordLocked();
}

// The caller holds controlMutex_. A second stop, or one without a recording, returns 0 and leaves
// the last figures as they are.
int CAVRecorder::StopRecordLocked() {
  if (state_ != kRecording && state_ != kPaused) return 0;
  const auto stopStart = std::chrono::steady_clock::now();
  RecordStats stats;
  // Both times are taken before the file is finished, so the time spent draining and closing does
  // not count as recorded.
  stats.durationSeconds = clock_.DurationSeconds();
  const int64_t sinceStartUs = clock_.SinceStartUs();
  state_ = kPreviewing;
  // Each capture thread checks the state under its feed lock. Once we have held both, neither
  // is inside a feeding section and neither will enter one while the state is not recording
  // (controlMutex_ keeps it so): the recording is ours. The locks are let go at once, so the
  // threads go on previewing while the file is finished.
  std::unique_ptr<RecorderOutput> output;
  std::unique_ptr<RecorderFilter> videoFilter, audioFilter;
  std::optional<int64_t> lastVideoPts;
  {
    std::scoped_lock feed(videoFeedMutex_, audioFeedMutex_);
    output = std::move(output_);
    videoFilter = std::move(videoFilter_);
    audioFilter = std::move(audioFilter_);
    lastVideoPts = lastVideoPts_;
  }
  // Frames still inside the graphs go into the file. The video input ends one output frame
  // after the last picture, so the frame-rate filter gives that picture its slot too.
  const auto drain = [&](RecorderFilter* filter, bool video) {
    if (!filter) return;
    AVCodecContext* encoder = video ? output->VideoEncoder() : output->AudioEncoder();
    if (video && lastVideoPts) {
      // One tick of the encoder's time base in input units: from 1/15 to 1/1000000 it is 66667.
      // With a coarser input base it can round to 0, as 1/60 does in units of 1/25, and the end
      // would then fall on the last picture itself; hence at least 1.
      const int64_t frame = av_rescale_q(1, encoder->time_base, video_.Decoder()->time_base);
      CloseFilter(filter, *lastVideoPts + std::max<int64_t>(1, frame));
    } else {
      // A null frame is FFmpeg's mark for the end of input. Video takes this way too when no
      // picture was ever fed.
      FeedFilter(filter, nullptr);
    }
    DrainFilter(filter, encoder, [&](AVFrame* f) {
      if (video) output->EncodeVideoFrame(f);
      else output->EncodeAudioFrame(f);
    });
  };
  drain(videoFilter.get(), true);
  drain(audioFilter.get(), false);
  // Counted after the drain, so frames that were still inside the graphs are included.
  stats.videoFrames = output->VideoFramesEncoded();
  stats.audioSamples = output->AudioSamplesEncoded();
  output->Finish();
  const int64_t d = stats.durationSeconds;
  // Hours, minutes and seconds without padding: 3725 seconds are logged as 1:2:5.
  LOG(INFO) << output->Path() << "视频时长 " << d / 3600 << ":" << d / 60 % 60 << ":" << d % 60;
  // The recording's own span, so a check of its length need not guess the start from outside.
  LOG(INFO) << output->Path() << " stopped " << sinceStartUs << " us after its first frame";
  output.reset();
  videoFilter.reset();
  audioFilter.reset();
  ResetOutputSettings();
  stats.stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - stopStart).count();
  // The figures have a mutex of their own, so LastRecordStats does not wait on controlMutex_ while
  // a file is being finished.
  std::lock_guard statsLock(statsMutex_);
  lastStats_ = stats;
  return 0;
}

CAVRecorder::RecordStats CAVRecorder::LastRecordStats() const {
  std::lock_guard lock(statsMutex_);
  return lastStats_;
}

std::string CAVRecorder::LastErrorText() const {
  std::lock_guard lock(errorMutex_);
  return errorText_;
}

// ---- capture threads ---------------------------------------------------------------------------

void CAVRecorder::CaptureFailed(int code, const InputStream& input, int readResult) {
  {
    // The text is stored before the message goes out, so an owner that reacts by asking for
    // LastErrorText finds it. The lock is released before posting, so even a direct call back from
    // there cannot deadlock.
    std::lock_guard lock(errorMutex_);
    errorText_ = platform::ToUtf8(GetRecordErrorText(code));
  }
  PostCaptureFailure(post_, code, input.Name(), readResult);
}

void CAVRecorder::VideoThread() {
  const PacketPtr packet = MakePacket();
  const FramePtr picture = MakeFrame();
  if (!packet || !picture) return;
  AVCodecContext* decoder = video_.Decoder();
  CaptureFailureWatch watch;
  int64_t readErrors = 0, decodeErrors = 0;
  while (state_ != kIdle) {
    const int ret = video_.Read(packet.get());
    // The watch gets every read result, successes included, before it is acted on. When it gives
    // up, only this thread ends: state_ is unchanged, so the other input and an open recording go
    // on until a control call stops them.
    if (watch.Failed(ret, std::chrono::steady_clock::now())) {
      CaptureFailed(kVideoDeviceError, video_, ret);
      return;
    }
    if (ret == AVERROR(EAGAIN)) {
      Sleep(5);
      continue;
    }
    if (ret < 0) {
      // The first failure is logged, then the 101st and so on; with the 200 ms sleep that is about
      // one line in 20 seconds.
      if (Throttled(readErrors)) LOG(INFO) << "readFrame_eorro " << FfmpegErrorText(ret);
      Sleep(200);
      continue;
    }
    // The decoder keeps its own reference to the data, so the packet can be released at once,
    // whether or not it was accepted.
    const int sent = avcodec_send_packet(decoder, packet.get());
    av_packet_unref(packet.get());
    if (sent < 0) {
      if (Throttled(decodeErrors)) LOG(INFO) << "Decode Error.（解码错误）";
      continue;  // a broken packet is skipped
    }
    // A packet may give no picture or several. Emptying the decoder here also makes sure that it
    // has room for the next packet.
    while (avcodec_receive_frame(decoder, picture.get()) == 0) {
      // The preview comes first because FeedVideo overwrites the picture's pts with recording
      // time.
      if (preview_) preview_->Offer(picture.get());
      FeedVideo(picture.get());
      av_frame_unref(picture.get());
    }
  }
}

void CAVRecorder::FeedVideo(AVFrame* picture) {
  std::lock_guard lock(videoFeedMutex_);
  if (state_ != kRecording || !videoFilter_) return;
  // The decoder's best-effort time is preferred, as it can fill in for a missing pts. A picture
  // with neither has no place on the time line and is left out of the recording.
  const int64_t capture = picture->best_effort_timestamp != AV_NOPTS_VALUE ? picture->best_effort_timestamp
                                                                          : picture->pts;
  if (capture == AV_NOPTS_VALUE) return;
  picture->pts = clock_.VideoPts(capture, video_.Decoder()->time_base);
  if (FeedFilter(videoFilter_.get(), picture) < 0) {
    LOG(INFO) << "Error while feeding the video filtergraph";
    return;
  }
  // Kept only after a successful feed, since StopRecordLocked ends the video input just behind
  // this value.
  lastVideoPts_ = picture->pts;
  DrainFilter(videoFilter_.get(), output_->VideoEncoder(),
              [this](AVFrame* f) { output_->EncodeVideoFrame(f); });
}

void CAVRecorder::AudioThread() {
  const PacketPtr packet = MakePacket();
  const FramePtr frame = MakeFrame();
  if (!packet || !frame) return;
  AVCodecContext* decoder = audio_.Decoder();
  CaptureFailureWatch watch;
  int64_t readErrors = 0, decodeErrors = 0;
  MicrophoneMonitor monitor;  // closed (after playing what it holds) when the thread ends
  // Read once, as the thread starts: a later SetMonitor takes effect with the next preview.
  if (monitor_) monitor.Open(decoder);
  while (state_ != kIdle) {
    const int ret = audio_.Read(packet.get());
    if (watch.Failed(ret, std::chrono::steady_clock::now())) {
      // Otherwise GetVolume would go on reporting the last level of a dead microphone.
      volume_ = 0;
      CaptureFailed(kAudioDeviceError, audio_, ret);
      return;
    }
    if (ret == AVERROR(EAGAIN)) {
      Sleep(5);
      continue;
    }
    if (ret < 0) {
      if (Throttled(readErrors)) LOG(INFO) << "audio read failed " << FfmpegErrorText(ret);
      Sleep(100);
      continue;
    }
    // Saved now because releasing the packet resets its fields; it is the last resort for a frame
    // without a time of its own.
    const int64_t packetPts = packet->pts;
    const int sent = avcodec_send_packet(decoder, packet.get());
    av_packet_unref(packet.get());
    if (sent < 0) {
      // A broken packet is skipped; the recording keeps its sound.
      if (Throttled(decodeErrors)) LOG(INFO) << "can not decoder a frame";
      continue;
    }
    while (avcodec_receive_frame(decoder, frame.get()) == 0) {
      volume_ = PeakLevel(frame.get());
      if (frame->pts == AV_NOPTS_VALUE) {
        frame->pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp
                                                                    : packetPts;
      }
      // A frame that still has no time is kept out of the recording, but its level is measured and
      // the monitor plays it.
      if (frame->pts != AV_NOPTS_VALUE) FeedAudio(frame.get());
      monitor.Write(frame.get());
      av_frame_unref(frame.get());
    }
  }
}

void CAVRecorder::FeedAudio(AVFrame* frame) {
  std::lock_guard lock(audioFeedMutex_);
  if (state_ != kRecording || !audioFilter_) return;
  const AVCodecContext* decoder = audio_.Decoder();
  // To samples of the input rate; the rescale carries its rounding over from frame to frame.
  const AVRational samples{1, decoder->sample_rate};
  // For example, a pts of 20000 in units of 1/1000000 becomes 960 samples at 48000 Hz.
  const int64_t captureSamples = av_rescale_delta(audio_.Stream()->time_base, frame->pts, samples,
                                                  frame->nb_samples, &audioRescaleLast_, samples);
  frame->pts = clock_.AudioPts(captureSamples, frame->nb_samples, decoder->sample_rate);
  if (FeedFilter(audioFilter_.get(), frame) < 0) {
    LOG(INFO) << "Error while feeding the filtergraph";
    return;
  }
  DrainFilter(audioFilter_.get(), output_->AudioEncoder(),
              [this](AVFrame* f) { output_->EncodeAudioFrame(f); });
}
