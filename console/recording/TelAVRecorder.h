// CTelAVRecorder records the screen of a teacher station: it decodes the station's H.264 stream
// only for the preview and, while recording, writes the station's own packets unchanged into the
// MP4 file ("screen.mp4"), re-timed so that pauses leave no gap and the pictures keep to the
// recording's clock: a station whose pictures come faster than their time stamps say (a fast
// clock, or pictures sent unpaced) has the excess cut at key frames and what runs further
// ahead dropped, so the screen lasts as long as the camera and the sound. In the screen-only mode it also
// captures the local microphone and encodes it to AAC in the same file, and may play it through
// the speakers (the monitor).
//
// Threads: the window's thread (or StartPreviewAsync's worker, "tel-start") drives the public
// calls; the stream's receive thread ("tel-recv", CTeacherStreamReceiver) fills the ring; the
// video thread ("tel-video") reads packets, previews and writes; the audio thread ("tel-audio")
// reads the microphone. `recordMutex_` guards the output and the
// re-timing; the state is an atomic the threads poll. A microphone that fails for good is read
// no more: the audio thread posts kCaptureErrorMessage to the owner (see CaptureFailure.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/FfmpegHandles.h"
#include "media/InputStream.h"
#include "MicrophoneMonitor.h"
#include "media/RecordClock.h"
#include "media/RecorderFilter.h"
#include "media/RecorderOutput.h"
#include "TeacherStreamReceiver.h"
#include "VideoPreview.h"
#include "WindowPost.h"
#include "platform/logging.h"

extern "C" {
struct AVFrame;
}

namespace recording {

class CTelAVRecorder {
 public:
  enum State : int { kIdle = 0, kPreviewing = 1, kRecording = 3, kPaused = 4 };
  // How far a picture may run ahead of the recording's clock (network jitter, a late first one).
  static constexpr std::int64_t kAheadOfClockUs = 500000;

  CTelAVRecorder();
  ~CTelAVRecorder();
  CTelAVRecorder(const CTelAVRecorder&) = delete;
  CTelAVRecorder& operator=(const CTelAVRecorder&) = delete;

  // Configuration, before StartPreview.
  void SetOwnerWindow(PostMessageFn post);
  // The screen pane (native window id; 0: no preview) and its size.
  void SetPreviewWindow(unsigned long window) { previewWindow_ = window; }
  void SetPreviewSize(int width, int height);
  // Also sees every decoded picture of the stream, on the video thread.
  void SetPreviewSink(std::function<void(const AVFrame*)> sink);
  // The microphone by friendly name (UTF-8); empty: pictures only.
  void SetAudioDevice(const std::string& name);
  // Plays the microphone through the speakers while its audio thread runs
  // (recording::StreamMonitorApplies says when).
  void SetMonitor(bool on) { monitor_ = on; }
  void SetStreamPort(std::uint16_t port) { streamPort_ = port; }  // default: the setting
  void SetLinkLimits(const StreamLinkLimits& limits) { limits_ = limits; }

  // Opens the stream listener. Call it before "CMD<START_PREVIEW>" is sent: the station
  // connects once, about a second after the command. 0 or a code 4000x; 90002 unless idle
  // (after an asynchronous start, StopPreview first).
  int ListenDataLink();
  std::uint16_t StreamPort() const;
  // Waits for the station at `stationAddress` (at most the accept time-out; run it off the GUI
  // thread), reads its codec message, opens the decoder and the microphone and starts the
  // threads. Listens first if ListenDataLink was not called. 0 or an error code.
  int StartPreview(const std::string& stationAddress);
  // StartPreview on a worker thread; `done` gets its result on that thread (the window posts it
  // to itself), or at once on this thread when the start is refused. StopPreview cancels a
  // start still waiting for the station.
  void StartPreviewAsync(const std::string& stationAddress, std::function<void(int)> done);

  void SetOutputFile(const std::string& path) { outputFile_ = path; }
  int StartRecord();
  int Pause();
  int Resume();
  int StopRecord();   // the preview and the stream go on
  int StopPreview();  // any state to idle
  int StartAudioPreview();
  int StopAudioPreview();

