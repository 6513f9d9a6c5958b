// Time stamps of one recording with pauses cut out. Pictures continue at their capture time
// minus the length of every pause; sound continues exactly where it stopped, so neither stream
// has a hole or an overlap where a pause was. Every value says its unit; one lock guards all.
// The clock reads one time source, steady by default: a change of the wall clock during a
// lecture moves no mark and no length.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

extern "C" {
#include <libavutil/rational.h>
}

namespace recording {

// Microseconds of a clock that only runs forward; its zero means nothing.
using ClockSource = std::function<int64_t()>;
int64_t SteadyNowUs();  // std::chrono::steady_clock

class RecordClock {
 public:
  explicit RecordClock(ClockSource source = SteadyNowUs);

  int64_t NowUs() const { return source_(); }  // the source's time

  void Reset();  // a new recording
  // The recording starts now, unless it already has: for a recorder whose streams are timed
  // elsewhere (VideoPts and AudioPts note the start themselves).
  void NoteStart();

  void Pause();
  void Resume();
  int64_t PausedUs() const;

  // A recorded picture's time stamp (in `timeBase`) in the recording, with the pauses taken
  // out. The recording starts at the first picture or sound frame, whichever comes first; the
  // other stream's first frame is placed by the clock, so the two start together.
  int64_t VideoPts(int64_t capturePts, AVRational timeBase);

  // A recorded sound frame's time stamp, in samples of the input rate (`sampleRate`), in the
  // recording (see VideoPts); `samples` is the frame's length. Frames follow each other
  // without a gap: the first frame after a resume follows the last one before the pause, and
  // a device's time-stamp jitter up to 100 ms is absorbed. Only a longer hole in what the
  // device delivered stays a hole, so sound keeps to the pictures.
  int64_t AudioPts(int64_t captureSamples, int64_t samples, int sampleRate);

  // Seconds recorded up to now, pauses not counted; 0 before the start.
  int64_t DurationSeconds() const;
  // Microseconds from the start to now, pauses counted; 0 before the start.
  int64_t SinceStartUs() const;

 private:
  void NoteStartLocked(int64_t nowUs);

  struct State {
    int64_t recordStartUs = -1;
    int64_t pausedUs = 0;
    int64_t pauseStartUs = 0;
    bool paused = false;
    int64_t firstVideoPts = -1;  // in the picture's time base
    int64_t firstAudioSamples = -1;
    bool audioResumePending = false;
    int64_t audioGapSamples = 0;
    int64_t nextAudioSamples = 0;  // where the frame after the last recorded one starts
  };

  const ClockSource source_;
  mutable std::mutex mutex_;
  State s_;
};

}  // namespace recording
