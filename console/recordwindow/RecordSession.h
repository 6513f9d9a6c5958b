// One recording of the recording window, from the start to the stopped recorders: which
// recorders a mode uses and their settings, pause and resume, marks' times, and a start that
// fails part-way (the recorders that did start are stopped and their files removed). The
// chapter files are ChapterOutput's. The session owns g_nRecordState.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "RecordTimeline.h"

// 0 idle, 2 recording, 3 paused, 4 stopping; written by the window's thread and the stop worker.
extern std::atomic<int> g_nRecordState;

namespace recordwindow {

// What a session needs of one local capture recorder (CAVRecorder's calls).
class RecorderPort {
 public:
  virtual ~RecorderPort() = default;
  virtual void SetVideoDevice(const std::string& name, int kind) = 0;
  virtual void SetUseOutputSize(bool on) = 0;
  virtual void SetOutputSize(int width, int height) = 0;
  virtual void SetOutputFile(const std::string& path) = 0;
  virtual void SetBitRate(int bitRate, int minimumRate, int maximumRate) = 0;
  virtual void SetFrameRate(int framesPerSecond) = 0;
  virtual int StartRecord() = 0;
  virtual int StopRecord() = 0;
  virtual int Pause() = 0;
  virtual int Resume() = 0;
};

// A RecorderPort on any recorder with those calls.
template <class Recorder>
class RecorderPortOf : public RecorderPort {
 public:
  explicit RecorderPortOf(Recorder& r) : r_(r) {}
  void SetVideoDevice(const std::string& name, int kind) override { r_.SetVideoDevice(name, kind); }
  void SetUseOutputSize(bool on) override { r_.SetUseOutputSize(on); }
  void SetOutputSize(int w, int h) override { r_.SetOutputSize(w, h); }
  void SetOutputFile(const std::string& path) override { r_.SetOutputFile(path); }
  void SetBitRate(int b, int lo, int hi) override { r_.SetBitRate(b, lo, hi); }
  void SetFrameRate(int fps) override { r_.SetFrameRate(fps); }
  int StartRecord() override { return r_.StartRecord(); }
  int StopRecord() override { return r_.StopRecord(); }
  int Pause() override { return r_.Pause(); }
  int Resume() override { return r_.Resume(); }

 private:
  Recorder& r_;
};

class RecordSession {
 public:
  // `camera` records in modes 0 and 1, `screen` in modes 0 and 2; either may be null when the
  // mode does not use it.
  RecordSession(int recordModel, RecorderPort* camera, RecorderPort* screen,
                RecordTimeline::Clock clock = {});

  // Configures and starts the mode's recorders into `<chapterFolder>/data/`. 0, or −1 after
  // stopping the recorders that had started and removing their files; the state is then idle.
  int Start(const std::string& chapterFolder, int screenWidth, int screenHeight);
  void Pause();   // only while recording
  void Resume();  // only while paused
  // The first moment of a stop, on the window's thread: the length stands and the state says
  // stopping until EndStop. False while idle or already stopping: a second stop does nothing.
  bool BeginStop();
  // Stops every recorder of the mode, each on a thread of its own, and waits for them (after
  // BeginStop when it has not run). The state stays stopping: the chapter is still written.
  void Stop();
  // The stop's work is done: idle again.
  void EndStop();

  int State() const { return g_nRecordState.load(); }
  // Whole seconds recorded so far (a mark's time, the description's length).
  int Seconds() const { return timeline_.Seconds(); }
  std::vector<std::string> OutputFiles() const { return outputs_; }

 private:
  std::vector<RecorderPort*> Used() const;

  int recordModel_;
  RecorderPort* camera_;
  RecorderPort* screen_;
  RecordTimeline timeline_;
  std::vector<std::string> outputs_;
};

}  // namespace recordwindow