  int GetVolume() const { return volume_; }
  bool IsRecording() const { return state_ == kRecording; }
  int GetState() const { return state_; }
  // The user's text of the last failed StartPreview, or of the microphone's failure posted to
  // the owner, for the window's message box.
  std::string LastErrorText() const;
  // Pictures the screen pane has shown since StartPreview.
  std::int64_t PreviewFramesShown() const { return preview_ ? preview_->FramesShown() : 0; }
  // Packets written into the current or last recording.
  std::int64_t PacketsWritten() const { return packetsWritten_; }

 private:
  int InitDecoder(const teacherlink::CodecRecord& record);
  int OpenAudioInput();
  int AddStationVideoStream(RecorderOutput* output, const std::vector<std::uint8_t>& parameterSets) const;
  void VideoThread();
  void AudioThread();
  struct StreamTimes {
    std::int64_t pts = 0, dts = 0, duration = 1;  // the station's, in its time base
    bool key = false;
  };
  void WriteStreamPacket(const StreamPacket& packet);
  bool KeepsToTheClock(const StreamTimes& times);
  bool WriteRetimed(const StreamTimes& times, const std::uint8_t* frame, std::size_t size);
  void WriteAudioFrame(AVFrame* frame);
  void LinkError();
  void SetErrorText(std::string text);
  void ResetRecordingValues();

  std::atomic<int> state_{kIdle};
  std::atomic<int> volume_{0};
  std::string audioDevice_;
  std::uint16_t streamPort_;
  StreamLinkLimits limits_;
  std::unique_ptr<CTeacherStreamReceiver> receiver_;
  std::thread starter_;  // StartPreviewAsync's worker
  PostMessageFn post_;
  std::function<void(const AVFrame*)> previewSink_;
  unsigned long previewWindow_ = 0;
  int previewWidth_ = 0, previewHeight_ = 0;
  std::unique_ptr<VideoPreview> preview_;
  mutable std::mutex errorMutex_;
  std::string errorText_;  // guarded by errorMutex_: the audio thread writes it too

  // Stream side (the video thread once started).
  teacherlink::CodecRecord codec_{};
  CodecContextPtr decoder_;
  std::thread videoThread_;

  // Microphone side (the audio thread once started).
  InputStream audio_;
  std::thread audioThread_;
  std::atomic<bool> audioBreak_{false};
  bool monitor_ = false;

  // Recording, guarded by recordMutex_.
  std::mutex recordMutex_;
  std::string outputFile_;
  std::unique_ptr<RecorderOutput> output_;
  std::unique_ptr<RecorderFilter> audioFilter_;
  std::vector<std::uint8_t> parameterSets_;  // the last codec header the station sent
  std::condition_variable drained_;
  bool waitForKeyFrame_ = true;        // at the start and after every resume
  bool resumePending_ = false;         // paused: the next key frame after a resume cuts the pauses
  bool draining_ = false;              // after a pause or stop: B-frames still due are written
  static constexpr std::int64_t kNoDts = INT64_MIN;
  bool PictureWritten() const { return lastDtsOut_ != kNoDts; }
  std::int64_t shiftTicks_ = 0;        // the first written packet's pts, in the source time base
  std::int64_t pauseOffsetTicks_ = 0;  // time cut out by pauses, same time base
  std::int64_t aheadCutTicks_ = 0;     // time cut where the station's pictures ran ahead of clock_
  std::int64_t lastDtsOut_ = kNoDts;   // dts in the file of the last written packet (may be < 0)
  std::int64_t maxPtsOut_ = INT64_MIN; // latest pts in the file
  std::int64_t endOut_ = 0;            // where the file's last picture ends, same time base
  std::int64_t maxPtsIn_ = INT64_MIN;  // latest station pts written
  std::int64_t pauseStartUs_ = 0;      // clock_'s time at the last pause
  std::int64_t pausedUs_ = 0;          // all pauses of the recording (what camera and sound cut)
  std::int64_t audioSamplesOut_ = 0;   // samples fed to the file (pauses left out)
  std::atomic<std::int64_t> packetsWritten_{0};
  platform::LogRate ahead_{5000};  // pictures dropped or re-timed to the clock
  RecordClock clock_;  // the recording's start, pauses and length
};

}  // namespace recording
