// The frame map: one byte per video frame of the recordings at 25 frames a second, 1 for a
// kept frame and 0 for a removed one. Cuts clear runs of it; the cut tool keeps its kept runs.
// Times given to it are times of the edited result, mapped back to recording frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace clipeditor {

class ICutInfoNotify {
 public:
  virtual void OnCutInfoChanged() = 0;

 protected:
  ~ICutInfoNotify() = default;
};

// A snapshot of the map for the undo history.
struct CutState_MemOpera {
  std::vector<uint8_t> frames;
};

// A run of kept frames [start, end) of the recordings.
struct KeptRun {
  long long start, end;
  bool operator==(const KeptRun&) const = default;
};

// Where a removed run now sits on the edited time line, and its length.
struct CutPlace {
  double position, end;
  bool operator==(const CutPlace&) const = default;
};

class CutMemOpera {
 public:
  // FrameIndex(duration) + 1 frames, all kept (none for a negative duration).
  void Init(double duration);
  void SetListener(ICutInfoNotify* listener) { listener_ = listener; }

  int Length() const { return int(frames_.size()); }
  const std::vector<uint8_t>& Frames() const { return frames_; }

  // From the frame after t (0 for t <= 0) up to frame n - 2: the first kept (removed) frame's
  // time, or -1.
  double NextKeptTime(double t) const;
  double NextCutTime(double t) const;

  // The recording time of an edited time: the end of its c-th kept frame (c its frame index),
  // so frame 1 maps to 0.04. 0 for 0; -1 past the kept frames or for an empty map.
  double EditedToOriginal(double x) const;

  // Removes the recording frames under the edited range [start, start + length): nothing when
  // the range is not inside the kept length. The listener is told of a change.
  bool CutRange(double start, double length);
  // Several edited ranges {start, end}, all mapped before any is removed.
  bool CutAreas(const std::vector<std::pair<double, double>>& areas);

  CutState_MemOpera Capture() const { return {frames_}; }
  void Restore(const CutState_MemOpera& state);

  // The kept runs as the cut tool takes them: the map's last frame is never part of one.
  std::vector<KeptRun> KeptRuns() const;
  bool AllKept() const;
  // Edited seconds the runs hold.
  double KeptSeconds() const;
  // The runs of one recording that lasts `recordingSeconds`: the recordings of a course start
  // and stop apart, so a recording longer than the map keeps its own tail when the map's end
  // is kept.
  std::vector<KeptRun> KeptRunsOf(double recordingSeconds) const;
  // What those runs keep of the recording: each recording has its own kept length.
  double KeptSecondsOf(double recordingSeconds) const;
  // The removed runs on the edited time line.
  std::vector<CutPlace> CutPlaces() const;

 private:
  double NextFrame(double t, uint8_t value) const;
  void Notify();

  std::vector<uint8_t> frames_;
  ICutInfoNotify* listener_ = nullptr;
};

// The cut tool's switch points for the runs, after the output file: "E" or "0 S E" for the
// first run, "S E" for each further one, then "-"; six decimals in the C locale.
std::vector<std::string> SwitchPoints(const std::vector<KeptRun>& runs);

}  // namespace clipeditor
