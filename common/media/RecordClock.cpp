/*
 * Places video and audio capture timestamps on one recording timeline that leaves out pauses. The
 * first call to NoteStart, VideoPts or AudioPts fixes the start, and each stream's first timestamp
 * is set by the time passed since then. Video then subtracts the measured pauses, while audio
 * counts samples and closes the gap itself at the first block after a pause. The state is read and
 * changed under one mutex.
 */
#include "media/RecordClock.h"

#include <glog/logging.h>

#include <chrono>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace recording {

int64_t SteadyNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch()).count();
}

RecordClock::RecordClock(ClockSource source) : source_(std::move(source)) {}

void RecordClock::Reset() {
  std::lock_guard lock(mutex_);
  s_ = State{};
}

void RecordClock::NoteStartLocked(int64_t nowUs) {
  // Negative means not started yet, so later calls leave the start alone. The caller must hold the
  // mutex.
  if (s_.recordStartUs < 0) s_.recordStartUs = nowUs;
}

void RecordClock::NoteStart() {
  std::lock_guard lock(mutex_);
  NoteStartLocked(NowUs());
}

void RecordClock::Pause() {
  std::lock_guard lock(mutex_);
  // A second Pause must not move pauseStartUs, or the time already paused would be lost.
  if (s_.paused) return;
  s_.paused = true;
  s_.pauseStartUs = NowUs();
  s_.audioResumePending = true;
}

void RecordClock::Resume() {
  std::lock_guard lock(mutex_);
  if (!s_.paused) return;
  s_.paused = false;
  s_.pausedUs += NowUs() - s_.pauseStartUs;
  LOG(INFO) << "Pause duration:" << s_.pausedUs;
}

// Counts finished pauses only; one still running is added at Resume.
int64_t RecordClock::PausedUs() const {
  std::lock_guard lock(mutex_);
  return s_.pausedUs;
}

int64_t RecordClock::VideoPts(int64_t capturePts, AVRational timeBase) {
  std::lock_guard lock(mutex_);
  const int64_t nowUs = NowUs();
  NoteStartLocked(nowUs);
  // The first picture starts where it was taken in the recording, so both streams share one
  // start: whichever came first is at 0.
  if (s_.firstVideoPts < 0) {
    // With a time base of 1/1000, a first picture stamped 7000 that arrives 500 ms after the start
    // gives 7000 - 500 = 6500, so its pts is 500.
    s_.firstVideoPts = capturePts - av_rescale_q(nowUs - s_.recordStartUs, AVRational{1, 1000000}, timeBase);
  }
  const int64_t pts = capturePts - s_.firstVideoPts - av_rescale_q(s_.pausedUs, AVRational{1, 1000000}, timeBase);
  if (pts < 0) LOG(INFO) << "pframe->pts" << pts;
  return pts;
}

int64_t RecordClock::AudioPts(int64_t captureSamples, int64_t samples, int sampleRate) {
  std::lock_guard lock(mutex_);
  const int64_t nowUs = NowUs();
  NoteStartLocked(nowUs);
  if (s_.firstAudioSamples < 0) {
    s_.firstAudioSamples = captureSamples - av_rescale(nowUs - s_.recordStartUs, sampleRate, 1000000);
    s_.nextAudioSamples = captureSamples - s_.firstAudioSamples;
  }
  const int64_t relative = captureSamples - s_.firstAudioSamples;
  // A tenth of a second: 4800 samples at 48 kHz.
  const int64_t tolerance = sampleRate / 10;
  int64_t out = relative - s_.audioGapSamples;
  const int64_t drift = out - s_.nextAudioSamples;
  if (s_.audioResumePending || drift < -tolerance) {
    // What the device delivered during the pause is skipped, and no more (a clock that jumped
    // back is taken up the same way).
    if (s_.audioResumePending) LOG(INFO) << "----------------------------------------";
    s_.audioResumePending = false;
    // If 96000 is next and the block after a pause is at 192000, the gap becomes 96000 and the
    // block goes out at 96000. A following block at 193024 then lands on 97024, right behind 1024
    // samples.
    s_.audioGapSamples = relative - s_.nextAudioSamples;
    out = s_.nextAudioSamples;
  } else if (drift <= tolerance) {
    // Small drift is timing jitter, so blocks are joined end to end. A larger jump forward keeps
    // its own position and leaves a hole for the missing sound.
    out = s_.nextAudioSamples;
  }
  s_.nextAudioSamples = out + samples;
  return out;
}

int64_t RecordClock::DurationSeconds() const {
  std::lock_guard lock(mutex_);
  const int64_t nowUs = NowUs();
  if (s_.recordStartUs < 0) return 0;
  // A pause still running is counted up to now, so the duration stands still during it.
  const int64_t pausedUs = s_.pausedUs + (s_.paused ? nowUs - s_.pauseStartUs : 0);
  return (nowUs - s_.recordStartUs - pausedUs) / 1000000;
}

// Includes paused time, unlike DurationSeconds.
int64_t RecordClock::SinceStartUs() const {
  std::lock_guard lock(mutex_);
  return s_.recordStartUs < 0 ? 0 : NowUs() - s_.recordStartUs;
}

}  // namespace recording
