// Time stamps of one recording with pauses cut out. Pictures continue at their capture time
// minus the length of every pause; sound continues exactly where it stopped, so neither stream
// has a hole or an overlap where a pause was. Every value says its unit; one lock guards all.
#pragma once

#include <cstdint>
#include <mutex>

extern "C" {
#include <libavutil/rational.h>
}

namespace recording {

int64_t NowUs();  // wall clock, microseconds

class RecordClock {
 public:
  void Reset();  // a new recording

  void Pause(int64_t nowUs);
  void Resume(int64_t nowUs);
  int64_t PausedUs() const;

  // A recorded picture's time stamp (in `timeBase`) in the recording, with the pauses taken
  // out. The recording starts at the first picture or sound frame, whichever comes first; the
  // other stream's first frame is placed by the wall clock, so the two start together.
  int64_t VideoPts(int64_t capturePts, AVRational timeBase, int64_t nowUs);

  // A recorded sound frame's time stamp, in samples of the input rate (`sampleRate`), in the
  // recording (see VideoPts); `samples` is the frame's length. Frames follow each other
  // without a gap: the first frame after a resume follows the last one before the pause, and
  // a device's time-stamp jitter up to 100 ms is absorbed. Only a longer hole in what the
  // device delivered stays a hole, so sound keeps to the pictures.
  int64_t AudioPts(int64_t captureSamples, int64_t samples, int sampleRate, int64_t nowUs);

  // Seconds recorded up to `nowUs`, pauses not counted; 0 before the first picture or sound.
  int64_t DurationSeconds(int64_t nowUs) const;

 private:
  void NoteStart(int64_t nowUs);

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

  mutable std::mutex mutex_;
  State s_;
};

}  // namespace recording
