// The microphone monitor of both recorders: the microphone's frames, converted to 44100 Hz
// stereo 16-bit, played through the speakers by a CWaveOut (four blocks; a write never waits).
// Owned and used by a recorder's audio thread only: opened when the thread starts, closed when
// it ends.
#pragma once

#include <memory>

#include "CWaveOut.h"
#include "media/FfmpegHandles.h"

extern "C" {
struct AVCodecContext;
struct AVFrame;
}

namespace recording {

// Whether the local capture recorder plays the microphone: in the teacher-station choices
// (remote mode 1), or when the screen of a camera-and-screen recording comes from a station.
bool MonitorApplies(int remoteMode, int remoteRecord, int recordModel);
// Whether the teacher-stream recorder plays it: in the screen-only mode of a station
// recording, where the microphone is this recorder's.
bool StreamMonitorApplies(int remoteRecord, int recordModel);

class MicrophoneMonitor {
 public:
  MicrophoneMonitor() = default;
  ~MicrophoneMonitor();  // Close()
  MicrophoneMonitor(const MicrophoneMonitor&) = delete;
  MicrophoneMonitor& operator=(const MicrophoneMonitor&) = delete;

  // Opens the speakers and a converter from `decoder`'s sound format. False (logged) when
  // either fails; the monitor then stays closed and Write does nothing.
  bool Open(const AVCodecContext* decoder);
  // Plays one decoded frame of the microphone.
  void Write(const AVFrame* frame);
  // Waits until what was queued has played, then closes. Safe to call again.
  void Close();
  bool IsOpen() const { return waveOut_ != nullptr; }

 private:
  std::unique_ptr<CWaveOut> waveOut_;
  SwrContextPtr resampler_;
  int inputRate_ = 0;
};

}  // namespace recording
