// The local capture recorder: one video source (a camera, or the screen) and optionally one
// microphone, a preview of the video, and while recording one MP4 file (H.264 + AAC).
//
// Threads (from StartPreview to StopPreview):
// - the video capture thread ("rec-video") reads and decodes the video input, hands the newest
//   picture to the preview and, while recording, feeds the video filter graph and encodes;
// - the audio capture thread ("rec-audio") reads and decodes the microphone, measures the level,
//   plays the monitor (dropping, never waiting) and, while recording, feeds the audio graph and
//   encodes;
// - the preview thread ("preview", VideoPreview) owns the preview window's X connection.
// A capture input that fails for good (see CaptureFailure.h) is not read again: its thread posts
// kCaptureErrorMessage to the owner and ends; the window decides, typically StopRecord.
// The controlling calls (Start…/Stop…/Pause/Resume) may come from any thread (StartPreviewAsync
// runs on "rec-start"); StopRecord typically runs on a stop thread of its own while the capture
// threads go on previewing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "media/InputStream.h"
#include "MicrophoneMonitor.h"
#include "media/RecordClock.h"
#include "media/RecorderFilter.h"
#include "media/RecorderOutput.h"
#include "VideoPreview.h"
#include "WindowPost.h"

extern "C" {
struct AVFrame;
}

// The size the encoder gets for a wanted w × h and the input's iw × ih: the input's aspect
// kept, both sides even (libx264 refuses odd 4:2:0 sizes).
void FitOutputSize(int w, int h, int iw, int ih, int* width, int* height);

class CAVRecorder {
 public:
  enum State { kIdle = 0, kPreviewing = 1, kRecording = 3, kPaused = 4 };

  CAVRecorder();
  ~CAVRecorder();  // stops the preview (and a recording) first
  CAVRecorder(const CAVRecorder&) = delete;
  CAVRecorder& operator=(const CAVRecorder&) = delete;

  // Configuration, before StartPreview. Kind 0: a camera by friendly name; kind 1: the
  // screen ("desktop"). An empty audio device records no sound.
  void SetOwnerWindow(recording::PostMessageFn post);
  void SetVideoDevice(const std::string& name, int kind);
  void SetAudioDevice(const std::string& name);
  void SetPreviewWindow(unsigned long window);  // native window id; 0: no preview
  void SetPreviewSize(int width, int height);
  // Plays the microphone through the speakers (recording::MonitorApplies says when).
  void SetMonitor(bool on);

  // 0 or a recorder error code; only from the idle state (else 90002).
  int StartPreview();
  // StartPreview on a worker thread; `done` gets its result there (a window posts it on; it
  // must not call StopPreview itself).
  void StartPreviewAsync(std::function<void(int)> done);
  int StopPreview();

  // Output settings, after StartPreview and before each StartRecord (StopRecord resets them).
  void SetUseOutputSize(bool on);
  void SetOutputSize(int width, int height);
  void SetOutputFile(const std::string& path);
  void SetBitRate(int bitRate, int minimumRate, int maximumRate);
  void SetFrameRate(int framesPerSecond);

  int StartRecord();  // 0, 90001, or an output error code (20001 … 20007)
  int StopRecord();   // 0; finishes the file, the preview goes on
  int Pause();
  int Resume();

  int GetVolume() const { return volume_; }
  bool IsPreviewing() const { return state_ == kPreviewing; }
  bool IsRecording() const { return state_ == kRecording; }
  int GetState() const { return state_; }

  int InputWidth() const { return inputWidth_; }
  int InputHeight() const { return inputHeight_; }
  // The user's text of the last capture failure posted to the owner ("" since StartPreview).
  std::string LastErrorText() const;

  // Figures of the last finished recording.
  struct RecordStats {
    int64_t durationSeconds = 0;
    int64_t videoFrames = 0;   // pictures handed to the encoder
    int64_t audioSamples = 0;  // samples handed to the encoder (44100 Hz)
    int64_t stopMs = 0;        // from StopRecord to the final file
  };
  RecordStats LastRecordStats() const;
  int64_t PreviewFramesShown() const { return preview_ ? preview_->FramesShown() : 0; }

 private:
  int StartPreviewLocked();
  void StopPreviewLocked();
  int StopRecordLocked();
  int InitOutput();
  void ResetOutputSettings();
  void VideoThread();
  void AudioThread();
  void FeedVideo(AVFrame* picture);
  void FeedAudio(AVFrame* frame);
  void CaptureFailed(int code, const recording::InputStream& input, int readResult);

  std::mutex controlMutex_;  // serialises the controlling calls
  std::atomic<int> state_{kIdle};
  std::atomic<int> volume_{0};

  // Configuration.
  recording::PostMessageFn post_;
  std::string videoDevice_;
  int videoKind_ = 0;
  std::string audioDevice_;
  unsigned long previewWindow_ = 0;
  int previewWidth_ = 0, previewHeight_ = 0;
  bool monitor_ = false;

  // Inputs and their threads, from StartPreview to StopPreview.
  recording::InputStream video_;
  recording::InputStream audio_;
  std::unique_ptr<recording::VideoPreview> preview_;
  std::thread videoThread_, audioThread_, startThread_;
  int inputWidth_ = 0, inputHeight_ = 0;
  mutable std::mutex errorMutex_;
  std::string errorText_;  // guarded by errorMutex_: a capture thread writes it

  // Output settings.
  bool useOutputSize_ = false;
  int outputWidth_ = 640, outputHeight_ = 480;
  std::string outputFile_;
  int bitRate_ = 400000, minBitRate_ = 200000, maxBitRate_ = 600000;
  int frameRate_ = 15;

  // One recording. The feed locks are held by a capture thread for as long as it hands a frame
  // to the graph and encoder; it checks the state under them, so once StopRecord has taken
  // each lock after leaving the recording state no thread touches the output any more.
  std::mutex videoFeedMutex_, audioFeedMutex_;
  std::unique_ptr<recording::RecorderOutput> output_;
  std::unique_ptr<recording::RecorderFilter> videoFilter_, audioFilter_;
  recording::RecordClock clock_;
  int64_t audioRescaleLast_ = 0;  // av_rescale_delta's running value; under audioFeedMutex_
  std::optional<int64_t> lastVideoPts_;  // of the last picture fed; under videoFeedMutex_
  mutable std::mutex statsMutex_;
  RecordStats lastStats_;
};
